// The TBitmap <-> QImage view and copies: every layout keeps its colours, a
// view draws on the bitmap itself.

#include "render/bitmap_image.h"

#include <QPainter>
#include <cstdlib>

#include <gtest/gtest.h>

namespace zv {
namespace {

// The 8-bit layout takes part in the round trip, but the view test expects no image for it.
const TPixelBits kLayouts[] = {TPixelBits::pf8bit, TPixelBits::pf15bit, TPixelBits::pf16bit,
                               TPixelBits::pf24bit, TPixelBits::pf32bit};

// Pure colours survive even the 8-bit layout.
QImage Quarters() {
    // Red over green on the left, blue over white on the right. The quarters differ in both
    // directions, so a flipped or mirrored copy is noticed as well as swapped channels.
    QImage img(8, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            img.setPixel(x, y,
                         x < 4 ? (y < 3 ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                               : (y < 3 ? qRgb(0, 0, 255) : qRgb(255, 255, 255)));
    return img;
}

// Allows for channels stored in 5 bits, whose steps are about 8 (255 / 31), while a swapped
// channel is off by 255. Alpha is not compared.
bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 12 && std::abs(qGreen(a) - qGreen(b)) < 12 &&
           std::abs(qBlue(a) - qBlue(b)) < 12;
}

TEST(BitmapImage, EveryLayoutRoundTripsItsColours) {
    QImage src = Quarters();
    for (TPixelBits layout : kLayouts) {
        std::unique_ptr<TBitmap> bmp = ImageToBitmap(src, layout);
        ASSERT_NE(bmp, nullptr);
        EXPECT_EQ(bmp->Width(), 8);
        EXPECT_EQ(bmp->Height(), 6);
        QImage back = BitmapToImage(*bmp);
        ASSERT_FALSE(back.isNull());
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_TRUE(Near(back.pixel(x, y), src.pixel(x, y)))
                    << static_cast<int>(layout) << " at " << x << "," << y;
    }
}

TEST(BitmapImage, TheLibraryByteOrderIsKept) {
    // BGR24 and BGRA store blue first in memory.
    std::unique_ptr<TBitmap> bgr = ImageToBitmap(Quarters(), TPixelBits::pf24bit);
    // The top left pixel is pure red, so its blue byte is 0 and its third byte 255.
    EXPECT_EQ(bgr->ScanLine(0)[0], 0);
    EXPECT_EQ(bgr->ScanLine(0)[2], 255);  // red
    std::unique_ptr<TBitmap> bgra = ImageToBitmap(Quarters(), TPixelBits::pf32bit);
    EXPECT_EQ(bgra->ScanLine(0)[2], 255);
    EXPECT_EQ(bgra->ScanLine(0)[3], 255);  // opaque
    // BGR565 keeps red in the low bits.
    std::unique_ptr<TBitmap> b16 = ImageToBitmap(Quarters(), TPixelBits::pf16bit);
    // Joins the two bytes with the low one first; 0x001F is then the low five bits all set, full
    // red.
    uint16_t px = static_cast<uint16_t>(b16->ScanLine(0)[0] | (b16->ScanLine(0)[1] << 8));
    EXPECT_EQ(px, 0x001F);
}

TEST(BitmapImage, AViewDrawsOnTheBitmapInItsColours) {
    for (TPixelBits layout : kLayouts) {
        TBitmap bmp(10, 10, layout);
        TBitmapImage view = BitmapImageView(bmp);
        if (layout == TPixelBits::pf8bit) {
            EXPECT_TRUE(view.Image.isNull());
            continue;
        }
        ASSERT_FALSE(view.Image.isNull());
        // The same address proves that painting on the image changes the bitmap.
        EXPECT_EQ(view.Image.constBits(), bmp.Data());  // no copy
        {
            // The inner block ends the painter before the bitmap is read back.
            QPainter p(&view.Image);
            // The colour goes through ViewColor because the view's channel order may differ from
            // the bitmap's; the check below reads the result in the bitmap's own order.
            p.fillRect(0, 0, 10, 10, view.ViewColor(QColor(255, 0, 0)));
        }
        EXPECT_TRUE(Near(BitmapToImage(bmp).pixel(5, 5), qRgb(255, 0, 0)))
            << static_cast<int>(layout);
    }
}

TEST(BitmapImage, EmptyInputsGiveNothing) {
    EXPECT_EQ(ImageToBitmap(QImage()), nullptr);
    TBitmap empty(0, 0, TPixelBits::pf24bit);
    EXPECT_TRUE(BitmapToImage(empty).isNull());
    EXPECT_TRUE(BitmapImageView(empty).Image.isNull());
}

}  // namespace
}  // namespace zv
