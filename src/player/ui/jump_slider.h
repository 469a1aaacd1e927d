// A horizontal bar whose click jumps the handle to the clicked place and goes
// on as a drag, instead of moving by a page step.
#pragma once

#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

namespace zv {

class TJumpSlider : public QSlider {
  public:
    using QSlider::QSlider;

  protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && maximum() > minimum() &&
            orientation() == Qt::Horizontal) {
            QStyleOptionSlider opt;
            initStyleOption(&opt);
            const QRect handle =
                style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
            if (!handle.contains(e->position().toPoint())) {
                const QRect groove =
                    style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
                const int span = groove.width() - handle.width();
                const int x = e->position().toPoint().x() - groove.left() - handle.width() / 2;
                setValue(
                    QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, opt.upsideDown));
            }
        }
        QSlider::mousePressEvent(e);
    }
};

}  // namespace zv
