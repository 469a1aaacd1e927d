/*
 * Checks how TBitmap lays out its rows and how TFrameBitmapBridge carries a picture from a frame
 * to a bitmap and back. FrameToBitmap makes a current picture, either the caller's own memory or a
 * converted copy, describes it in Info and, unless told otherwise, fills a bitmap from it. Drawing
 * on the bitmap reaches a frame through CopyBitmapToPicture, called before BitmapToFrame. The
 * tests compare pointers to tell a borrowed picture from a converted one, and pixels to tell
 * whether colour, row padding and right edges survive. Bridge tests share a fixture that loads the
 * media libraries first.
 */
#include "runtime/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "support/media.h"

namespace zv {
namespace {

using test::FramePtr;

// The format and size must be set before av_frame_get_buffer, which works out the planes from
// them. An alignment of 0 lets the library choose, so linesize may exceed the row's own bytes and
// callers step rows by linesize. When the buffer cannot be had the result is null, which a caller
// can assert on.
FramePtr NewFrame(AVPixelFormat fmt, int w, int h) {
    FramePtr f(ff::av_frame_alloc());
    f->format = fmt;
    f->width = w;
    f->height = h;
    if (ff::av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    return f;
}

// Mean absolute difference per sample of one plane. The size is the plane's, not the picture's:
// for YUV 4:2:0 the chroma planes 1 and 2 take w / 2 and h / 2. Each side steps by its own
// linesize, so differing row padding does not count.
double PlaneMae(const AVFrame* a, const AVFrame* b, int plane, int w, int h) {
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* ra = a->data[plane] + y * a->linesize[plane];
        const uint8_t* rb = b->data[plane] + y * b->linesize[plane];
        for (int x = 0; x < w; ++x) sum += std::abs(int(ra[x]) - int(rb[x]));
    }
    return sum / (double(w) * h);
}

// A packed picture of one colour with rows of exactly `stride` bytes.
struct Packed {
    // Owns the pixels that data[0] points to, so the object must outlive every use of that
    // pointer, including by a bridge that took the picture without converting it.
    std::vector<uint8_t> bytes;
    const uint8_t* data[4] = {};
    int linesize[4] = {};
    // The stride must be at least w * bpp and pixel must hold bpp bytes. Bytes past the last pixel
    // of a row stay 0.
    Packed(int w, int h, int stride, int bpp, const std::vector<uint8_t>& pixel) {
        bytes.assign(size_t(stride) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::memcpy(&bytes[size_t(y) * stride + size_t(x) * bpp], pixel.data(), bpp);
        // Taken after assign, which allocates the storage; an earlier pointer would not refer to
        // it.
        data[0] = bytes.data();
        linesize[0] = stride;
    }
};

// A fatal failure in SetUp keeps the test body from running, so no bridge is used without the
// libraries.
class BitmapBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_THROW(test::LoadLibraries()); }
};

TEST(BitmapTest, BitsStrideAndZeroFill) {
    struct Case {
        TPixelBits fmt;
        int width, bits, stride;
    };
    // Rows round up to a multiple of four bytes: 33 pixels of 24 bits are 99 bytes and take 100, 3
    // pixels of 15 bits are stored in 6 bytes and take 8, while 4 pixels of 24 bits fill 12
    // exactly.
    const Case cases[] = {
        {TPixelBits::pf8bit, 5, 8, 8},    {TPixelBits::pf15bit, 3, 16, 8},
        {TPixelBits::pf16bit, 2, 16, 4},  {TPixelBits::pf24bit, 33, 24, 100},
        {TPixelBits::pf24bit, 4, 24, 12}, {TPixelBits::pf32bit, 7, 32, 28},
    };
    for (const Case& c : cases) {
        TBitmap b(c.width, 3, c.fmt);
        EXPECT_EQ(b.BitsPerPixel(), c.bits);
        EXPECT_EQ(b.Stride(), c.stride) << c.width;
        // Row 2 lies two strides after the start, so rows run from the top down in one block. The
        // loop below relies on this to cover all three rows, padding included.
        EXPECT_EQ(b.ScanLine(2) - b.Data(), 2 * c.stride);
        for (int i = 0; i < 3 * c.stride; ++i) ASSERT_EQ(b.Data()[i], 0);
    }
}

TEST_F(BitmapBridgeTest, BitsTable) {
    struct Case {
        // The depth asked for and the depth reported differ for 15, which is stored in 16 bits,
        // and for unsupported values such as 0, 12 and 64, which fall back to 24.
        int requested, stored;
        AVPixelFormat pix;
        TPixelBits bmp;
    };
    const Case cases[] = {
        {8, 8, AV_PIX_FMT_BGR8, TPixelBits::pf8bit},
        {15, 16, AV_PIX_FMT_BGR555LE, TPixelBits::pf15bit},
        {16, 16, AV_PIX_FMT_BGR565LE, TPixelBits::pf16bit},
        {24, 24, AV_PIX_FMT_BGR24, TPixelBits::pf24bit},
        {32, 32, AV_PIX_FMT_BGRA, TPixelBits::pf32bit},
        {0, 24, AV_PIX_FMT_BGR24, TPixelBits::pf24bit},
        {12, 24, AV_PIX_FMT_BGR24, TPixelBits::pf24bit},
        {64, 24, AV_PIX_FMT_BGR24, TPixelBits::pf24bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        TFrameBitmapBridge fresh(c.requested);
        // Starts at another depth, so that Reset has to replace the format, the pixel layout and
        // the depth together, with the same result as the constructor.
        TFrameBitmapBridge reset(32);
        reset.Reset(c.requested);
        for (TFrameBitmapBridge* b : {&fresh, &reset}) {
            EXPECT_EQ(b->Bits(), c.stored);
            EXPECT_EQ(b->PixelFormat(), c.pix);
            EXPECT_EQ(b->BitmapFormat(), c.bmp);
        }
    }
}

TEST_F(BitmapBridgeTest, DecodedYuv420RoundTrip) {
    test::TempDir dir;
    test::MediaSpec spec = test::VideoAudio(0.4, "libx264", "");
    // A low crf keeps the clip close to its source, so its frames hold real detail and differ from
    // one another.
    spec.video->options["crf"] = "10";
    std::string file = test::MakeMedia(dir.file("v.mp4"), spec);
    FramePtr src = test::DecodeVideoFrame(file, 3);
    ASSERT_EQ(src->format, AV_PIX_FMT_YUV420P);
    const int w = src->width, h = src->height;

    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        TFrameBitmapBridge bridge(bits);
        ASSERT_TRUE(bridge.FrameToBitmap(src->data, src->linesize, AV_PIX_FMT_YUV420P, w, h));
        TBitmap* bmp = bridge.GetBitmap();
        ASSERT_NE(bmp, nullptr);
        EXPECT_EQ(bmp->Width(), w);
        EXPECT_EQ(bmp->Height(), h);
        EXPECT_EQ(bmp->BitsPerPixel(), bits);
        // The converted picture is ours, not the decoder's, and the bitmap holds it.
        EXPECT_NE(bridge.PictureData()[0], src->data[0]);
        const TBitmapInfo& info = bridge.Info();
        EXPECT_EQ(info.type, 0);
        EXPECT_EQ(info.width, w);
        EXPECT_EQ(info.height, h);
        EXPECT_EQ(info.planes, 1);
        EXPECT_EQ(info.bitsPixel, bits);
        // Picture rows carry no padding, unlike bitmap rows, which may be rounded up to four
        // bytes.
        EXPECT_EQ(info.widthBytes, w * bits / 8);
        EXPECT_EQ(info.bits, bridge.PictureData()[0]);
        // Compared row by row because the two strides may differ; padding bytes are left out.
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(
                0, std::memcmp(bmp->ScanLine(y), info.bits + y * info.widthBytes, info.widthBytes));
        if (bits == 32) {
            // The source has no alpha, so the conversion must fill the fourth byte as opaque. The
            // middle row stands for the rest.
            for (int x = 0; x < w; ++x) ASSERT_EQ(bmp->ScanLine(h / 2)[x * 4 + 3], 255);
        }

        FramePtr back = NewFrame(AV_PIX_FMT_YUV420P, w, h);
        ASSERT_TRUE(back);
        // No CopyBitmapToPicture is needed here, as the bitmap was not drawn on.
        ASSERT_TRUE(bridge.BitmapToFrame(back->data, back->linesize, AV_PIX_FMT_YUV420P, w, h));
        EXPECT_LT(PlaneMae(src.get(), back.get(), 0, w, h), 2.0);
        EXPECT_LT(PlaneMae(src.get(), back.get(), 1, w / 2, h / 2), 2.0);
        EXPECT_LT(PlaneMae(src.get(), back.get(), 2, w / 2, h / 2), 2.0);

        // Another frame of the clip is far off: the comparison does tell frames apart.
        FramePtr other = test::DecodeVideoFrame(file, 9);
        EXPECT_GT(PlaneMae(other.get(), back.get(), 0, w, h), 2.0);
    }
}

TEST_F(BitmapBridgeTest, DrawingOnTheBitmapReachesTheFrame) {
    test::TempDir dir;
    test::MediaSpec spec = test::VideoAudio(0.2, "libx264", "");
    spec.video->width = 64;
    spec.video->height = 48;
    FramePtr src = test::DecodeVideoFrame(test::MakeMedia(dir.file("v.mp4"), spec));
    TFrameBitmapBridge bridge(24);
    ASSERT_TRUE(bridge.FrameToBitmap(src->data, src->linesize, AV_PIX_FMT_YUV420P, 64, 48));
    TBitmap* bmp = bridge.GetBitmap();
    for (int y = 0; y < 48; ++y) std::memset(bmp->ScanLine(y), 255, 64 * 3);  // white
    // Without this step the white would stay in the bitmap, since the picture is a separate buffer
    // after a conversion from YUV.
    ASSERT_TRUE(bridge.CopyBitmapToPicture());
    FramePtr back = NewFrame(AV_PIX_FMT_YUV420P, 64, 48);
    ASSERT_TRUE(bridge.BitmapToFrame(back->data, back->linesize, AV_PIX_FMT_YUV420P, 64, 48));
    // White in limited-range YUV has luma 235, not 255: 16 + 219.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_NEAR(back->data[0][y * back->linesize[0] + x], 235, 1);
    // Back into another size too.
    FramePtr half = NewFrame(AV_PIX_FMT_YUV420P, 32, 24);
    ASSERT_TRUE(bridge.BitmapToFrame(half->data, half->linesize, AV_PIX_FMT_YUV420P, 32, 24));
    // Samples one pixel at the centre, column 16 of row 12.
    EXPECT_NEAR(half->data[0][12 * half->linesize[0] + 16], 235, 1);
}

TEST_F(BitmapBridgeTest, PortraitPhoneWidthsConvertBothWays) {
    // Widths whose rows the scaler's packed writers overran or left short:
    // the upright pictures of phone videos among them.
    for (int w : {360, 180, 90, 362, 720, 1080}) {
        SCOPED_TRACE(w);
        const int h = 640;
        FramePtr src = NewFrame(AV_PIX_FMT_YUV420P, w, h);
        ASSERT_TRUE(src);
        // A flat grey: luma 200 and neutral chroma 128. The chroma planes are half as wide and
        // half as high, which is exact because every width here is even.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? h / 2 : h); ++y)
                std::memset(src->data[p] + y * src->linesize[p], p ? 128 : 200, p ? w / 2 : w);
        for (int bits : {24, 32, 16}) {
            TFrameBitmapBridge bridge(bits);
            ASSERT_TRUE(bridge.FrameToBitmap(src->data, src->linesize, AV_PIX_FMT_YUV420P, w, h));
            ASSERT_TRUE(bridge.CopyBitmapToPicture());
            FramePtr back = NewFrame(AV_PIX_FMT_YUV420P, w, h);
            ASSERT_TRUE(bridge.BitmapToFrame(back->data, back->linesize, AV_PIX_FMT_YUV420P, w, h));
            // Every pixel, the right edge too (a 180-pixel row lost its last 4).
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    worst =
                        std::max(worst, std::abs(back->data[0][y * back->linesize[0] + x] - 200));
            // The margin leaves room for the rounding of 16-bit colour, while a pixel never
            // written would be much further from 200.
            EXPECT_LE(worst, 4) << bits << "-bit bitmap";
        }
    }
}

TEST_F(BitmapBridgeTest, WhenTheBridgeConverts) {
    const std::vector<uint8_t> bgr = {10, 20, 30};
    struct Case {
        const char* what;
        int w, h, stride;
        bool converts;
    };
    // A picture is used in place when its format matches, both sides are even and its rows equal
    // the bitmap's: 32 * 3 = 96. Width 33 converts although its 100-byte rows match the bitmap's.
    const Case cases[] = {
        {"matching even picture", 32, 8, 96, false},
        {"odd width, rows padded like the bitmap", 33, 8,
         TBitmap::StrideFor(33, TPixelBits::pf24bit), true},
        {"odd height", 32, 7, 96, true},
        {"rows wider than the bitmap's", 32, 8, 128, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packed pic(c.w, c.h, c.stride, 3, bgr);
        TFrameBitmapBridge bridge(24);
        ASSERT_TRUE(bridge.FrameToBitmap(pic.data, pic.linesize, AV_PIX_FMT_BGR24, c.w, c.h));
        EXPECT_EQ(bridge.PictureData()[0] != pic.data[0], c.converts);
        // A converted picture has tight rows, so width 33 gives 99 bytes even though the source
        // had 100. A borrowed one keeps the caller's stride.
        EXPECT_EQ(bridge.PictureLinesize()[0], c.converts ? c.w * 3 : c.stride);
        TBitmap* bmp = bridge.GetBitmap();
        ASSERT_NE(bmp, nullptr);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(0, std::memcmp(bmp->ScanLine(y) + x * 3, bgr.data(), 3)) << x << "," << y;
    }
    // A different source format always converts.
    Packed bgra(32, 8, 128, 4, {10, 20, 30, 255});
    TFrameBitmapBridge bridge(24);
    ASSERT_TRUE(bridge.FrameToBitmap(bgra.data, bgra.linesize, AV_PIX_FMT_BGRA, 32, 8));
    EXPECT_NE(bridge.PictureData()[0], bgra.data[0]);
    // The last pixel of the last row, where a short row or a wrong stride would show.
    EXPECT_EQ(0, std::memcmp(bridge.GetBitmap()->ScanLine(7) + 31 * 3, bgr.data(), 3));
}

TEST_F(BitmapBridgeTest, LowDepthPixels) {
    // Pure colours survive any dithering, so each layout's bit order shows exactly.
    struct Case {
        int bits;
        std::vector<uint8_t> bgr;
        uint32_t expected;
    };
    // Red sits in the low bits and blue in the high ones. With 8 bits the split is 3 red, 3 green
    // and 2 blue, giving 0x07, 0x38 and 0xC0; with 16 bits green has six bits, hence 0x07E0
    // against 0x03E0 for 15.
    const Case cases[] = {
        {8, {0, 0, 255}, 0x07},     {8, {0, 255, 0}, 0x38},    {8, {255, 0, 0}, 0xC0},
        {8, {255, 255, 255}, 0xFF}, {15, {0, 0, 255}, 0x001F}, {15, {0, 255, 0}, 0x03E0},
        {15, {255, 0, 0}, 0x7C00},  {16, {0, 0, 255}, 0x001F}, {16, {0, 255, 0}, 0x07E0},
        {16, {255, 0, 0}, 0xF800},  {16, {0, 0, 0}, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bits << " bits, expected 0x" << std::hex << c.expected);
        const int w = 6, h = 4;
        Packed pic(w, h, w * 3, 3, c.bgr);
        TFrameBitmapBridge bridge(c.bits);
        ASSERT_TRUE(bridge.FrameToBitmap(pic.data, pic.linesize, AV_PIX_FMT_BGR24, w, h));
        TBitmap* bmp = bridge.GetBitmap();
        ASSERT_NE(bmp, nullptr);
        // Both 15 and 16 bits take two bytes a pixel, so 15 is reported as 16 below.
        const int bytes = c.bits == 8 ? 1 : 2;
        EXPECT_EQ(bmp->BitsPerPixel(), bytes * 8);
        EXPECT_EQ(bridge.Info().bitsPixel, bytes * 8);
        EXPECT_EQ(bmp->Stride(), TBitmap::StrideFor(w, bmp->Format()));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = bmp->ScanLine(y) + x * bytes;
                // Two-byte pixels are little-endian: 0x7C00 is stored as 0x00, 0x7C.
                uint32_t v = bytes == 1 ? p[0] : uint32_t(p[0] | (p[1] << 8));
                ASSERT_EQ(v, c.expected) << x << "," << y;
            }
        // And back to the colour it came from.
        std::vector<uint8_t> out(size_t(w) * h * 3);
        uint8_t* dst[4] = {out.data()};
        int dstLs[4] = {w * 3};
        ASSERT_TRUE(bridge.BitmapToFrame(dst, dstLs, AV_PIX_FMT_BGR24, w, h));
        // Checks one inner pixel, column 3 of row 2, which starts at byte (2 * 6 + 3) * 3 = 45.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[size_t(2 * w + 3) * 3 + i], c.bgr[i], 8);
    }
}

TEST_F(BitmapBridgeTest, ResetAndWithoutBitmap) {
    Packed pic(16, 4, 48, 3, {1, 2, 3});
    TFrameBitmapBridge bridge(24);
    // Without a bitmap only the picture and its description are made.
    ASSERT_TRUE(bridge.FrameToBitmap(pic.data, pic.linesize, AV_PIX_FMT_BGR24, 16, 4, true));
    EXPECT_EQ(bridge.GetBitmap(), nullptr);
    EXPECT_EQ(bridge.Info().width, 16);
    // An even picture with 48-byte rows is borrowed, so Info points straight into the caller's
    // memory.
    EXPECT_EQ(bridge.Info().bits, pic.data[0]);
    EXPECT_FALSE(bridge.CopyBitmapToPicture());

    ASSERT_TRUE(bridge.FrameToBitmap(pic.data, pic.linesize, AV_PIX_FMT_BGR24, 16, 4));
    ASSERT_NE(bridge.GetBitmap(), nullptr);
    // A bitmap left from a larger picture is not copied over a smaller one.
    Packed small(8, 2, 24, 3, {1, 2, 3});
    ASSERT_TRUE(bridge.FrameToBitmap(small.data, small.linesize, AV_PIX_FMT_BGR24, 8, 2, true));
    // The bitmap is still 16x4, or 192 bytes, while the current picture has 48; a copy would run
    // past its end.
    EXPECT_FALSE(bridge.CopyBitmapToPicture());

    // Changing the depth drops the bitmap, the picture and its description, as all of them belong
    // to the old layout.
    bridge.Reset(32);
    EXPECT_EQ(bridge.Bits(), 32);
    EXPECT_EQ(bridge.GetBitmap(), nullptr);
    EXPECT_EQ(bridge.PictureData()[0], nullptr);
    EXPECT_EQ(bridge.Info().bits, nullptr);
    EXPECT_EQ(bridge.Info().width, 0);
    uint8_t out[64 * 4];
    uint8_t* dst[4] = {out};
    int ls[4] = {64};
    // After Reset there is no picture to convert from, so the call reports failure. The target
    // itself is large enough: 16 pixels * 4 bytes = 64 a row, for 4 rows.
    EXPECT_FALSE(bridge.BitmapToFrame(dst, ls, AV_PIX_FMT_BGRA, 16, 4));
    // Formats the scaler cannot take are refused, not fatal.
    ASSERT_TRUE(bridge.FrameToBitmap(pic.data, pic.linesize, AV_PIX_FMT_BGR24, 16, 4));
    // The good conversion just before gives the bridge a picture, so the target format alone
    // causes these refusals.
    EXPECT_FALSE(bridge.BitmapToFrame(dst, ls, AV_PIX_FMT_NONE, 16, 4));
    EXPECT_FALSE(bridge.BitmapToFrame(dst, ls, AV_PIX_FMT_VAAPI, 16, 4));
    // A failed conversion leaves no current picture behind.
    EXPECT_FALSE(bridge.FrameToBitmap(pic.data, pic.linesize, AV_PIX_FMT_NONE, 16, 4));
    // The earlier success had set this pointer; null shows that a failure clears it instead of
    // leaving the old picture to be used as the new one.
    EXPECT_EQ(bridge.PictureData()[0], nullptr);
}

}  // namespace
}  // namespace zv
