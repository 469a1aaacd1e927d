// The effects editor's crop box: the light blue frame inset by 2 with its
// eight handles over the edit area; the inside is left unpainted, so the area
// shows through. The mouse goes to the owner, which holds the rules.
#pragma once

#include <QWidget>
#include <functional>

class QMouseEvent;

namespace zv {

class TCropBox;

class TCropBoxView : public QWidget {
  public:
    // box: the editor's crop box, which outlives the view.
    TCropBoxView(QWidget* parent, const TCropBox& box);
    std::function<void(QMouseEvent*)> OnPress, OnMove, OnRelease;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    const TCropBox& box_;
};

}  // namespace zv
