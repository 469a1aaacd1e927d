// The letters of a text watermark as the output frames get them: face, pixel
// size and colour. The drawer burns them into frames; the effects editor shows
// its sample with the same font, scaled to the shown picture.
#pragma once

#include <QColor>
#include <QFont>

#include "item/effects.h"

namespace zv {

// The face at its size in the frame's pixels (points at 96 dots per inch);
// bold white Tahoma 18 when the watermark has no font.
QFont WatermarkFont(const TWarterMarkEft& watermark);
QColor WatermarkColor(const TWarterMarkEft& watermark);

}  // namespace zv
