/*
 * Paints the crop frame and its handles from the box's current geometry and hands mouse events to
 * optional callbacks; it changes nothing itself.
 */
#include "app/crop_box_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "item/crop_box.h"

namespace zv {

namespace {

// The crop box's frame: colour value 16761215 (0xFFC17F, red in the low byte).
const QColor kBoxColor(0x7F, 0xC1, 0xFF);

}  // namespace

TCropBoxView::TCropBoxView(QWidget* parent, const TCropBox& box) : QWidget(parent), box_(box) {
    // Without tracking, moves arrive only while a button is held.
    setMouseTracking(true);
}

void TCropBoxView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(kBoxColor, 1));
    p.setBrush(Qt::NoBrush);
    TCropRect f = box_.Frame();
    // A one-pixel pen draws one pixel beyond the given size, hence the minus 1.
    if (f.Width > 0 && f.Height > 0) p.drawRect(f.Left, f.Top, f.Width - 1, f.Height - 1);
    for (TCropHandle h : TCropBox::kHandles) {
        TCropRect r = box_.HandleRect(h);
        p.fillRect(r.Left, r.Top, r.Width, r.Height, kBoxColor);
    }
}

void TCropBoxView::mousePressEvent(QMouseEvent* e) {
    if (OnPress) OnPress(e);
}

void TCropBoxView::mouseMoveEvent(QMouseEvent* e) {
    if (OnMove) OnMove(e);
}

void TCropBoxView::mouseReleaseEvent(QMouseEvent* e) {
    if (OnRelease) OnRelease(e);
}

}  // namespace zv
