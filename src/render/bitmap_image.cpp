/*
 * Moves pixels between TBitmap's padded rows and Qt images, built around one wrapper that maps a
 * layout to its QImage format. Both copying directions use that wrapper and go through 32-bit
 * pixels, so a red-blue swap happens at full depth. The 8-bit layout, which the wrapper refuses,
 * is converted pixel by pixel with two small helpers.
 */
#include "render/bitmap_image.h"

#include <cstring>

namespace zv {

namespace {

// Library BGR8: (msb) 2 bits blue, 3 green, 3 red (lsb).
QRgb FromBgr8(uint8_t p) {
    // Stretches the fields to 0..255: 0x0A holds red 2, green 1, blue 0 and becomes 72, 36, 0.
    int r = p & 7, g = (p >> 3) & 7, b = (p >> 6) & 3;
    return qRgb(r * 255 / 7, g * 255 / 7, b * 255 / 3);
}

uint8_t ToBgr8(QRgb c) {
    // The division rounds down, so only 255 reaches the top level: red 254 gives 1778 / 255 = 6,
    // not 7.
    return static_cast<uint8_t>((qRed(c) * 7 / 255) | ((qGreen(c) * 7 / 255) << 3) |
                                ((qBlue(c) * 3 / 255) << 6));
}

}  // namespace

TBitmapImage BitmapImageView(TBitmap& bitmap) {
    TBitmapImage view;
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || !bitmap.Data()) return view;
    QImage::Format format;
    switch (bitmap.Format()) {
        case TPixelBits::pf24bit:
            format = QImage::Format_BGR888;
            break;
        case TPixelBits::pf32bit:
            format = QImage::Format_RGB32;
            break;
        case TPixelBits::pf16bit:
            format = QImage::Format_RGB16;
            view.RedBlueSwapped = true;
            break;
        case TPixelBits::pf15bit:
            format = QImage::Format_RGB555;
            view.RedBlueSwapped = true;
            break;
        default:
            return view;
    }
    // The stride has to be passed because the bitmap pads its rows; the QImage does not own these
    // pixels.
    view.Image = QImage(bitmap.Data(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), format);
    return view;
}

QImage BitmapToImage(const TBitmap& bitmap) {
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || !bitmap.Data()) return {};
    if (bitmap.Format() == TPixelBits::pf8bit) {
        QImage out(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
        for (int y = 0; y < bitmap.Height(); ++y) {
            const uint8_t* row = bitmap.Data() + static_cast<size_t>(y) * bitmap.Stride();
            auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < bitmap.Width(); ++x) dst[x] = FromBgr8(row[x]);
        }
        return out;
    }
    // The view only reads here.
    TBitmapImage view = BitmapImageView(const_cast<TBitmap&>(bitmap));
    QImage out = view.Image.convertToFormat(QImage::Format_RGB32);
    // A pf16bit pixel 0xF800 is pure blue, but Qt has read it as pure red; the swap puts it right.
    return view.RedBlueSwapped ? std::move(out).rgbSwapped() : out;
}

std::unique_ptr<TBitmap> ImageToBitmap(const QImage& image, TPixelBits format) {
    if (image.isNull()) return nullptr;
    auto bitmap = std::make_unique<TBitmap>(image.width(), image.height(), format);
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (format == TPixelBits::pf8bit) {
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            uint8_t* dst = bitmap->ScanLine(y);
            for (int x = 0; x < rgb.width(); ++x) dst[x] = ToBgr8(src[x]);
        }
        return bitmap;
    }
    TBitmapImage view = BitmapImageView(*bitmap);
    // Swapped while still 32-bit, so that Qt's packing, which puts red in the high bits, stores
    // blue there.
    QImage converted = (view.RedBlueSwapped ? std::move(rgb).rgbSwapped() : std::move(rgb))
                           .convertToFormat(view.Image.format());
    // Leaves out the padding: 5 pixels at 24 bits copy 15 bytes of a 16-byte row.
    const size_t rowBytes =
        static_cast<size_t>(bitmap->Width()) * static_cast<size_t>(TBitmap::BitsOf(format) / 8);
    for (int y = 0; y < bitmap->Height(); ++y)
        std::memcpy(bitmap->ScanLine(y), converted.constScanLine(y), rowBytes);
    // An image already in RGB32 passes through the conversion unchanged, and Qt ignores its fourth
    // byte, which may hold anything.
    if (format == TPixelBits::pf32bit) {
        // Opaque, as the frames the bridge makes.
        for (int y = 0; y < bitmap->Height(); ++y)
            for (int x = 0; x < bitmap->Width(); ++x) bitmap->ScanLine(y)[x * 4 + 3] = 0xFF;
    }
    return bitmap;
}

}  // namespace zv
