// The effects editor's time bar: a jump slider with the clip marks'
// selection drawn along its groove.
#pragma once

#include "player/ui/jump_slider.h"

namespace zv {

class TSelectionSlider : public TJumpSlider {
  public:
    using TJumpSlider::TJumpSlider;
    // The selection in bar values; none when end is not after start.
    void SetSelection(int start, int end);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int selStart_ = 0, selEnd_ = 0;
};

}  // namespace zv
