/*
 * Paints YUV pictures on a Qt widget. ShowPicture samples the planes into pending_ under lock_,
 * PostRepaint queues a repaint, and paintEvent swaps pending_ into current_ and converts it to
 * RGB. Fill draws into canvas_ instead, and whichever of ShowPicture and Fill ran last decides
 * what paintEvent shows. current_, scaled_ and text_ are used without a lock, so Clear, SetText
 * and painting belong on the main thread.
 */
#include "player/ui/player_view.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <cstring>

namespace zv {

namespace {

// BT.601 studio range to RGB, in 1/1024 steps.
struct TYuvTables {
    int Y[256], Rv[256], Gu[256], Gv[256], Bu[256];
    TYuvTables() {
        for (int i = 0; i < 256; ++i) {
            // Black at 16 gives 0 and white at 235 gives 219 * 1192 = 261048, which Clamp8 shifts
            // down to 254. The largest sums stay far inside an int.
            Y[i] = (i - 16) * 1192;
            Rv[i] = (i - 128) * 1634;
            Gu[i] = (i - 128) * 401;
            Gv[i] = (i - 128) * 832;
            Bu[i] = (i - 128) * 2066;
        }
    }
};

const TYuvTables& Tables() {
    // Built on the first call; the language makes that initialisation happen once even with
    // several threads.
    static const TYuvTables t;
    return t;
}

inline uint32_t Clamp8(int v) {
    // The shift drops the ten fraction bits before the limits apply. Luma 255 alone gives 284888,
    // shifted to 278 and cut to 255; luma 0 gives -19 and becomes 0.
    v >>= 10;
    return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Nearest samples of a plane at the size it is shown, so that the copy made
// on the player's thread follows the panel's size, not the source's.
void SamplePlane(const uint8_t* src, int pitch, int srcW, int srcH, int dstW, int dstH,
                 std::vector<uint8_t>& dst) {
    dst.resize(static_cast<size_t>(dstW) * dstH);
    // Kept between calls to reuse its memory, but refilled on each call because luma and chroma
    // widths differ.
    thread_local std::vector<int> sx;
    sx.resize(dstW);
    // Rounding down keeps the index below srcW: from 1920 to 640 columns, x = 639 reads column
    // 1917. The product is 64-bit so that large sizes do not overflow.
    for (int x = 0; x < dstW; ++x) sx[x] = static_cast<int>(static_cast<int64_t>(x) * srcW / dstW);
    for (int y = 0; y < dstH; ++y) {
        // Source rows are pitch bytes apart and may carry padding; the output rows are packed at
        // dstW.
        const uint8_t* row =
            src + static_cast<size_t>(static_cast<int64_t>(y) * srcH / dstH) * pitch;
        uint8_t* out = dst.data() + static_cast<size_t>(y) * dstW;
        if (dstW == srcW) {
            std::memcpy(out, row, dstW);
        } else {
            for (int x = 0; x < dstW; ++x) out[x] = row[sx[x]];
        }
    }
}

}  // namespace

TPlayerView::TPlayerView(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole widget first, so Qt need not erase the background.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAutoFillBackground(false);
}

TPlayerView::~TPlayerView() {
    std::lock_guard<std::mutex> g(sinkLock_);
    sink_ = nullptr;
}

bool TPlayerView::SetMode(int width, int height, bool) {
    if (width <= 0 || height <= 0) return false;
    std::lock_guard<std::mutex> g(lock_);
    // A repeated call with the same size keeps what Fill has drawn; a new size starts with a black
    // canvas.
    if (width != modeW_ || height != modeH_) {
        modeW_ = width;
        modeH_ = height;
        canvas_ = QImage(width, height, QImage::Format_RGB32);
        canvas_.fill(Qt::black);
    }
    return true;
}

std::unique_ptr<TYuvPicture> TPlayerView::AllocPicture(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    return std::make_unique<TYuvPicture>(width, height);
}

void TPlayerView::ShowPicture(TYuvPicture& picture, const TRect& rect) {
    if (rect.W <= 0 || rect.H <= 0) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (hasPending_) ++replaced_;
        int w = picture.Width(), h = picture.Height();
        // Chroma planes are half size rounded up, so an odd width of 1919 has 960 chroma samples.
        // Convert derives its chroma stride with the same rounding, and the two must agree.
        int cw = (w + 1) / 2, ch = (h + 1) / 2;
        int dcw = (rect.W + 1) / 2, dch = (rect.H + 1) / 2;
        picture.Lock();
        SamplePlane(picture.Plane(0), picture.Pitch(0), w, h, rect.W, rect.H, pending_.Y);
        SamplePlane(picture.Plane(1), picture.Pitch(1), cw, ch, dcw, dch, pending_.U);
        SamplePlane(picture.Plane(2), picture.Pitch(2), cw, ch, dcw, dch, pending_.V);
        picture.Unlock();
        pending_.Width = rect.W;
        pending_.Height = rect.H;
        pending_.Rect = rect;
        hasPending_ = true;
        // A new picture takes the widget back from whatever Fill drew.
        fills_ = false;
    }
    ++received_;
    PostRepaint();
}

// Draws in canvas coordinates and posts nothing: the result shows at the next repaint, for
// instance through Update, so several fills can share one. Without a canvas from SetMode it does
// nothing.
void TPlayerView::Fill(const TRect& rect, uint32_t rgb) {
    std::lock_guard<std::mutex> g(lock_);
    if (canvas_.isNull()) return;
    QPainter p(&canvas_);
    p.fillRect(QRect(rect.X, rect.Y, rect.W, rect.H), QColor::fromRgb(0xff000000u | rgb));
    fills_ = true;
}

void TPlayerView::Update(const TRect&) { PostRepaint(); }

void TPlayerView::HostSize(int& width, int& height) {
    width = this->width();
    height = this->height();
}

void TPlayerView::FullScreenSize(int& width, int& height) {
    QScreen* s = QGuiApplication::primaryScreen();
    width = s ? s->size().width() : 0;
    height = s ? s->size().height() : 0;
}

void TPlayerView::SetEventSink(IDisplayEvents* sink) {
    // The sink is called with this lock held, so once this returns the old sink gets no further
    // calls. A sink must not call SetEventSink from inside a callback, as the mutex is not
    // recursive.
    std::lock_guard<std::mutex> g(sinkLock_);
    sink_ = sink;
}

void TPlayerView::SetText(const QString& text) {
    text_ = text;
    update();
}

void TPlayerView::Clear() {
    {
        std::lock_guard<std::mutex> g(lock_);
        // Dropping the waiting picture too keeps an already queued repaint from bringing it back.
        hasPending_ = false;
        fills_ = false;
        if (!canvas_.isNull()) canvas_.fill(Qt::black);
    }
    hasCurrent_ = false;
    scaled_ = QImage();
    update();
}

void TPlayerView::PostRepaint() {
    // One queued repaint at a time; the slot is read when it runs. Posted by
    // name: the queued call carries nothing from the posting thread.
    if (repaintPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(this, "RepaintPosted", Qt::QueuedConnection);
}

void TPlayerView::RepaintPosted() {
    // Cleared before painting, so a picture that arrives during the paint can post another
    // repaint. Clearing it afterwards could leave that picture unshown.
    repaintPosted_ = false;
    repaint();
}

void TPlayerView::Convert(const TFrame& f, QImage& out) {
    const int dw = out.width(), dh = out.height();
    const TYuvTables& t = Tables();
    const int cw = (f.Width + 1) / 2;
    std::vector<int> sx(dw);
    for (int x = 0; x < dw; ++x) sx[x] = static_cast<int>(static_cast<int64_t>(x) * f.Width / dw);
    for (int y = 0; y < dh; ++y) {
        int sy = static_cast<int>(static_cast<int64_t>(y) * f.Height / dh);
        const uint8_t* yr = f.Y.data() + static_cast<size_t>(sy) * f.Width;
        const uint8_t* ur = f.U.data() + static_cast<size_t>(sy / 2) * cw;
        const uint8_t* vr = f.V.data() + static_cast<size_t>(sy / 2) * cw;
        auto* d = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < dw; ++x) {
            // Two neighbouring luma columns share one chroma sample: columns 6 and 7 both read
            // sample 3.
            int c = sx[x] >> 1;
            int yy = t.Y[yr[sx[x]]], u = ur[c], v = vr[c];
            d[x] = 0xff000000u | Clamp8(yy + t.Rv[v]) << 16 | Clamp8(yy - t.Gu[u] - t.Gv[v]) << 8 |
                   Clamp8(yy + t.Bu[u]);
        }
    }
}

void TPlayerView::paintEvent(QPaintEvent*) {
    bool fills = false;
    QImage canvas;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (hasPending_) {
            // Swapping keeps the time under the lock short and hands the old plane buffers back to
            // ShowPicture for reuse.
            std::swap(current_, pending_);
            hasPending_ = false;
            hasCurrent_ = true;
            // An empty scaled_ forces the conversion below even when the new picture has the same
            // size.
            scaled_ = QImage();
        }
        fills = fills_;
        // A deep copy, because Fill may draw into canvas_ as soon as the lock is released.
        if (fills) canvas = canvas_.copy();
    }
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (fills) {
        p.drawImage(0, 0, canvas);
    } else if (hasCurrent_ && current_.Rect.W > 0 && current_.Rect.H > 0) {
        const TRect& r = current_.Rect;
        // Repaints without a new picture, such as after the window is uncovered, reuse the
        // converted image.
        if (scaled_.isNull() || scaled_.width() != r.W || scaled_.height() != r.H) {
            scaled_ = QImage(r.W, r.H, QImage::Format_RGB32);
            Convert(current_, scaled_);
        }
        p.drawImage(r.X, r.Y, scaled_);
        ++painted_;
    } else if (!text_.isEmpty()) {
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }
}

void TPlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    std::lock_guard<std::mutex> g(sinkLock_);
    if (sink_) sink_->DisplayResized(event->size().width(), event->size().height());
}

void TPlayerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    std::lock_guard<std::mutex> g(sinkLock_);
    if (sink_) sink_->DisplayExposed();
}

}  // namespace zv
