// A joined item and an item with further profiles: the row's texts, the
// estimate, the records of the one task.

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/entities.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include "support/profile_builder.h"

namespace zv {
namespace {

// Real media files are made in a temporary folder, probed into items that the fixture keeps, given
// a profile, and then checked through their texts and option records. Nothing is converted here:
// the states of a running task are set by hand on the item. Joining and further profiles both
// start from an item that already has its profile, and one excludes the other. The profiles belong
// to the test bodies and are handed over as raw pointers, so they must outlive their use by the
// items.
std::unique_ptr<TProfile> Mp4Profile() {
    return test::TProfileBuilder("MP4", "mp4")
        .FullName("MP4 视频")
        .Video("V", "mpeg4", "320x240", "800K")
        .FrameRate("ignore_me")
        .Aspect("ignore_me")
        .Audio("A", "aac", "128K", "44100", "2")
        .Build();
}

std::unique_ptr<TProfile> Mp3Profile() {
    return test::TProfileBuilder("MP3", "mp3")
        .FullName("MP3 音频")
        .Audio("A", "libmp3lame", "64K", "44100", "2")
        .Build();
}

class ItemOutputs : public ::testing::Test {
  protected:
    // Runs before each test, so the calling thread counts as the main thread and the libraries are
    // loaded before the first probe opens a file.
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
    }
    // An item filled from a fresh probe of path (kept by the fixture).
    TMediaItem& Item(const std::string& path) {
        // Probes and items sit behind unique_ptr, so a reference returned by an earlier call stays
        // valid when the vectors grow. The check is EXPECT_TRUE because ASSERT_TRUE cannot be used
        // in a function that returns a value.
        probes_.push_back(std::make_unique<TFFDecoder>());
        EXPECT_TRUE(probes_.back()->OpenMedia(path)) << probes_.back()->LastErrMsg();
        items_.push_back(std::make_unique<TMediaItem>());
        items_.back()->OutputDir = dir_.path();
        items_.back()->FillFromProbe(probes_.back().get(), nullptr, TThumbnail::None);
        return *items_.back();
    }
    // Declared first and so destroyed last: the items and the probes with their open files go
    // before the folder does.
    test::TempDir dir_;
    std::vector<std::unique_ptr<TFFDecoder>> probes_;
    std::vector<std::unique_ptr<TMediaItem>> items_;
};

TEST_F(ItemOutputs, AJoinedItemIsOneRowOfItsSourcesInOrder) {
    auto profile = Mp4Profile();
    // No audio is put into this spec, which makes b.mkv the part without sound.
    test::MediaSpec silent;
    silent.seconds = 1.0;
    silent.video = test::Video("libx264", 160, 120, 30);
    TMediaItem& a = Item(test::MakeMedia(dir_.file("a.mp4"), test::VideoAudio(2.0)));
    TMediaItem& b = Item(test::MakeMedia(dir_.file("b.mkv"), silent));
    TMediaItem& c = Item(test::MakeMedia(dir_.file("c.mp3"), test::AudioOnly("libmp3lame", 3.0)));
    a.ApplyProfile(profile.get());
    // Taken before the join, to show below that joining changes the estimate and that ClearJoin
    // brings the old one back.
    const std::string aloneSize = a.SizeText();

    ASSERT_TRUE(a.JoinWith({&b, &c})) << a.LastError();
    EXPECT_TRUE(a.Joined());
    // The item itself is the first part, so two joined sources make three parts.
    ASSERT_EQ(a.JoinParts().size(), 3u);
    EXPECT_EQ(a.JoinParts()[0].Name, "a.mp4");
    EXPECT_EQ(a.JoinParts()[1].Name, "b.mkv");
    EXPECT_FALSE(a.JoinParts()[1].HasAudio);
    EXPECT_TRUE(a.JoinParts()[1].HasVideo);
    EXPECT_FALSE(a.JoinParts()[2].HasVideo);
    EXPECT_EQ(a.SourceNameText(), "a.mp4 等3个文件 (合并)");
    // 2 s + 1 s + about 3 s (an MP3 pads its last frame).
    EXPECT_NEAR(a.SourceDuration() / 1e6, 6.0, 0.1);
    EXPECT_EQ(a.LengthText(), "00:00:06");
    EXPECT_NE(a.SizeText(), aloneSize);

    const std::vector<TInputOptions> ins = a.AllInputOptions();
    ASSERT_EQ(ins.size(), 3u);
    EXPECT_EQ(ins[1].FileName, dir_.file("b.mkv"));
    EXPECT_EQ(ins[2].FileName, dir_.file("c.mp3"));
    const std::vector<TOutputOptions> outs = a.AllOutputOptions();
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_TRUE(outs[0].Join);
    // The parts differ in codec, size and rate, so the joined streams have to be encoded anew and
    // not copied.
    EXPECT_NE(outs[0].VideoCodec, "copy");
    EXPECT_NE(outs[0].AudioCodec, "copy");
    // One steady rate for parts of 25 and 30 a second: the first's.
    EXPECT_EQ(outs[0].FrameRate, "25/1");

    // Neither a clip nor a crop fits sources of other lengths and sizes.
    EXPECT_FALSE(a.SetClip(0, 1000000));
    EXPECT_FALSE(a.SetCrop(10, 10, 10, 10));
    // The parts are copies: the rows they came from may go.
    items_.pop_back();
    // pop_back destroyed c, the last item made, yet its input record is still there.
    EXPECT_EQ(a.AllInputOptions().size(), 3u);

    a.ClearJoin();
    EXPECT_FALSE(a.Joined());
    EXPECT_EQ(a.SourceNameText(), "a.mp4");
    EXPECT_EQ(a.SizeText(), aloneSize);
    EXPECT_FALSE(a.AllOutputOptions()[0].Join);
}

TEST_F(ItemOutputs, PartsArePicturedInTheFrameOfTheFirstPartWithPictures) {
    auto profile = Mp4Profile();
    // The profile asks for the source's size, but the first part is a song and has none. The frame
    // must therefore come from the second part, 640x360.
    profile->VideoCodecs[0]->Size = kSourceFrameSize;
    test::MediaSpec wide;
    wide.seconds = 1.0;
    wide.video = test::Video("libx264", 640, 360, 30);
    TMediaItem& song = Item(test::MakeMedia(dir_.file("s.mp3"), test::AudioOnly("libmp3lame")));
    TMediaItem& clip = Item(test::MakeMedia(dir_.file("w.mkv"), wide));
    song.ApplyProfile(profile.get());
    ASSERT_TRUE(song.JoinWith({&clip}));
    const TOutputOptions o = song.AllOutputOptions().at(0);
    EXPECT_FALSE(o.DisableVideo);
    // Letterboxed into 640x360 from any part's size.
    EXPECT_NE(o.VideoFilters.find("pad=640:360"), std::string::npos) << o.VideoFilters;
    // The input width is multiplied by the sample aspect ratio, so parts with pixels that are not
    // square keep their shape.
    EXPECT_NE(o.VideoFilters.find("iw*sar"), std::string::npos) << o.VideoFilters;
    // The filters already fix the size, so the record names none.
    EXPECT_TRUE(o.FrameSize.empty());
}

TEST_F(ItemOutputs, JoinRefusesItselfNothingAndFurtherProfiles) {
    auto mp4 = Mp4Profile();
    auto mp3 = Mp3Profile();
    TMediaItem& a = Item(test::MakeMedia(dir_.file("a.mp4"), test::VideoAudio(1.0)));
    TMediaItem& b = Item(test::MakeMedia(dir_.file("b.mp4"), test::VideoAudio(1.0)));
    a.ApplyProfile(mp4.get());
    EXPECT_FALSE(a.JoinWith({}));
    EXPECT_FALSE(a.JoinWith({&a}));
    // One null entry refuses the whole list; b is not joined alone.
    EXPECT_FALSE(a.JoinWith({&b, nullptr}));
    EXPECT_FALSE(a.Joined());
    // The exclusion is checked from both sides: an extra profile blocks the join here, and the
    // join blocks an extra profile at the end.
    ASSERT_NE(a.AddExtraProfile(mp3.get()), nullptr);
    EXPECT_FALSE(a.JoinWith({&b}));
    a.RemoveExtraProfile(a.ExtraProfiles()[0].get());
    ASSERT_TRUE(a.JoinWith({&b}));
    EXPECT_EQ(a.AddExtraProfile(mp3.get()), nullptr);
}

TEST_F(ItemOutputs, FurtherProfilesAreOutputsOfTheirOwnInTheSameTask) {
    auto mp4 = Mp4Profile();
    auto mp3 = Mp3Profile();
    TMediaItem& a = Item(test::MakeMedia(dir_.file("song.mp4"), test::VideoAudio(4.0)));
    a.ApplyProfile(mp4.get());
    EXPECT_EQ(a.AddExtraProfile(nullptr), nullptr);
    // The pointer is only borrowed. The item's ExtraProfiles list holds the owner, so it must not
    // be used after RemoveExtraProfile.
    TMediaItem* extra = a.AddExtraProfile(mp3.get());
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->Owner(), &a);
    EXPECT_EQ(a.ExtraProfiles().size(), 1u);
    EXPECT_EQ(extra->ProfileNameText(), "MP3 音频");
    EXPECT_EQ(extra->SourceNameText(), "song.mp4");
    // Its own estimate: 64K of sound only over 4 s.
    EXPECT_NE(extra->SizeText(), a.SizeText());
    const std::string before = extra->SizeText();
    ASSERT_TRUE(extra->SetAudioBitrate("128K"));
    EXPECT_NE(extra->SizeText(), before);

    // The item's clip is every output's, and the estimates follow it.
    const std::string whole = extra->SizeText();
    // Start and length in microseconds: from 1 s on, 2 s long. The start shows up in the one input
    // record and the length in each output record.
    ASSERT_TRUE(a.SetClip(1000000, 2000000));
    EXPECT_NE(extra->SizeText(), whole);
    // An extra takes its clip from its owner and refuses one of its own.
    EXPECT_FALSE(extra->SetClip(0, 1000000));

    const std::vector<TInputOptions> ins = a.AllInputOptions();
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(ins[0].StartTime, 1000000);
    const std::vector<TOutputOptions> outs = a.AllOutputOptions();
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].FileExt, ".mp4");
    EXPECT_EQ(outs[1].FileExt, ".mp3");
    // The MP3 profile has no video setting, which turns the pictures off for this output only.
    EXPECT_TRUE(outs[1].DisableVideo);
    // The 128K set on the extra above, with K as 1000, not the 64K of its profile.
    EXPECT_EQ(outs[1].AudioBitrate, 128000);
    EXPECT_EQ(outs[1].Duration, 2000000);
    EXPECT_FALSE(outs[0].Join);
    EXPECT_FALSE(outs[1].Join);
    EXPECT_NE(outs[0].FileName, outs[1].FileName);
    // Asked of the extra, the same task.
    EXPECT_EQ(extra->AllOutputOptions().size(), 2u);

    // Converting, stopping and ending with the item: one task writes both.
    ASSERT_TRUE(a.SetState(isWaiting));
    // No state was set on the extra; from here on it shows what its owner is told.
    EXPECT_TRUE(extra->Converting());
    EXPECT_EQ(extra->StateView().StatusText, "等待中");
    a.ShowProgress(50, 100);
    EXPECT_EQ(extra->StateView().GaugePercent, 50);
    a.MarkTerminating();
    EXPECT_TRUE(extra->Info().Terminating);
    a.ShowFailed("broken");
    EXPECT_FALSE(extra->Converting());
    EXPECT_EQ(extra->StateView().StatusText, "发生错误");  // as the row shows it
    EXPECT_EQ(extra->StateView().StatusHint, "broken");
    ASSERT_TRUE(a.SetState(isFinished));
    EXPECT_EQ(extra->StateView().StatusText, "转换完成");

    // The item is not among its own extras, so this is refused and nothing is removed.
    EXPECT_FALSE(a.RemoveExtraProfile(&a));
    EXPECT_TRUE(a.RemoveExtraProfile(extra));
    EXPECT_TRUE(a.ExtraProfiles().empty());
    EXPECT_EQ(a.AllOutputOptions().size(), 1u);
}

}  // namespace
}  // namespace zv
