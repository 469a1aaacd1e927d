// The crop box's drag outline: a red dotted frame that inverts what it crosses.
#pragma once

#include <QWidget>

namespace zv {

class TOutlineView : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zv
