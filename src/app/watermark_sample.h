// The effects editor's watermark sample: the text in the output's own font,
// drawn at the scale the output frame has over the shown picture, so that it
// covers the part of the picture the converted file's letters will cover.
#pragma once

#include <QColor>
#include <QLabel>
#include <QRectF>

#include "item/effect_editor.h"

namespace zv {

class TWatermarkSampleView : public QLabel {
  public:
    explicit TWatermarkSampleView(QWidget* parent);

    // Lays the widget over the text's place in the parent and draws it.
    // The label's text and font are the sample's text and the output's font
    // (its pixel size is the output frame's).
    void ShowSample(const TWatermarkSample& sample);
    // The text's rectangle in the parent's coordinates, cut to the frame.
    QRectF TextRect() const { return textRect_; }
    const TWatermarkSample& Sample() const { return sample_; }
    QColor TextColor() const { return color_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TWatermarkSample sample_;
    QColor color_ = Qt::white;
    QRectF textRect_;
};

}  // namespace zv
