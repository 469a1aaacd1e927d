// The named settings of an item (each keeps the size estimate current and
// refuses what it cannot take), typed bitrates, and the conversion states a
// row shows.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/entities.h"
#include "profiles/pftools.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include "support/profile_builder.h"

namespace zv {
namespace {

// Builds a profile with at most one video and one audio setting. The 800K and 128K are the numbers
// the size estimates below start from.
std::unique_ptr<TProfile> Profile(const std::string& name, const std::string& ext, bool video,
                                  bool audio) {
    test::TProfileBuilder b(name, ext);
    if (video) b.Video("V", "mpeg4", "320x240", "800K");
    if (audio) b.Audio("A", "mp2", "128K", "44100", "2");
    return b.Build();
}

TEST(TypedBitrate, KiloTextOrAClearError) {
    struct Case {
        std::string typed, kilo;  // kilo empty: refused
    };
    // K counts 1000 and M 1000 K; a plain number is bits a second, and the result is kilobits with
    // a capital K. The bound is a 32-bit int of bits: 2147483K is 2147483000 and fits under
    // 2147483647, while 3000000K and 3000M are 3000000000 and do not.
    const Case cases[] = {
        {"1500K", "1500K"},
        {"1.5M", "1500K"},
        {"128k", "128K"},
        {"128000", "128K"},
        {"2147483K", "2147483K"},
        {"3000000K", ""},
        {"3000M", ""},
        {"0", ""},
        {"-5K", ""},
        {"fast", ""},
        {"12X", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string kilo, error;
        bool ok = BitrateText(c.typed, kilo, error);
        EXPECT_EQ(ok, !c.kilo.empty()) << c.typed;
        if (ok) {
            EXPECT_EQ(kilo, c.kilo) << c.typed;
        } else {
            // The message has to quote what was typed. For empty text that would pass on any
            // message, as an empty string is found everywhere, so the word bitrate is looked for
            // instead.
            EXPECT_NE(error.find(c.typed.empty() ? "bitrate" : c.typed), std::string::npos)
                << error;
        }
    }
    std::string kilo, error;
    BitrateText("3000000K", kilo, error);
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}

class NamedSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        profile_ = Profile("MP4", "mp4", true, true);
        item_.OutputDir = "/tmp/out";
        item_.ApplyProfile(profile_.get());
        item_.Info().SourceName = "clip.avi";
        item_.Info().VideoSizeText = "720x576";
        // Ten seconds, through an enabled clip (no probe here).
        ASSERT_TRUE(item_.SetClip(0, 10'000'000)) << item_.LastError();
    }
    // The expected estimate: kilobits to kilobytes for each stream, times the seconds, times 1024.
    // For 800K, 128K and ten seconds that is (100 + 16) * 10 * 1024 = 1187840 bytes.
    static std::string Size(int64_t videoK, int64_t audioK, int64_t seconds) {
        return TPFTools::SizeText((videoK / 8 + audioK / 8) * seconds * 1024);
    }
    // Owned here and declared before item_, so it outlives the item that was given its raw
    // pointer.
    std::unique_ptr<TProfile> profile_;
    TMediaItem item_;
};

TEST_F(NamedSettings, EachSettingReachesTheRecordAndTheEstimate) {
    EXPECT_EQ(item_.SizeText(), Size(800, 128, 10));
    ASSERT_TRUE(item_.SetVideoBitrate("1600K"));
    EXPECT_EQ(item_.SizeText(), Size(1600, 128, 10));
    ASSERT_TRUE(item_.SetAudioBitrate("64K"));
    EXPECT_EQ(item_.SizeText(), Size(1600, 64, 10));
    // The second argument is a length, not an end time: four seconds are counted, where 2 s to 4 s
    // would give two.
    ASSERT_TRUE(item_.SetClip(2'000'000, 4'000'000));
    EXPECT_EQ(item_.SizeText(), Size(1600, 64, 4));
    ASSERT_TRUE(item_.SetFrameSize(kSourceFrameSize));
    ASSERT_TRUE(item_.SetChannels(1));
    ASSERT_TRUE(item_.SetSampleRate(22050));
    ASSERT_TRUE(item_.SetVolume(150));
    ASSERT_TRUE(item_.SetExt(".mkv"));
    item_.SetFrameRate("30000/1001");
    // Percent of the picture from the left, top, right and bottom. Ten percent of 720 columns is
    // 72; of 576 lines it is 57.6, which becomes the even 56.
    ASSERT_TRUE(item_.SetCrop(10, 10, 10, 10));
    TOutputOptions o = item_.OutputOptions();
    TInputOptions in = item_.InputOptions();
    // The output options take K as 1000, unlike the 1024 in the size estimate.
    EXPECT_EQ(o.VideoBitrate, 1600000);
    EXPECT_EQ(o.AudioBitrate, 64000);
    EXPECT_EQ(o.FrameSize, "720x576");
    EXPECT_EQ(o.AudioChannels, 1);
    EXPECT_EQ(o.AudioSampleRate, 22050);
    // 256 is unchanged loudness, so 150 percent is 256 * 1.5 = 384.
    EXPECT_EQ(o.AudioVolume, 384);
    EXPECT_EQ(o.FileExt, ".mkv");
    EXPECT_EQ(o.FrameRate, "30000/1001");
    EXPECT_EQ(o.CropLeft, 72);
    EXPECT_EQ(o.CropTop, 56);
    // The clip is split between the two option sets: its start goes to the input, its length to
    // the output.
    EXPECT_EQ(in.StartTime, 2'000'000);
    EXPECT_EQ(o.Duration, 4'000'000);
    item_.ClearClip();
    item_.ClearCrop();
    o = item_.OutputOptions();
    // These check that the old values are gone, not which values replace them.
    EXPECT_NE(o.CropLeft, 72);
    EXPECT_NE(item_.InputOptions().StartTime, 2'000'000);

    TWarterMarkEft wm;
    wm.Text = "水印";
    ASSERT_TRUE(item_.SetWatermark(wm));
    EXPECT_TRUE(item_.Info().Watermark->Enabled);
    // The watermark shows in the options as this hook: present after SetWatermark, empty again
    // after ClearWatermark.
    EXPECT_TRUE(item_.OutputOptions().VideoOutputHook);
    item_.ClearWatermark();
    EXPECT_FALSE(item_.OutputOptions().VideoOutputHook);
}

TEST_F(NamedSettings, RefusedValuesLeaveTheItemAsItWas) {
    // Captured by reference in the table's watermark entry, so it has to live as long as the
    // table.
    TWarterMarkEft blank;
    struct Case {
        const char* what;
        std::function<bool(TMediaItem&)> set;
    };
    // The crop is refused for its sum, as 60 percent from the left and 50 from the right leave no
    // picture. Folder separators in an extension could lead the output out of its folder.
    const Case cases[] = {
        {"video bitrate", [](TMediaItem& i) { return i.SetVideoBitrate("3000000K"); }},
        {"audio bitrate", [](TMediaItem& i) { return i.SetAudioBitrate("fast"); }},
        {"frame size", [](TMediaItem& i) { return i.SetFrameSize(""); }},
        {"channels", [](TMediaItem& i) { return i.SetChannels(0); }},
        {"sample rate", [](TMediaItem& i) { return i.SetSampleRate(-1); }},
        {"volume", [](TMediaItem& i) { return i.SetVolume(-5); }},
        {"extension", [](TMediaItem& i) { return i.SetExt("."); }},
        {"clip", [](TMediaItem& i) { return i.SetClip(0, 0); }},
        {"crop", [](TMediaItem& i) { return i.SetCrop(60, 0, 50, 0); }},
        {"watermark", [&](TMediaItem& i) { return i.SetWatermark(blank); }},
        {"extension with folders", [](TMediaItem& i) { return i.SetExt("../../x"); }},
        {"extension with a backslash", [](TMediaItem& i) { return i.SetExt(".mp4\\x"); }},
        {"extension with a second dot", [](TMediaItem& i) { return i.SetExt("tar.gz"); }},
    };
    for (const Case& c : cases) {
        // Taken anew in each round, so a change is reported against the entry that made it.
        TOutputOptions before = item_.OutputOptions();
        std::string size = item_.SizeText();
        EXPECT_FALSE(c.set(item_)) << c.what;
        EXPECT_FALSE(item_.LastError().empty()) << c.what;
        TOutputOptions after = item_.OutputOptions();
        EXPECT_EQ(after.VideoBitrate, before.VideoBitrate) << c.what;
        EXPECT_EQ(after.AudioBitrate, before.AudioBitrate) << c.what;
        EXPECT_EQ(after.FrameSize, before.FrameSize) << c.what;
        EXPECT_EQ(after.FileExt, before.FileExt) << c.what;
        EXPECT_EQ(after.AudioVolume, before.AudioVolume) << c.what;
        EXPECT_EQ(after.CropLeft, before.CropLeft) << c.what;
        EXPECT_EQ(item_.SizeText(), size) << c.what;
    }
}

TEST_F(NamedSettings, AnOverflowingBitrateInTheItemDoesNotWrapRound) {
    // Written straight to the record, past the check in SetVideoBitrate. As bits it is 3000000000,
    // which would turn negative in a 32-bit int; the options carry 200000 instead.
    item_.Info().VideoBitrate = "3000000K";  // say, from a hand-edited catalog
    EXPECT_GT(item_.OutputOptions().VideoBitrate, 0);
    EXPECT_EQ(item_.OutputOptions().VideoBitrate, 200000);
}

// One item gets the video profile first, the other does not. A picture bitrate left over from it
// would make the estimates differ; both have to be 16 * 50 * 1024 = 819200 bytes.
TEST(ItemSize, AnAudioOnlyProfileCountsNoPictureBytes) {
    auto mp4 = Profile("MP4", "mp4", true, true);
    auto mp3 = Profile("MP3", "mp3", false, true);
    TMediaItem switched, fresh;
    for (TMediaItem* item : {&switched, &fresh}) ASSERT_TRUE(item->SetClip(0, 50'000'000));
    switched.ApplyProfile(mp4.get());
    switched.ApplyProfile(mp3.get());
    fresh.ApplyProfile(mp3.get());
    EXPECT_EQ(fresh.SizeText(), TPFTools::SizeText(128 / 8 * 50 * 1024));
    EXPECT_EQ(switched.SizeText(), fresh.SizeText());
}

class ProbedSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
    }
    test::TempDir dir_;
};

TEST_F(ProbedSettings, AClipPastTheEndIsRefusedNamingTheDuration) {
    std::string path = test::MakeMedia(dir_.file("a.mkv"), test::VideoAudio(2.0, "mpeg4", "mp2"));
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(path)) << probe.LastErrMsg();
    TMediaItem item;
    item.FillFromProbe(&probe);
    // Starts at 100 s in a file of about 2 s, so no part of it exists, and the refusal leaves the
    // record without a clip.
    EXPECT_FALSE(item.SetClip(100'000'000, 10'000'000));
    EXPECT_NE(item.LastError().find("00:00:02"), std::string::npos) << item.LastError();
    EXPECT_EQ(item.Info().Clip, nullptr);
    // Inside the file, running past its end, is a clip up to the end.
    EXPECT_TRUE(item.SetClip(1'000'000, 10'000'000)) << item.LastError();
}

TEST_F(ProbedSettings, ASourceWithoutVideoCountsNoPictureBytes) {
    std::string path = test::MakeMedia(dir_.file("a.mp3"), test::AudioOnly("libmp3lame", 3.0));
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(path)) << probe.LastErrMsg();
    TMediaItem item;
    item.FillFromProbe(&probe);
    auto mp4 = Profile("MP4", "mp4", true, true);
    item.ApplyProfile(mp4.get());
    // Read from the item rather than taken as 3, because an encoded MP3 need not last exactly as
    // long as asked. The division drops the part of a second.
    int64_t seconds = item.SourceDuration() / 1000000;
    EXPECT_EQ(item.SizeText(), TPFTools::SizeText(128 / 8 * seconds * 1024));
}

TEST(ItemState, TheRowShowsTheTable) {
    struct Case {
        int state, percent;
        const char* text;
        bool gauge;
        // Pausing and resuming keep the 40 although their calls pass 0. Waiting, stopping and
        // stopped bring it to 0, while finished hides the gauge but leaves the last value, 10.
        int gaugePercent;
        // Opposites in every row: waiting, paused and stopping still count as converting, and the
        // profile picture stays disabled for them.
        bool picture, converting;
    };
    // Applied in this order, each from the state the row before left.
    const Case cases[] = {
        {isWaiting, 0, "等待中", false, 0, false, true},
        {isPaused, 0, "暂停中", false, 0, false, true},
        {isWaiting, 0, "等待中", false, 0, false, true},
        {isConverting, 40, "转换中...", true, 40, false, true},
        {isPaused, 0, "暂停中", true, 40, false, true},
        {isResumed, 0, "转换中...", true, 40, false, true},
        {isStopping, 0, "正在终止...", false, 0, false, true},
        {isStopped, 0, "已终止", false, 0, true, false},
        {isConverting, 10, "转换中...", true, 10, false, true},
        {isFinished, 0, "转换完成", false, 10, true, false},
        {isWaiting, 0, "等待中", false, 0, false, true},
        {isStopped, 0, "已终止", false, 0, true, false},
        {isConverting, 10, "转换中...", true, 10, false, true},
        {isFinished, 0, "转换完成", false, 10, true, false},
    };
    TMediaItem item;
    EXPECT_EQ(item.StateView().StatusText, "未转换");
    EXPECT_FALSE(item.StateView().GaugeVisible);
    EXPECT_TRUE(item.StateView().ProfilePictureEnabled);
    for (const Case& c : cases) {
        // Each row starts from the state before it, so after a refused one the later rows would
        // mean nothing and the test ends.
        ASSERT_TRUE(item.SetState(c.state, c.percent)) << c.state;
        const TItemStateView& v = item.StateView();
        EXPECT_EQ(v.StatusText, c.text) << c.state;
        EXPECT_EQ(v.GaugeVisible, c.gauge) << c.state;
        EXPECT_EQ(v.GaugePercent, c.gaugePercent) << c.state;
        EXPECT_EQ(v.ProfilePictureEnabled, c.picture) << c.state;
        EXPECT_EQ(item.Converting(), c.converting) << c.state;
    }
    // Outside the table: an error for the row to show, and nothing changes.
    EXPECT_FALSE(item.SetState(7));
    EXPECT_FALSE(item.SetState(-1));
    EXPECT_EQ(item.StateView().StatusText, "转换完成");
    // The text the row then shows is checked where it is shown, in the list's tests.
}

TEST(ItemState, ProgressWhileTerminatingShowsStoppingThenStopped) {
    TMediaItem item;
    // A progress report alone puts a new item into conversion. The percentage is cut, not rounded:
    // 57.999999 gives 57.
    item.ShowProgress(57'999'999, 100'000'000);
    EXPECT_EQ(item.StateView().GaugePercent, 57);
    EXPECT_TRUE(item.Converting());
    // Without a total nothing changes; a step back is not shown.
    item.ShowProgress(10, -1);
    item.ShowProgress(30'000'000, 100'000'000);
    EXPECT_EQ(item.StateView().GaugePercent, 57);
    // Sets a flag that turns the next progress report into the stopping text. Reaching isStopped
    // clears the flag.
    item.MarkTerminating();
    EXPECT_TRUE(item.Info().Terminating);
    item.ShowProgress(60'000'000, 100'000'000);
    EXPECT_EQ(item.StateView().StatusText, "正在终止...");
    item.SetState(isStopped);
    EXPECT_FALSE(item.Info().Terminating);
    EXPECT_FALSE(item.Converting());
    // A new conversion starts from nothing.
    item.ShowProgress(20'000'000, 100'000'000);
    // Lower than the 57 before, yet shown, because stopping has reset the gauge.
    EXPECT_EQ(item.StateView().GaugePercent, 20);
    // An idle item is not marked.
    TMediaItem idle;
    idle.MarkTerminating();
    EXPECT_FALSE(idle.Info().Terminating);
}

TEST(ItemState, AReportArrivingAfterAPauseKeepsThePause) {
    TMediaItem item;
    item.ShowProgress(10, 100);
    item.SetState(isPaused);
    // The late report moves the gauge to 40 but leaves the paused text; isResumed brings the
    // converting text back.
    item.ShowProgress(40, 100);
    EXPECT_EQ(item.StateView().StatusText, "暂停中");
    EXPECT_EQ(item.StateView().GaugePercent, 40);
    item.SetState(isResumed);
    item.ShowProgress(50, 100);
    EXPECT_EQ(item.StateView().StatusText, "转换中...");
    EXPECT_EQ(item.StateView().GaugePercent, 50);
}

}  // namespace
}  // namespace zv
