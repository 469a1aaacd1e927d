// Items of phone videos: the size an item shows and hands to the output
// shaping is the upright picture's, its thumbnail is upright and small, and
// idle items hold no decoder threads.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/cli_run.h"
#include "item/media_item.h"
#include "item/profile_fit.h"
#include "probe/probe.h"
#include "support/media.h"

namespace zv {
namespace {

class UprightItem : public ::testing::Test {
  protected:
    void SetUp() override { test::LoadLibraries(); }
    test::TempDir dir_;
};

// A field of /proc/self/status as its number ("Threads").
long StatusField(const std::string& name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
    return -1;
}

// Blue, the stored top left quarter red; stored 320x176 with 4:3 pixels.
test::MediaSpec MarkedClip() {
    test::MediaSpec spec;
    spec.seconds = 0.4;
    spec.video = test::Video("libx264", 320, 176, 25, "yuv420p");
    spec.video->source = "color=c=blue";
    spec.video->filters = "drawbox=x=0:y=0:w=iw/4:h=ih/4:color=red:t=fill";
    spec.video->sarNum = 4;
    spec.video->sarDen = 3;
    return spec;
}

bool IsRed(const TBitmap& bmp, int x, int y) {
    const uint8_t* p = bmp.Data() + static_cast<size_t>(y) * bmp.Stride() + x * 3;
    return p[2] > 150 && p[0] < 100;
}

TEST_F(UprightItem, PortraitClipShowsAndShapesTheUprightPicture) {
    const std::string stored = test::MakeMedia(dir_.file("stored.mp4"), MarkedClip());
    const std::string path = test::CopyWithDisplayMatrix(stored, dir_.file("portrait.mp4"), 90);
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(path)) << probe.LastErrMsg();
    TMediaItem item;
    item.OutputDir = dir_.path();
    item.FillFromProbe(&probe);

    EXPECT_EQ(item.Info().VideoSizeText, "176x320") << item.Info().InfoText;
    ASSERT_NE(item.Thumbnail(), nullptr);
    EXPECT_EQ(item.Thumbnail()->Width(), 176);
    EXPECT_EQ(item.Thumbnail()->Height(), 320);
    // Turned clockwise: the stored top left corner is seen at the top right.
    EXPECT_TRUE(IsRed(*item.Thumbnail(), 176 - 20, 40));
    EXPECT_FALSE(IsRed(*item.Thumbnail(), 20, 40));

    // The shaping sees the upright size, and the pixels' shape turned with it.
    TSourceFacts f = ReadSourceFacts(&probe, item.Info().VideoSizeText);
    EXPECT_EQ(f.Width, 176);
    EXPECT_EQ(f.Height, 320);
    EXPECT_EQ(f.SarNum, 3);
    EXPECT_EQ(f.SarDen, 4);

    // Crop percentages are of the picture as the user sees it.
    ASSERT_TRUE(item.SetCrop(25, 10, 0, 0)) << item.LastError();
    TOutputOptions o = item.OutputOptions();
    EXPECT_EQ(o.CropLeft, 44);
    EXPECT_EQ(o.CropTop, 32);
}

TEST_F(UprightItem, ThumbnailIsFittedIntoTheBox) {
    test::MediaSpec spec = test::VideoAudio(0.4);
    spec.video = test::Video("libx264", 1280, 720, 25);
    const std::string path = test::MakeMedia(dir_.file("hd.mp4"), spec);
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(path)) << probe.LastErrMsg();
    TMediaItem item;
    item.FillFromProbe(&probe);
    EXPECT_EQ(item.Info().VideoSizeText, "1280x720");
    ASSERT_NE(item.Thumbnail(), nullptr);
    EXPECT_EQ(item.Thumbnail()->Width(), kThumbnailBox);
    EXPECT_EQ(item.Thumbnail()->Height(), kThumbnailBox * 9 / 16);
}

TEST_F(UprightItem, IdleItemsHoldNoDecoderThreads) {
    test::MediaSpec spec = test::VideoAudio(0.4);
    spec.video = test::Video("libx264", 1280, 720, 25);
    const std::string path = test::MakeMedia(dir_.file("hd.mp4"), spec);
    const long before = StatusField("Threads");
    ASSERT_GT(before, 0);

    // As the list's loader fills its rows: a probe each, kept with its item.
    constexpr int kItems = 8;
    std::vector<std::unique_ptr<TFFDecoder>> probes;
    std::vector<std::unique_ptr<TMediaItem>> items;
    for (int i = 0; i < kItems; ++i) {
        probes.push_back(std::make_unique<TFFDecoder>());
        ASSERT_TRUE(probes.back()->OpenMedia(path)) << probes.back()->LastErrMsg();
        items.push_back(std::make_unique<TMediaItem>());
        std::vector<std::string> log;
        items.back()->FillFromProbe(probes.back().get(), &log);
        EXPECT_TRUE(log.empty()) << log.front();
        ASSERT_NE(items.back()->Thumbnail(), nullptr);
    }
    // A decoder kept open holds a pool of threads per item; none is left.
    EXPECT_LE(StatusField("Threads"), before);
    for (int i = 0; i < kItems; ++i) {
        EXPECT_EQ(probes[i]->VideoCodecContext(), nullptr);
        EXPECT_EQ(probes[i]->PictureBufferSize(), 0);
        // What the item reads of its source later still comes from the probe.
        EXPECT_GT(items[i]->SourceDuration(), 0);
        EXPECT_EQ(items[i]->InputOptions().FileName, path);
    }
    for (auto& item : items) item.reset();
}

TEST_F(UprightItem, InfoCommandShowsThePortraitPictureUpright) {
    const std::string stored = test::MakeMedia(dir_.file("stored.mp4"), MarkedClip());
    const std::string path = test::CopyWithDisplayMatrix(stored, dir_.file("portrait.mp4"), 90);
    const std::string png = dir_.file("thumb.png");
    CliRun r = Cli({"info", path, "--thumbnail", png}, true);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(", 176x320 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  Display: turned 90 degrees clockwise (stored as 320x176)\n"),
              std::string::npos)
        << r.out;
    TFFDecoder file;
    ASSERT_TRUE(file.OpenMedia(png)) << file.LastErrMsg();
    ASSERT_TRUE(file.DecodeNextPicture(-1)) << file.LastErrMsg();
    std::unique_ptr<TBitmap> bmp;
    ASSERT_TRUE(file.PictureToBitmap(bmp)) << file.LastErrMsg();
    ASSERT_EQ(bmp->Width(), 176);
    ASSERT_EQ(bmp->Height(), 320);
    EXPECT_TRUE(IsRed(*bmp, 176 - 20, 40));
    EXPECT_FALSE(IsRed(*bmp, 20, 40));
}

}  // namespace
}  // namespace zv
