// An item's subtitle and audio-track settings: checked against the probed
// source, and carried into the output record; the defaults change nothing.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "probe/probe.h"
#include "runtime/main_thread.h"
#include "support/media.h"

namespace zv {
namespace {

// Makes a one-second clip with two audio tracks and one text subtitle track, probes it, and checks
// which track settings an item filled from that probe takes or refuses. The setup runs before each
// test, so no setting carries over from one test to the next. Accepted settings are read back from
// the output record, refused ones from the false result, the error text and the item's unchanged
// info.
class TrackSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
        test::MediaSpec spec = test::VideoAudio(1.0, "mpeg4", "mp2");
        spec.audio.push_back(test::Audio("mp2"));
        test::SubtitleSpec text;
        text.codec = "subrip";
        spec.subtitles = {text};
        path_ = test::MakeMedia(dir_.file("a.mkv"), spec);
        ASSERT_TRUE(probe_.OpenMedia(path_)) << probe_.LastErrMsg();
        item_.FillFromProbe(&probe_, nullptr, TThumbnail::None);
    }
    test::TempDir dir_;
    std::string path_;
    // Declared before item_ and so destroyed after it: the item goes on reading its source through
    // this probe.
    TFFDecoder probe_;
    TMediaItem item_;
};

TEST_F(TrackSettings, TheDefaultsLeaveTheRecordAsBefore) {
    const TOutputOptions o = item_.OutputOptions();
    const TOutputOptions plain{};
    EXPECT_EQ(o.SubtitleFile, plain.SubtitleFile);
    EXPECT_EQ(o.SourceSubtitles, TSubtitleTracks::kDefault);
    EXPECT_EQ(o.SubtitleTrack, 0);
    EXPECT_EQ(o.AudioTrack, 0);
    EXPECT_FALSE(o.AllAudioTracks);
    EXPECT_FALSE(item_.Info().Subtitles.Active());
}

TEST_F(TrackSettings, ChosenSettingsReachTheRecord) {
    const std::string srt = dir_.file("a.srt");
    std::ofstream(srt) << "1\n00:00:00,100 --> 00:00:00,900\nhello\n";
    TSubtitleSetting s;
    s.File = srt;
    s.BurnFile = false;
    s.Source = TSubtitleTracks::kKeepOne;
    // Track numbers count from 1, and the clip has one subtitle track, so 1 passes here while 2 is
    // refused in the test below.
    s.Track = 1;
    s.FontSize = 24;
    ASSERT_TRUE(item_.SetSubtitles(s)) << item_.LastError();
    ASSERT_TRUE(item_.SetAudioTrack({2, false})) << item_.LastError();
    const TOutputOptions o = item_.OutputOptions();
    EXPECT_EQ(o.SubtitleFile, srt);
    EXPECT_FALSE(o.SubtitleFileBurn);
    EXPECT_EQ(o.SubtitleFontSize, 24);
    EXPECT_EQ(o.SourceSubtitles, TSubtitleTracks::kKeepOne);
    EXPECT_EQ(o.SubtitleTrack, 1);
    EXPECT_EQ(o.AudioTrack, 2);
    EXPECT_TRUE(item_.Info().Subtitles.Active());
    item_.ClearSubtitles();
    EXPECT_EQ(item_.Info().Subtitles, TSubtitleSetting{});
}

TEST_F(TrackSettings, RefusedSettingsLeaveTheItemAsItWas) {
    struct Case {
        const char* what;
        TSubtitleSetting sub;
        const char* error;  // part of the reason
    };
    // Fills just the fields a case is about; without a file and size, a setting has only its mode
    // and track to be refused for.
    auto sub = [](TSubtitleTracks mode, int track, const std::string& file = {}, int size = 0) {
        TSubtitleSetting s;
        s.Source = mode;
        s.Track = track;
        s.File = file;
        s.FontSize = size;
        return s;
    };
    const Case cases[] = {
        {"no track number", sub(TSubtitleTracks::kKeepOne, 0), "start at 1"},
        {"past the source's tracks", sub(TSubtitleTracks::kBurnOne, 2), "no subtitle track 2"},
        {"missing file", sub(TSubtitleTracks::kDefault, 0, dir_.file("none.srt")), "cannot read"},
        {"font too large", sub(TSubtitleTracks::kDefault, 0, {}, 501), "font size"},
        {"negative font", sub(TSubtitleTracks::kDefault, 0, {}, -1), "font size"},
    };
    // The cases share one item, so a refused setting that was stored anyway would show at once,
    // under the name of its case.
    for (const Case& c : cases) {
        EXPECT_FALSE(item_.SetSubtitles(c.sub)) << c.what;
        EXPECT_NE(item_.LastError().find(c.error), std::string::npos)
            << c.what << ": " << item_.LastError();
        EXPECT_EQ(item_.Info().Subtitles, TSubtitleSetting{}) << c.what;
    }
    EXPECT_FALSE(item_.SetAudioTrack({3, false}));
    EXPECT_NE(item_.LastError().find("no audio track 3"), std::string::npos) << item_.LastError();
    EXPECT_FALSE(item_.SetAudioTrack({-1, false}));
    // Checked after both refusals, the one past the last track and the negative one.
    EXPECT_EQ(item_.Info().AudioTrack, TAudioTrackSetting{});
    // Every track needs no number.
    EXPECT_TRUE(item_.SetAudioTrack({0, true})) << item_.LastError();
}

}  // namespace
}  // namespace zv
