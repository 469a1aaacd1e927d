// Draws an item's text watermark on the frames of the video output hook. Used
// by the conversion list of the application and by the CLI; this header is
// free of Qt so that the CLI stays so.
#pragma once

#include <memory>

#include "item/effects.h"

namespace zv {

class TBitmap;

// Text drawing needs a GUI application object. Creates one on the calling
// (main) thread when none exists, on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise. Returns false when that fails.
bool EnsureTextRendering();

class TWatermarkDrawer {
  public:
    // The font is made here, on the calling thread; Draw may then run on any.
    explicit TWatermarkDrawer(const TWarterMarkEft& watermark);
    ~TWatermarkDrawer();
    TWatermarkDrawer(const TWatermarkDrawer&) = delete;
    TWatermarkDrawer& operator=(const TWatermarkDrawer&) = delete;

    // False when the watermark is not enabled or has no text: nothing to do.
    bool Active() const;
    // Draws the text, letters only, at the watermark's position on this
    // bitmap. False (bitmap untouched) when inactive or for 8-bit bitmaps.
    bool Draw(TBitmap& bitmap) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv
