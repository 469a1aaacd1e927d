/*
 * Paints a red dotted frame in XOR mode; taking one off width and height keeps its far edges
 * inside.
 */
#include "app/drag_outline_view.h"

#include <QPainter>

namespace zv {

void TOutlineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QPen pen(QColor(0xFF, 0x00, 0x00));
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawRect(0, 0, width() - 1, height() - 1);
}

}  // namespace zv
