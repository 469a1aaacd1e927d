#include "player/ui/previewer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <utility>

#include "render/bitmap_image.h"
#include "runtime/bitmap.h"
#include "runtime/main_thread.h"
#include "runtime/media_utils.h"

namespace zv {

// A stay-on-top tool window with only a close button, dragged by its picture.
class TPreviewForm : public QWidget {
  public:
    explicit TPreviewForm(std::function<void()> onClose)
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                               Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint),
          onClose_(std::move(onClose)) {
        setObjectName(QStringLiteral("TPreviewer"));
        // A preview closing is never the end of the program.
        setAttribute(Qt::WA_QuitOnClose, false);
        // It opens when a task starts: the keyboard stays with the window in use.
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        // Every pixel is the picture's or the background's: no erase first.
        setAttribute(Qt::WA_OpaquePaintEvent, true);
    }

    void SetPicture(QImage picture) {
        picture_ = std::move(picture);
        update();
    }
    const QImage& Picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.fillRect(event->rect(), palette().window());
        if (!picture_.isNull()) p.drawImage(0, 0, picture_);
    }

    void closeEvent(QCloseEvent* event) override {
        if (onClose_) onClose_();
        event->accept();
    }

    // The window moves with a left drag on the picture. The window system
    // moves it when it can (a window manager); otherwise we follow the mouse.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        event->accept();
        if (QWindow* w = windowHandle(); w && w->startSystemMove()) return;
        dragging_ = true;
        dragOffset_ = event->globalPosition().toPoint() - pos();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
            QWidget::mouseMoveEvent(event);
            return;
        }
        event->accept();
        move(event->globalPosition().toPoint() - dragOffset_);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) dragging_ = false;
        QWidget::mouseReleaseEvent(event);
    }

  private:
    std::function<void()> onClose_;
    QImage picture_;
    bool dragging_ = false;
    QPoint dragOffset_;  // the press relative to the window's position
};

TPreviewer::TPreviewer() = default;

TPreviewer::~TPreviewer() {
    // No picture was ever asked for: no window, nothing for the main thread.
    if (!posted_) return;
    RunInMainThread([this] { form_.reset(); });
}

bool TPreviewer::ShowPicture(TBitmap* bitmap, int frameNumber, int64_t time) {
    if (closed_) return false;
    {
        std::lock_guard lk(lock_);
        bitmap_ = bitmap;
        frameNumber_ = frameNumber;
        time_ = time;
    }
    posted_ = true;
    RunInMainThread([this] { Paint(); });
    return !closed_;
}

void TPreviewer::CreateWindow(int width, int height) {
    form_ = std::make_unique<TPreviewForm>([this] { closed_ = true; });
    // The first picture sets the size for good.
    form_->setFixedSize(width, height);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        form_->move(area.center() - QPoint(width / 2, height / 2));
    }
}

void TPreviewer::Paint() {
    if (closed_) return;
    QImage picture;
    int64_t time;
    {
        std::lock_guard lk(lock_);
        if (!bitmap_) return;
        time = time_;
        // A copy: the bitmap is the engine's and changes with the next frame.
        std::lock_guard canvas(bitmap_->CanvasLock());
        picture = BitmapToImage(*bitmap_);
    }
    if (picture.isNull()) return;
    const bool first = !form_;
    if (first) CreateWindow(picture.width(), picture.height());
    form_->setWindowTitle(QString::fromStdString(TimeToText(time)));
    form_->SetPicture(std::move(picture));
    if (first) form_->show();
    ++pictures_;
}

QWidget* TPreviewer::Window() const { return form_.get(); }

QImage TPreviewer::Picture() const { return form_ ? form_->Picture() : QImage(); }

}  // namespace zv
