#include "player/ui/previewer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <filesystem>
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
    // Window size over the first picture's size: below 1 when it was fitted to the screen.
    void SetScale(double scale) { scale_ = scale; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.fillRect(event->rect(), palette().window());
        if (picture_.isNull()) return;
        if (scale_ == 1.0) {
            p.drawImage(0, 0, picture_);
            return;
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(0, 0, picture_.width() * scale_, picture_.height() * scale_), picture_);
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
    double scale_ = 1.0;
    bool dragging_ = false;
    QPoint dragOffset_;  // the press relative to the window's position
};

TPreviewer::TPreviewer(const std::string& fileName)
    : name_(std::filesystem::path(fileName).filename().string()) {}

std::string TPreviewer::Caption(int64_t time) const {
    const std::string at = TimeToText(time);
    return name_.empty() ? at : name_ + " - " + at;
}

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
    // Previews already open: each new one is cascaded from the centre.
    int others = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("TPreviewer") && w->isVisible()) ++others;
    form_ = std::make_unique<TPreviewForm>([this] { closed_ = true; });
    // The first picture sets the size for good: its own, or smaller with the
    // same shape when it would not fit the screen's free area with the window's
    // frame (a 1080p output on a 1600x1000 screen).
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, width, height);
    const QRect room = area.adjusted(kFrameSide, kFrameTop, -kFrameSide, -kFrameSide);
    // A fitted window leaves one cascade step free, so the next one is not on top of it.
    const double scale = std::min({1.0, double(room.width() - kCascade) / std::max(width, 1),
                                   double(room.height() - kCascade) / std::max(height, 1)});
    const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
    form_->SetScale(scale);
    form_->setFixedSize(w, h);
    if (!screen) return;
    // The k-th cascaded window, k as far as the free area allows (then again from 0);
    // the cascade starts centred, moved up and left as far as its steps need.
    const int steps =
        std::max(0, std::min((room.width() - w) / kCascade, (room.height() - h) / kCascade));
    const int k = others % (steps + 1);
    const QPoint centred = area.center() - QPoint(w / 2, h / 2);
    const QPoint base(
        std::max(room.left(), std::min(centred.x(), room.right() + 1 - w - kCascade * k)),
        std::max(room.top(), std::min(centred.y(), room.bottom() + 1 - h - kCascade * k)));
    const QPoint at = base + QPoint(kCascade, kCascade) * k;
    form_->move(at);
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
    form_->setWindowTitle(QString::fromStdString(Caption(time)));
    form_->SetPicture(std::move(picture));
    if (first) form_->show();
    ++pictures_;
}

QWidget* TPreviewer::Window() const { return form_.get(); }

QImage TPreviewer::Picture() const { return form_ ? form_->Picture() : QImage(); }

}  // namespace zv
