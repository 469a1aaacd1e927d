// The watermark's font choice: Qt's font dialog embedded with the colour the
// watermark also needs.
#pragma once

#include <optional>

#include "item/effect_editor.h"

class QWidget;

namespace zv {

// Asks for a font and colour, starting from start (the output's own letters
// when there is none); false when the user cancelled.
bool ChooseWatermarkFont(QWidget* parent, const std::optional<TWmFont>& start, TWmFont& chosen);

}  // namespace zv
