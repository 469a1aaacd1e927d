// Views of a TBitmap as a QImage, and copies both ways, for the thumbnails,
// previews, snapshots, list rows and the watermark.
#pragma once

#include <QColor>
#include <QImage>
#include <memory>

#include "runtime/bitmap.h"

namespace zv {

// A QImage over the bitmap's own pixels (no copy): drawing on it draws on the
// bitmap. Valid while the bitmap lives. The 15- and 16-bit layouts keep blue
// in the high bits where Qt keeps red: such a view has RedBlueSwapped set and
// its colours must go through ViewColor. The 8-bit layout has no Qt
// counterpart: its view is null.
struct TBitmapImage {
    QImage Image;
    bool RedBlueSwapped = false;
    QColor ViewColor(const QColor& c) const {
        return RedBlueSwapped ? QColor(c.blue(), c.green(), c.red(), c.alpha()) : c;
    }
};
TBitmapImage BitmapImageView(TBitmap& bitmap);

// A copy of the bitmap as an independent 32-bit image in true colours, any
// layout; null for an empty bitmap.
QImage BitmapToImage(const TBitmap& bitmap);
// A copy of the image as a bitmap of that layout; null for a null image.
std::unique_ptr<TBitmap> ImageToBitmap(const QImage& image,
                                       TPixelBits format = TPixelBits::pf24bit);

}  // namespace zv
