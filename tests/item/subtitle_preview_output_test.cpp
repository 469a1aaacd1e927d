// What the effects editor previews of burnt subtitles is what the converted
// file gets: the look the subtitle page draws for a time and the picture that
// zentrava-cli burns at that time carry the same text in the same place.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "item/cli_run.h"
#include "item/media_item.h"
#include "item/subtitle_page.h"
#include "probe/probe.h"
#include "runtime/main_thread.h"
#include "support/media.h"

namespace zv {
namespace {

// The box around the ink, and how much ink there is.
struct TInk {
    int left = -1, top = -1, right = -1, bottom = -1, count = 0;
    void Add(int x, int y) {
        if (count++ == 0) {
            left = right = x;
            top = bottom = y;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// Three seconds of black at 320x240 with sound: the text is all the picture shows.
test::MediaSpec BlackClip() {
    test::MediaSpec spec;
    spec.seconds = 3.0;
    spec.video = test::Video("libx264", 320, 240, 25);
    spec.video->source = "color=c=black";
    spec.audio.push_back(test::Audio("aac"));
    return spec;
}

// The ink of the first picture of a file at or after `from` seconds: luma
// above `mark`. shownAt gets that picture's time (-1 when none).
TInk BurntInk(const std::string& path, double from, int mark, double& shownAt) {
    TInk burnt;
    shownAt = -1;
    test::ForEachVideoFrame(path, [&](const AVFrame& f, double t) {
        if (shownAt >= 0 || t < from) return;
        shownAt = t;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (f.data[0][y * f.linesize[0] + x] > mark) burnt.Add(x, y);
    });
    return burnt;
}

// Over black, a look pixel is ink where its luma would pass the same mark.
TInk LookInk(const TBitmap& look, int mark) {
    TInk shown;
    for (int y = 0; y < look.Height(); ++y) {
        const uint8_t* row = look.Data() + static_cast<size_t>(y) * look.Stride();
        for (int x = 0; x < look.Width(); ++x) {
            const uint8_t* p = row + x * 4;  // B, G, R, A
            const double luma = (0.098 * p[0] + 0.504 * p[1] + 0.257 * p[2]) * p[3] / 255 + 16;
            if (luma > mark) shown.Add(x, y);
        }
    }
    return shown;
}

// The look opens on the page's worker and comes through the main-thread queue.
void WaitOpened(TSubtitlePage& page) {
    for (int i = 0; i < 30000 && page.Opening(); ++i)
        if (PumpMainThread() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ExpectSameInk(const TInk& shown, const TInk& burnt, int slack) {
    EXPECT_NEAR(shown.left, burnt.left, slack);
    EXPECT_NEAR(shown.right, burnt.right, slack);
    EXPECT_NEAR(shown.top, burnt.top, slack);
    EXPECT_NEAR(shown.bottom, burnt.bottom, slack);
    EXPECT_NEAR(shown.count, burnt.count, burnt.count / 10);
}

class SubtitlePreviewOutput : public CliTest {
  protected:
    // Converts with zentrava-cli's args into outDir_ and reads the ink of the
    // one output's first picture at or after `from` (call under
    // ASSERT_NO_FATAL_FAILURE).
    void Burn(const std::vector<std::string>& args, double from, int mark, TInk& burnt,
              double& shownAt) {
        const CliRun run = Cli(args, true);
        ASSERT_EQ(run.status, 0) << run.out;
        const auto outputs = FilesIn(outDir_);
        ASSERT_EQ(outputs.size(), 1u);
        burnt = BurntInk(outputs[0], from, mark, shownAt);
        ASSERT_GE(shownAt, from);
        ASSERT_GT(burnt.count, 100);
    }
};

TEST_F(SubtitlePreviewOutput, TheLookIsTheBurntPicturesText) {
    const std::string src = test::MakeMedia(dir_.file("black.mkv"), BlackClip());
    const std::string srt = test::MakeTextFile(
        dir_.file("a.srt"), "1\n00:00:00,500 --> 00:00:02,500\n你好，世界 Subtitles\n");

    TInk burnt;
    double shownAt = -1;
    ASSERT_NO_FATAL_FAILURE(Burn({"convert", "--profile", "zv.common.mp4_h264", "--size", "320x240",
                                  "--subtitles", srt, "-o", outDir_, src},
                                 1.0, 120, burnt, shownAt));

    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(src)) << probe.LastErrMsg();
    TMediaItem item;
    item.FillFromProbe(&probe, nullptr, TThumbnail::None);
    TSubtitlePage page(&item);
    page.Load();
    ASSERT_TRUE(page.ChooseFile(srt)) << page.Message();
    WaitOpened(page);
    page.ShowTime(static_cast<int64_t>(shownAt * 1e6), true);
    ASSERT_NE(page.Look(), nullptr) << page.Message();
    const TBitmap& look = *page.Look()->Picture();
    ASSERT_EQ(look.Width(), 320);
    ASSERT_EQ(look.Height(), 240);
    ExpectSameInk(LookInk(look, 120), burnt, 2);
}

TEST_F(SubtitlePreviewOutput, ThePictureTracksLookIsTheBurntPictures) {
    test::MediaSpec spec = BlackClip();
    test::SubtitleSpec pictures;  // VobSub bitmaps on the source's canvas
    spec.subtitles = {pictures};
    const std::string src = test::MakeMedia(dir_.file("black.mkv"), spec);
    // Shown at 1.4 s (the second event: 1.2 s to 1.7 s) on a larger output.
    TInk burnt;
    double shownAt = -1;
    ASSERT_NO_FATAL_FAILURE(Burn({"convert", "--profile", "zv.common.mp4_h264", "--size", "640x480",
                                  "--burn-track", "1", "-o", outDir_, src},
                                 1.4, 60, burnt, shownAt));

    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(src)) << probe.LastErrMsg();
    TMediaItem item;
    item.FillFromProbe(&probe, nullptr, TThumbnail::None);
    ASSERT_TRUE(item.SetFrameSize("640x480")) << item.LastError();
    TSubtitlePage page(&item);
    page.Load();
    page.ChooseTrack(1);
    WaitOpened(page);
    page.ShowTime(static_cast<int64_t>(shownAt * 1e6), true);
    ASSERT_NE(page.Look(), nullptr) << page.Message();
    const TBitmap& look = *page.Look()->Picture();
    ASSERT_EQ(look.Width(), 640);
    ExpectSameInk(LookInk(look, 60), burnt, 3);
}

}  // namespace
}  // namespace zv
