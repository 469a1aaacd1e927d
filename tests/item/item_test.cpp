// The media item: filling from the probe, profiles, the size estimate and the
// option records built from it, crop margins measured on the source picture.

#include <regex>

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

// These tests check how an item turns profile settings and source facts into texts and option
// records, mostly without touching a media file. A profile is applied first, then single fields
// are overwritten through Info(), and the records are built anew from those fields on each
// request. Free geometry and percent helpers are checked with tables of numbers. Only the
// ProbedItem tests make real files and fill an item from an opened probe. Items point into the
// profile they were given, so the profile has to live as long as the item uses it.
std::unique_ptr<TProfile> MakeProfile(const std::string& name, const std::string& ext) {
    return test::TProfileBuilder(name, ext)
        .FullName(name + " 视频")
        .Desc("说明")
        .Video("A", "mpeg4", "320x240", "800K")
        .FrameRate("25")
        .Aspect("4:3")
        .Zoom("1")
        .Video("B", "libx264", "ignore_me", "1200K")
        .FrameRate("ignore_me")
        .Aspect("ignore_me")
        .Audio("AA", "mp2", "128K", "44100", "2")
        .Audio("BB", "aac", "96K", "48000", "1")
        .Build();
}

// The texts are copied into the item, while Profile, VideoSettings, AudioSettings and Metadata are
// pointers to the profile's own objects.
TEST(MediaItem, ApplyProfileCopiesTheDefaultSettings) {
    auto p = MakeProfile("MP4", "mp4");
    p->Metadata = std::make_unique<TMetadata>();
    TMediaItem item;
    item.ApplyProfile(p.get());
    const TMediaInfo& m = item.Info();
    EXPECT_EQ(m.Profile, p.get());
    EXPECT_EQ(m.VideoCodec, "mpeg4");
    EXPECT_EQ(m.FrameSize, "320x240");
    EXPECT_EQ(m.VideoBitrate, "800K");
    EXPECT_EQ(m.Aspect, "4:3");
    EXPECT_EQ(m.FrameRate, "25");
    EXPECT_EQ(m.Zoom, "1");
    EXPECT_EQ(m.AudioCodec, "mp2");
    EXPECT_EQ(m.AudioBitrate, "128K");
    EXPECT_EQ(m.SampleRate, "44100");
    EXPECT_EQ(m.Channels, "2");
    EXPECT_EQ(m.Volume, 100);
    EXPECT_EQ(m.VideoSettings, p->VideoCodecs[0].get());
    EXPECT_EQ(m.AudioSettings, p->AudioCodecs[0].get());
    EXPECT_EQ(m.Ext, "mp4");
    EXPECT_EQ(m.Metadata, p->Metadata.get());
    EXPECT_EQ(item.ProfileNameText(), "MP4 视频");
    // Full name and description, parted by a CR LF line break.
    EXPECT_EQ(item.ProfileHint(), "MP4 视频\r\n说明");
    EXPECT_EQ(item.DefaultVideoSetting(), p->VideoCodecs[0].get());
}

TEST(MediaItem, UnknownDefaultNameKeepsFieldsAndEndsOnTheLastSetting) {
    auto p = MakeProfile("MP4", "mp4");
    // No setting has this name, so the search by name finds nothing to copy. The texts set
    // beforehand stay, VideoSettings stays null, and the default setting ends on the last of the
    // two, index 1.
    p->DefVideoCodec = "none";
    p->DefAudioCodec = "none";
    TMediaItem item;
    // Written before ApplyProfile, so that an unwanted overwrite would show.
    item.Info().VideoCodec = "kept";
    item.Info().AudioCodec = "kept too";
    item.ApplyProfile(p.get());
    EXPECT_EQ(item.Info().VideoCodec, "kept");
    EXPECT_EQ(item.Info().AudioCodec, "kept too");
    EXPECT_EQ(item.Info().VideoSettings, nullptr);
    EXPECT_EQ(item.DefaultVideoSetting(), p->VideoCodecs[1].get());
    EXPECT_EQ(item.DefaultAudioSetting(), p->AudioCodecs[1].get());
}

TEST(MediaItem, ChoosingASettingCopiesItsValues) {
    auto p = MakeProfile("MP4", "mp4");
    TMediaItem item;
    item.ApplyProfile(p.get());
    // A name that differs only in case is refused, and the setting in use stays.
    EXPECT_FALSE(item.ChooseVideoSetting("b"));  // exact names
    ASSERT_TRUE(item.ChooseVideoSetting("B"));
    EXPECT_EQ(item.Info().VideoCodec, "libx264");
    EXPECT_EQ(item.Info().VideoSettings, p->VideoCodecs[1].get());
    ASSERT_TRUE(item.ChooseAudioSetting("BB"));
    EXPECT_EQ(item.Info().AudioCodec, "aac");
    EXPECT_EQ(item.Info().Channels, "1");
    // The frame's default stays the profile's default.
    EXPECT_EQ(item.DefaultVideoSetting(), p->VideoCodecs[0].get());
}

TEST(MediaItem, SizeEstimate) {
    auto p = MakeProfile("MP4", "mp4");
    TMediaItem item;
    item.ApplyProfile(p.get());
    // The item was never filled from a probe, so the enabled clip is what gives the estimate its
    // length.
    item.Info().Clip = std::make_unique<TDurationEft>();
    item.Info().Clip->Enabled = true;
    // 10.5 s, of which the estimate counts 10 whole seconds.
    item.Info().Clip->Duration = 10'500'000;
    struct Case {
        std::string video, audio;
        int64_t bytes;
    };
    // Kilobits over 8, times seconds, times 1024. The first row is (100 + 16) * 10 * 1024 =
    // 1187840 bytes. "default" takes the rates of the profile's setting, 800K and 128K. A video
    // rate that cannot be read, such as "" or "1.5M", counts as 0, and the audio rate "x" counts
    // as 192.
    const Case cases[] = {
        {"800K", "128K", (800 / 8 + 128 / 8) * 10 * 1024},
        {"default", "default", (800 / 8 + 128 / 8) * 10 * 1024},
        {"", "x", (0 + 192 / 8) * 10 * 1024},
        {"1.5M", "96K", (0 + 96 / 8) * 10 * 1024},
    };
    for (const Case& c : cases) {
        item.Info().VideoBitrate = c.video;
        item.Info().AudioBitrate = c.audio;
        // The fields are written directly through Info(), so the estimate has to be recomputed by
        // hand before SizeText is read.
        item.RefreshSize();
        EXPECT_EQ(item.SizeText(), TPFTools::SizeText(c.bytes)) << c.video << " " << c.audio;
    }
    // Left over from the last case: a rate that counts as 0 in the estimate still keeps its text.
    // Only "default" is replaced, as the next step shows.
    EXPECT_EQ(item.Info().VideoBitrate, "1.5M");
    item.Info().VideoBitrate = "default";
    item.RefreshSize();
    EXPECT_EQ(item.Info().VideoBitrate, "800K");
}

class OutputRecord : public ::testing::Test {
  protected:
    // No file is probed, so the source name and picture size are written by hand. The name is
    // needed for the output's file name, the size for crop margins and for "ignore_me".
    void SetUp() override {
        profile_ = MakeProfile("MP4", "mp4");
        item_.OutputDir = "/tmp/out";
        item_.ApplyProfile(profile_.get());
        item_.Info().SourceName = "clip.avi";
        item_.Info().VideoSizeText = "720x576";
    }
    TMediaInfo& M() { return item_.Info(); }
    // Replaces any crop set before. The four values are percents: left and right of the source's
    // width, top and bottom of its height.
    void SetCrop(long double l, long double t, long double r, long double b, bool enabled = true) {
        M().Crop = std::make_unique<TCropEft>();
        M().Crop->Enabled = enabled;
        M().Crop->LeftPercent = l;
        M().Crop->TopPercent = t;
        M().Crop->RightPercent = r;
        M().Crop->BottomPercent = b;
    }

    // Declared before item_ and so destroyed after it, because the item holds pointers into the
    // profile.
    std::unique_ptr<TProfile> profile_;
    TMediaItem item_;
};

TEST_F(OutputRecord, NumbersFromTheTexts) {
    struct Case {
        std::string video, audio, channels, rate;
        int volume;
        int32_t vb, ab, ac, ar, vol;
    };
    // Only whole numbers followed by K are read as bit rates, with K as 1000. "1.5M" and "800"
    // fall back to 200000 for video, "x" to 64000 for audio. "stereo" falls back to 2 channels and
    // an empty sample rate to 22050. Volume is a percent scaled so that 100 becomes 256: 150 * 256
    // / 100 = 384.
    const Case cases[] = {
        {"1500K", "128K", "2", "44100", 100, 1500000, 128000, 2, 44100, 256},
        {"1.5M", "x", "stereo", "", 150, 200000, 64000, 2, 22050, 384},
        {"800", "96K", "1", "8000", 0, 200000, 96000, 1, 8000, 0},
    };
    for (const Case& c : cases) {
        M().VideoBitrate = c.video;
        M().AudioBitrate = c.audio;
        M().Channels = c.channels;
        M().SampleRate = c.rate;
        M().Volume = c.volume;
        TOutputOptions o = item_.OutputOptions();
        EXPECT_EQ(o.VideoBitrate, c.vb) << c.video;
        EXPECT_EQ(o.AudioBitrate, c.ab) << c.audio;
        EXPECT_EQ(o.AudioChannels, c.ac) << c.channels;
        EXPECT_EQ(o.AudioSampleRate, c.ar) << c.rate;
        EXPECT_EQ(o.AudioVolume, c.vol) << c.volume;
    }
}

TEST_F(OutputRecord, IgnoreMeKeepsTheSourceSizeAndLeavesRateAndAspectOpen) {
    M().FrameSize = "ignore_me";
    M().Aspect = "ignore_me";
    M().FrameRate = "ignore_me";
    TOutputOptions o = item_.OutputOptions();
    // The size comes from VideoSizeText. Rate and aspect have no such stand-by and are left empty.
    EXPECT_EQ(o.FrameSize, "720x576");
    EXPECT_EQ(o.FrameAspectRatio, "");
    EXPECT_EQ(o.FrameRate, "");
    EXPECT_EQ(o.VideoCodec, "mpeg4");
    EXPECT_EQ(o.AudioCodec, "mp2");
    // Ext holds "mp4" without a dot; the record adds it.
    EXPECT_EQ(o.FileExt, ".mp4");
}

TEST_F(OutputRecord, CropMarginsAreMeasuredOnTheSourcePicture) {
    struct Case {
        std::string source, frameSize;
        long double percent;
        int32_t left, top;
    };
    // Margins are cut down to an even number of pixels. 10 percent of 576 is 57.6, which becomes
    // 56, and 575 gives 57.5 and also 56. 0.5 percent of 641 is 3.2 and of 481 is 2.4, both of
    // which become 2.
    const Case cases[] = {
        {"720x576", "ignore_me", 10, 72, 56},
        // The output size does not matter: the bands are cut before scaling.
        {"720x576", "320x240", 10, 72, 56},
        {"720x575", "ignore_me", 10, 72, 56},
        {"640x480", "1280x720", 25, 160, 120},
        {"641x481", "ignore_me", 0.5, 2, 2},
    };
    for (const Case& c : cases) {
        M().VideoSizeText = c.source;
        M().FrameSize = c.frameSize;
        SetCrop(c.percent, c.percent, c.percent, c.percent);
        TOutputOptions o = item_.OutputOptions();
        EXPECT_EQ(o.CropLeft, c.left) << c.source << " " << c.frameSize;
        EXPECT_EQ(o.CropRight, c.left) << c.source;
        EXPECT_EQ(o.CropTop, c.top) << c.source;
        EXPECT_EQ(o.CropBottom, c.top) << c.source;
    }
    // Four different percents on a picture that is not square show up any mix of sides or of width
    // and height: 10 and 30 percent of 1000 are 100 and 300, 20 and 40 percent of 500 are 100 and
    // 200.
    SetCrop(10, 20, 30, 40);
    M().VideoSizeText = "1000x500";
    TOutputOptions o = item_.OutputOptions();
    EXPECT_EQ(o.CropLeft, 100);
    EXPECT_EQ(o.CropTop, 100);
    EXPECT_EQ(o.CropRight, 300);
    EXPECT_EQ(o.CropBottom, 200);
}

TEST_F(OutputRecord, EffectsThatAreNotEnabledChangeNothing) {
    SetCrop(10, 10, 10, 10, false);
    // Clip and watermark are filled in but Enabled is left at its default, which must be off for
    // the checks below to hold.
    M().Clip = std::make_unique<TDurationEft>();
    M().Clip->StartTime = 1000000;
    M().Clip->Duration = 2000000;
    M().Watermark = std::make_unique<TWarterMarkEft>();
    M().Watermark->Text = "abc";
    TOutputOptions o = item_.OutputOptions();
    // -1 stands for no crop at all, and kNoTimeValue below for no start or length.
    EXPECT_EQ(o.CropTop, -1);
    EXPECT_EQ(o.CropLeft, -1);
    EXPECT_EQ(o.Duration, kNoTimeValue);
    EXPECT_EQ(item_.InputOptions().StartTime, kNoTimeValue);
    EXPECT_FALSE(o.VideoOutputHook);

    // Switching the effect on is enough: the values were kept, and the next records pick them up.
    // The start goes to the input record, the length to the output record.
    M().Clip->Enabled = true;
    o = item_.OutputOptions();
    EXPECT_EQ(o.Duration, 2000000);
    EXPECT_EQ(item_.InputOptions().StartTime, 1000000);
}

TEST_F(OutputRecord, OnlyAnEnabledWatermarkHooksTheOutputFrames) {
    TOutputOptions o = item_.OutputOptions();
    EXPECT_FALSE(o.VideoOutputHook);
    EXPECT_FALSE(o.VideoInputHook);
    EXPECT_FALSE(o.AudioHook);
    M().Watermark = std::make_unique<TWarterMarkEft>();
    // Text alone is not enough, as the test before shows; the hook appears with Enabled. It sits
    // on the output frames, so the input and audio hooks stay empty.
    M().Watermark->Enabled = true;
    M().Watermark->Text = "水印";
    o = item_.OutputOptions();
    EXPECT_TRUE(o.VideoOutputHook);
    EXPECT_FALSE(o.VideoInputHook);
    EXPECT_FALSE(o.AudioHook);
}

TEST_F(OutputRecord, CodecAndContainerRules) {
    struct Case {
        std::string profileName, ext, settingName, codec;
        std::string frameRate, preset, tag, vcodec, acodec;
        int target, norm, defNorm;
    };
    // The profile says 25 a second, yet the libx264 row gets 30 and a preset, and the RM row gets
    // neither rate nor audio codec. The FLV row leaves the video codec empty. Target is 3 for dvd,
    // 2 for svcd, 1 for vcd and 0 elsewhere. TargetNorm is 1 for PAL and 2 for NTSC; with the
    // plain name "A" it is 1 for MPEG-2 and 0 in the other rows. The default norm is 2 for NTSC
    // and 1 otherwise.
    const Case cases[] = {
        {"MP4", "mp4", "A", "libx264", "30", "libx264-default", "", "libx264", "mp2", 0, 0, 1},
        {"DivX", "avi", "A", "mpeg4", "25", "", "DIVX", "mpeg4", "mp2", 0, 0, 1},
        {"MPEG-2", "mpg", "A", "mpeg2video", "25", "", "", "mpeg2video", "mp2", 0, 1, 1},
        {"MPEG-2", "mpg", "NTSC", "mpeg2video", "25", "", "", "mpeg2video", "mp2", 0, 2, 2},
        {"MPEG-1", "mpg", "PAL", "mpeg1video", "25", "", "", "mpeg1video", "mp2", 0, 1, 1},
        {"VOB", "vob", "NTSC", "mpeg2video", "25", "", "", "mpeg2video", "mp2", 0, 2, 2},
        {"DVD", "dvd", "PAL", "mpeg2video", "25", "", "", "mpeg2video", "mp2", 3, 1, 1},
        {"SVCD", "svcd", "A", "mpeg2video", "25", "", "", "mpeg2video", "mp2", 2, 0, 1},
        {"VCD", "vcd", "A", "mpeg1video", "25", "", "", "mpeg1video", "mp2", 1, 0, 1},
        {"RM", "rm", "A", "rv10", "", "", "", "rv10", "", 0, 0, 1},
        {"FLV", "flv", "A", "flv", "25", "", "", "", "mp2", 0, 0, 1},
    };
    for (const Case& c : cases) {
        auto p = MakeProfile(c.profileName, c.ext);
        p->VideoCodecs[0]->Name = c.settingName;
        p->VideoCodecs[0]->Codec = c.codec;
        // The setting was just renamed, and ApplyProfile looks for the default by name. Without
        // this line the codec under test would not be copied into the item.
        p->DefVideoCodec = c.settingName;
        // A new item for each row, so no field of the row before carries over. It is declared
        // after p and so goes before it.
        TMediaItem item;
        item.OutputDir = "/tmp";
        item.ApplyProfile(p.get());
        item.Info().SourceName = "a.avi";
        TOutputOptions o = item.OutputOptions();
        SCOPED_TRACE(c.profileName + " ." + c.ext + " " + c.settingName);
        EXPECT_EQ(o.FrameRate, c.frameRate);
        EXPECT_EQ(o.VideoPreset, c.preset);
        EXPECT_EQ(o.VideoTag, c.tag);
        EXPECT_EQ(o.VideoCodec, c.vcodec);
        EXPECT_EQ(o.AudioCodec, c.acodec);
        EXPECT_EQ(o.Target, c.target);
        EXPECT_EQ(o.TargetNorm, c.norm);
        EXPECT_EQ(o.TargetDefaultNorm, c.defNorm);
    }
}

TEST_F(OutputRecord, ProfileWithoutVideoOrAudioSettingsDisablesThatStream) {
    TOutputOptions o = item_.OutputOptions();
    EXPECT_FALSE(o.DisableVideo);
    EXPECT_FALSE(o.DisableAudio);

    // This destroys settings the item still points to, so the profile is applied again before
    // anything else is asked of the item.
    profile_->VideoCodecs.clear();  // an audio-only profile such as MP3
    item_.ApplyProfile(profile_.get());
    o = item_.OutputOptions();
    EXPECT_TRUE(o.DisableVideo);
    EXPECT_FALSE(o.DisableAudio);

    auto silent = MakeProfile("GIF", "gif");  // pictures only
    silent->AudioCodecs.clear();
    item_.ApplyProfile(silent.get());
    o = item_.OutputOptions();
    EXPECT_FALSE(o.DisableVideo);
    EXPECT_TRUE(o.DisableAudio);
}

TEST_F(OutputRecord, FileNameInTheOutputFolder) {
    // Source name without its extension, "_(new)_", then four letters that vary from call to call.
    // The class covers A to Z and a to y, so the name can only be matched by pattern, not
    // compared.
    std::regex want(R"(/tmp/out/clip_\(new\)_[A-Za-y]{4}\.mp4)");
    TOutputOptions o = item_.OutputOptions();
    EXPECT_TRUE(std::regex_match(o.FileName, want)) << o.FileName;
    // Only the last extension is dropped: ".part" stays in the name, as do the space and the
    // Chinese characters. The new extension comes from the item's Ext, not from the profile.
    M().SourceName = "我的 视频.part.mkv";
    M().Ext = "webm";
    o = item_.OutputOptions();
    EXPECT_TRUE(std::regex_match(
        o.FileName, std::regex(R"(/tmp/out/我的 视频\.part_\(new\)_[A-Za-y]{4}\.webm)")))
        << o.FileName;
}

TEST(Geometry, WatermarkPositionFollowsThePictureItIsDrawnOn) {
    TWarterMarkEft wm;
    wm.LeftPercent = 10;
    wm.TopPercent = 90;
    const struct {
        int w, h, x, y;
    } cases[] = {{640, 480, 64, 432}, {1280, 720, 128, 648}, {99, 99, 9, 89}};
    // Percents of the picture's width and height, cut to whole pixels. On 99x99, 10 percent is 9.9
    // and becomes 9, and 90 percent is 89.1 and becomes 89.
    for (const auto& c : cases) {
        TPoint p = WatermarkPosition(wm, c.w, c.h);
        EXPECT_EQ(p.X, c.x);
        EXPECT_EQ(p.Y, c.y);
    }
}

TEST(Geometry, ThumbnailFit) {
    const struct {
        int sw, sh, tw, th;
        TFitRect r;
    } cases[] = {
        {320, 240, 80, 50, {7, 0, 67, 50}},    // taller than the target: full height
        {1920, 1080, 80, 60, {0, 8, 80, 45}},  // wider: full width, centred vertically
        {100, 100, 100, 100, {0, 0, 100, 100}},
        {0, 0, 80, 60, {0, 0, 0, 0}},
    };
    // The shape is kept and the free side is rounded and centred. 320x240 in 80x50 takes the full
    // height and 66.7, so 67, of the width, which puts it 7 from the left. 1920x1080 in 80x60 is
    // 45 high with 7.5, so 8, above it. An empty source gives an empty rectangle, without a
    // division by zero.
    for (const auto& c : cases) {
        TFitRect r = FitPicture(c.sw, c.sh, c.tw, c.th);
        EXPECT_EQ(r.Left, c.r.Left) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.Top, c.r.Top) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.Width, c.r.Width) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.Height, c.r.Height) << c.sw << "x" << c.sh;
    }
}

class ProbedItem : public ::testing::Test {
  protected:
    // Needed before a probe opens a file; the tests above that use no probe do without it.
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
    }
    test::TempDir dir_;
};

TEST_F(ProbedItem, FillsFromAnOpenedProbe) {
    // The name has Chinese characters and a space, which have to come through the path, the name
    // text and the input record unchanged.
    std::string path = test::MakeMedia(dir_.file("源 文件.mp4"), test::VideoAudio(2.0));
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(path)) << probe.LastErrMsg();
    TMediaItem item;
    item.FillFromProbe(&probe);
    const TMediaInfo& m = item.Info();
    EXPECT_EQ(m.SourcePath, path);
    EXPECT_EQ(m.SourceName, "源 文件.mp4");
    EXPECT_EQ(item.SourceNameText(), "源 文件.mp4");
    EXPECT_EQ(item.ExtText(), "mp4");
    EXPECT_EQ(item.LengthText(), "00:00:02");
    EXPECT_EQ(m.EndTimeText, "00:00:02");
    EXPECT_EQ(m.VideoSizeText, "320x240");
    // FFmpeg names this format by a list of short names, so "mp4" is searched for and not
    // compared.
    EXPECT_NE(m.FormatName.find("mp4"), std::string::npos) << m.FormatName;
    EXPECT_FALSE(m.FileSizeText.empty());
    EXPECT_EQ(m.InfoText, probe.InfoText());
    ASSERT_NE(item.Thumbnail(), nullptr);
    EXPECT_EQ(item.Thumbnail()->Width(), 320);
    EXPECT_EQ(item.Thumbnail()->Height(), 240);
    TInputOptions in = item.InputOptions();
    EXPECT_EQ(in.FileName, path);
    // Empty, so no input format is forced on the file.
    EXPECT_EQ(in.FileFormat, "");
}

TEST_F(ProbedItem, WithoutThumbnailTheSameItemAndNoPictureDecoded) {
    std::string path = test::MakeMedia(dir_.file("v.mp4"), test::VideoAudio(1.0));
    // Taking a thumbnail changes the probe itself, since it opens a decoder and reads a picture.
    // Each item therefore gets its own probe of the same file.
    TFFDecoder withProbe, withoutProbe;
    ASSERT_TRUE(withProbe.OpenMedia(path)) << withProbe.LastErrMsg();
    ASSERT_TRUE(withoutProbe.OpenMedia(path)) << withoutProbe.LastErrMsg();
    TMediaItem with, without;
    with.FillFromProbe(&withProbe);
    without.FillFromProbe(&withoutProbe, nullptr, TThumbnail::None);
    ASSERT_NE(with.Thumbnail(), nullptr);
    EXPECT_EQ(without.Thumbnail(), nullptr);
    // No decoder was opened for it.
    EXPECT_EQ(withoutProbe.VideoCodecContext(), nullptr);
    // The probe shows that the picture was never decoded, not merely left out of the item.
    EXPECT_FALSE(withoutProbe.PictureReady());
    EXPECT_EQ(without.Info().InfoText, with.Info().InfoText);
    EXPECT_EQ(without.Info().VideoSizeText, "320x240");
    EXPECT_EQ(without.Info().SourcePath, with.Info().SourcePath);
    EXPECT_EQ(without.LengthText(), with.LengthText());
    EXPECT_EQ(without.Info().FormatName, with.Info().FormatName);
    EXPECT_EQ(without.Info().FileSizeText, with.Info().FileSizeText);
}

TEST_F(ProbedItem, AudioOnlyHasNoSizeAndNoThumbnail) {
    std::string path = test::MakeMedia(dir_.file("a.mp3"), test::AudioOnly("libmp3lame", 1.0));
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(path)) << probe.LastErrMsg();
    TMediaItem item;
    item.FillFromProbe(&probe);
    EXPECT_EQ(item.Info().VideoSizeText, "");
    EXPECT_EQ(item.Thumbnail(), nullptr);
    // "ignore_me" then leaves the output size open.
    auto p = MakeProfile("MP3", "mp3");
    // There is no source size to fall back on, so the text stays empty where a video source would
    // give its own size.
    p->VideoCodecs[0]->Size = "ignore_me";
    item.ApplyProfile(p.get());
    EXPECT_EQ(item.OutputOptions().FrameSize, "");
}

TEST(MediaItem, ProgressIsAWholePercentFromZeroToAHundred) {
    struct Case {
        int64_t current, total;
        int percent;
    };
    // The result is held between 0 and 100, whatever the clock says. In the last row the current
    // value times 100 is about half of INT64_MAX, so it still fits in 64 bits and gives exactly
    // 50.
    const Case cases[] = {
        {0, 100, 0},
        {50, 100, 50},
        {57'999'999, 100'000'000, 57},  // cut, not rounded
        {1, 3, 33},
        {100, 100, 100},
        {250, 100, 100},  // a clock past the length
        {-5, 100, 0},     // before the start
        {INT64_MAX / 200, INT64_MAX / 100, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + "/" + std::to_string(c.total));
        EXPECT_EQ(ProgressPercent(c.current, c.total), c.percent);
    }
}

}  // namespace
}  // namespace zv
