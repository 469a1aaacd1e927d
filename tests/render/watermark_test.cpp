// The watermark drawer on hook bitmaps: default font, colours, position from
// the bitmap's own size, letters without a box, and nothing when disabled.

#include "render/watermark.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "runtime/bitmap.h"

namespace zv {
namespace {

// The extents start beyond any bitmap, so the first counted pixel sets all four. While count is 0
// they mean nothing, and the sums must not be divided by it.
struct Ink {
    int count = 0;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    long r = 0, g = 0, b = 0;
};

// Pixels that are no longer black, with their extent and colour sums.
Ink InkOf(TBitmap& bmp) {
    Ink ink;
    // Works for 24 and 32 bits only, because three colour bytes are read per pixel.
    int bytes = bmp.BitsPerPixel() / 8;
    for (int y = 0; y < bmp.Height(); ++y) {
        const uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < bmp.Width(); ++x) {
            const uint8_t* p = row + x * bytes;
            // A pixel counts as soon as one channel reaches 40, which leaves out the faintest
            // edges of smoothed letters. The fourth byte is not looked at, so opaque black is not
            // ink.
            if (p[0] < 40 && p[1] < 40 && p[2] < 40) continue;
            ++ink.count;
            ink.minX = std::min(ink.minX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxX = std::max(ink.maxX, x);
            ink.maxY = std::max(ink.maxY, y);
            // Blue comes first in memory, red third.
            ink.b += p[0];
            ink.g += p[1];
            ink.r += p[2];
        }
    }
    return ink;
}

std::unique_ptr<TBitmap> Black(int w, int h, TPixelBits f = TPixelBits::pf24bit) {
    auto b = std::make_unique<TBitmap>(w, h, f);
    // Clears by stride, so padding at the end of the rows is included.
    std::memset(b->Data(), 0, static_cast<size_t>(b->Stride()) * h);
    // All zero bytes would be transparent black in this layout; the alpha byte is set to make it
    // opaque.
    if (f == TPixelBits::pf32bit) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b->ScanLine(y)[x * 4 + 3] = 0xFF;
    }
    return b;
}

// The application EnsureTextRendering makes goes after the last test.
class TTextRenderingTeardown : public ::testing::Environment {
  public:
    void TearDown() override { EndTextRendering(); }
};

// Googletest takes ownership of the environment and deletes it. Initialising this global registers
// it before the tests run.
const ::testing::Environment* const g_text_teardown =
    ::testing::AddGlobalTestEnvironment(new TTextRenderingTeardown);

class Watermark : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running without text rendering.
    void SetUp() override { ASSERT_TRUE(EnsureTextRendering()); }
    // The position is in percent of the bitmap. The font fields stay as constructed, which is how
    // a test asks for the default font.
    static TWarterMarkEft Mark(const std::string& text, long double left, long double top) {
        TWarterMarkEft wm;
        wm.Enabled = true;
        wm.Text = text;
        wm.LeftPercent = left;
        wm.TopPercent = top;
        return wm;
    }
};

TEST_F(Watermark, DefaultIsBoldWhiteAtThePositionOnThisBitmap) {
    // One drawer serves both sizes, so the position has to be worked out for each bitmap it draws
    // on.
    TWatermarkDrawer drawer(Mark("Zentrava 水印", 10, 90));
    ASSERT_TRUE(drawer.Active());
    const struct { int w, h; } sizes[] = {{640, 480}, {1280, 720}};
    for (auto s : sizes) {
        auto bmp = Black(s.w, s.h);
        ASSERT_TRUE(drawer.Draw(*bmp));
        Ink ink = InkOf(*bmp);
        // 10 and 90 percent give 64, 432 on 640x480 and 128, 648 on 1280x720.
        int x = s.w / 10, y = s.h * 9 / 10;
        // Must stop the test when nothing was drawn, since the sums are divided by the count
        // below.
        ASSERT_GT(ink.count, 100) << s.w;
        // The text's box starts at the position; the letters a little inside it.
        EXPECT_GE(ink.minX, x) << s.w;
        EXPECT_LE(ink.minX, x + 6) << s.w;
        EXPECT_GE(ink.minY, y) << s.w;
        EXPECT_LE(ink.minY, y + 12) << s.w;
        // White letters.
        EXPECT_GT(ink.r / ink.count, 150);
        // Compares sums, so the tolerance grows with the count: on average the channels may differ
        // by 3 per pixel, which keeps the letters neutral.
        EXPECT_NEAR(static_cast<double>(ink.r), static_cast<double>(ink.b), ink.count * 3.0);
        EXPECT_NEAR(static_cast<double>(ink.g), static_cast<double>(ink.b), ink.count * 3.0);
        // Letters only: most of the text's extent stays black.
        int area = (ink.maxX - ink.minX + 1) * (ink.maxY - ink.minY + 1);
        // A filled box behind the text would cover nearly all of the extent, well over these 70
        // percent.
        EXPECT_LT(ink.count, area * 7 / 10);
    }
}

TEST_F(Watermark, DefaultFontIsBoldTahoma18) {
    auto a = Black(400, 100), b = Black(400, 100);
    TWatermarkDrawer byDefault(Mark("MMMMMMMM", 0, 0));
    TWarterMarkEft plain = Mark("MMMMMMMM", 0, 0);
    // Names the same face, size and colour as the default but sets no style, so weight is the one
    // intended difference.
    plain.FontName = "Tahoma";
    plain.FontSize = 18;
    plain.FontColor = 0xFFFFFF;
    TWatermarkDrawer regular(plain);
    ASSERT_TRUE(byDefault.Draw(*a));
    ASSERT_TRUE(regular.Draw(*b));
    Ink ia = InkOf(*a), ib = InkOf(*b);
    // Same size of type, more ink for bold.
    EXPECT_NEAR(ia.maxY - ia.minY, ib.maxY - ib.minY, 2);
    // Bold must have over a tenth more ink: against 1000 pixels, more than 1100.
    EXPECT_GT(ia.count, ib.count * 11 / 10);
}

TEST_F(Watermark, FontDataGivesColourSizeAndStyle) {
    TWarterMarkEft wm = Mark("Hello", 0, 0);
    wm.FontName = "DejaVu Sans";
    wm.FontSize = 36;
    wm.FontColor = 0x0000FF;  // red in the low byte
    wm.FontStyle = fsItalic;
    for (TPixelBits f : {TPixelBits::pf24bit, TPixelBits::pf32bit}) {
        auto bmp = Black(400, 200, f);
        TWatermarkDrawer drawer(wm);
        ASSERT_TRUE(drawer.Draw(*bmp));
        Ink ink = InkOf(*bmp);
        ASSERT_GT(ink.count, 100);
        // Red must outweigh green and blue together four times; the 1 keeps the bound above zero
        // when both are 0.
        EXPECT_GT(ink.r, 4 * (ink.g + ink.b + 1));
        EXPECT_GT(ink.maxY - ink.minY, 30);  // 36 points are 48 pixels of type
    }
}

TEST_F(Watermark, DisabledOrEmptyDrawsNothing) {
    TWarterMarkEft off = Mark("text", 10, 10);
    off.Enabled = false;
    TWarterMarkEft empty = Mark("", 10, 10);
    for (const TWarterMarkEft& wm : {off, empty}) {
        TWatermarkDrawer drawer(wm);
        EXPECT_FALSE(drawer.Active());
        auto bmp = Black(100, 100);
        EXPECT_FALSE(drawer.Draw(*bmp));
        EXPECT_EQ(InkOf(*bmp).count, 0);
    }
    TWatermarkDrawer drawer(Mark("x", 0, 0));
    // This mark is enabled and has text, so the refusal comes from the layout alone. InkOf is not
    // used, as it can't read one byte per pixel.
    TBitmap eight(64, 64, TPixelBits::pf8bit);
    EXPECT_FALSE(drawer.Draw(eight));
}

}  // namespace
}  // namespace zv
