// Draws an item's text watermark on the frames of the video output hook, for
// the conversion list and the CLI. This header is free of Qt, so that the
// code using it stays so.
#pragma once

#include <memory>

#include "item/batch.h"
#include "item/effects.h"

namespace zv {

class TBitmap;

// Text drawing needs a GUI application object. Creates one on the calling
// (main) thread when none exists, always on the offscreen platform: a
// conversion never needs a display. Returns false when that fails.
bool EnsureTextRendering();
// Destroys the application object EnsureTextRendering made, if it made one.
// Main thread, once no drawer is left.
void EndTextRendering();

class TWatermarkDrawer : public IWatermarkDrawer {
  public:
    // The font is made here, on the calling thread; Draw may then run on any.
    explicit TWatermarkDrawer(const TWarterMarkEft& watermark);
    ~TWatermarkDrawer() override;
    TWatermarkDrawer(const TWatermarkDrawer&) = delete;
    TWatermarkDrawer& operator=(const TWatermarkDrawer&) = delete;

    // False when the watermark is not enabled or has no text: nothing to do.
    bool Active() const;
    // Draws the text, letters only, at the watermark's position on this
    // bitmap. False (bitmap untouched) when inactive or for 8-bit bitmaps.
    bool Draw(TBitmap& bitmap) const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The factory a batch uses to give each task its drawer (main thread).
TWatermarkDrawerFactory WatermarkDrawerFactory();

}  // namespace zv
