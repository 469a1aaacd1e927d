#include "app/watermark_sample.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "item/effects.h"
#include "render/watermark_font.h"

namespace zv {

namespace {

// As the drawer lays the text on the frame.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;

// The room the drawer gives the text: from its corner to the frame's edges.
QRectF TextArea(const TWatermarkSample& s) {
    const TPoint at = WatermarkPosition(s.Watermark, s.FrameWidth, s.FrameHeight);
    return QRectF(at.X, at.Y, std::max(1, s.FrameWidth - at.X), std::max(1, s.FrameHeight - at.Y));
}

}  // namespace

TWatermarkSampleView::TWatermarkSampleView(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
}

void TWatermarkSampleView::ShowSample(const TWatermarkSample& sample) {
    sample_ = sample;
    const QFont font = WatermarkFont(sample.Watermark);
    color_ = WatermarkColor(sample.Watermark);
    setText(QString::fromStdString(sample.Watermark.Text));
    setFont(font);
    // The letters' box on the frame, kept to the frame as the output keeps it.
    const QRectF frame(0, 0, sample.FrameWidth, sample.FrameHeight);
    const QRectF bound =
        QFontMetricsF(font).boundingRect(TextArea(sample), kTextFlags, text()).intersected(frame);
    textRect_ = QRectF(sample.FrameLeft + bound.left() * sample.ScaleX,
                       sample.FrameTop + bound.top() * sample.ScaleY, bound.width() * sample.ScaleX,
                       bound.height() * sample.ScaleY);
    QRect r = textRect_.toAlignedRect();
    if (r.isEmpty()) r = QRect(textRect_.topLeft().toPoint(), QSize(1, 1));
    // A pixel spare at the far sides: the box is measured with hinting, the letters drawn
    // without; the near corner stays the text's own.
    setGeometry(r.adjusted(0, 0, 1, 1));
    update();
}

void TWatermarkSampleView::paintEvent(QPaintEvent*) {
    const TWatermarkSample& s = sample_;
    if (s.FrameWidth <= 0 || s.FrameHeight <= 0 || text().isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Frame pixels to ours: the output's letters, scaled as its frame is.
    p.translate(s.FrameLeft - x(), s.FrameTop - y());
    p.scale(s.ScaleX, s.ScaleY);
    p.setClipRect(QRectF(0, 0, s.FrameWidth, s.FrameHeight));
    QFont f = font();
    // Hinting would fit the glyphs to our small pixels, not to the frame's.
    f.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(f);
    p.setPen(color_);
    p.setBackgroundMode(Qt::TransparentMode);
    p.drawText(TextArea(s), kTextFlags, text());
}

}  // namespace zv
