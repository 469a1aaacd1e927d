/*
 * Draws a selected range over a jump slider, mapping bar values to pixels the way the style places
 * the handle.
 */
#include "app/selection_slider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace zv {

void TSelectionSlider::SetSelection(int start, int end) {
    if (start == selStart_ && end == selEnd_) return;
    selStart_ = start;
    selEnd_ = end;
    update();
}

void TSelectionSlider::paintEvent(QPaintEvent* event) {
    TJumpSlider::paintEvent(event);
    // An empty range of values would leave nothing to map onto.
    if (selEnd_ <= selStart_ || maximum() <= minimum()) return;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The handle's centre travels only this far. With a groove of 110 from 0 and a handle of 10,
    // span is 100 and offset 5; in a 0 to 1000 bar, 250 lands on 30.
    const int span = groove.width() - handle.width();
    const int offset = groove.left() + handle.width() / 2;
    const int x0 = offset + QStyle::sliderPositionFromValue(minimum(), maximum(), selStart_, span);
    const int x1 = offset + QStyle::sliderPositionFromValue(minimum(), maximum(), selEnd_, span);
    QPainter p(this);
    const QColor c(0x2f, 0x6f, 0xc0);
    const int y = groove.center().y();
    p.fillRect(QRect(x0, y - 2, x1 - x0 + 1, 4), c);
    p.fillRect(QRect(x0, y - 6, 1, 12), c);
    p.fillRect(QRect(x1, y - 6, 1, 12), c);
}

}  // namespace zv
