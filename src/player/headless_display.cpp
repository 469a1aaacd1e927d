/*
 * Records what a player does to its surface so that another thread can look at it afterwards.
 * SetMode sizes the canvas, Fill paints into it, and Pixel and CountPixels read it back;
 * ShowPicture leaves the canvas alone and keeps the picture's planes apart from it. Resize and
 * Expose play the host's part and go out through the sink. The lock is not recursive, so code
 * called while it is held must not come back into this object.
 */
#include "player/headless_display.h"

#include <algorithm>
#include <cstring>

namespace zv {

THeadlessDisplay::THeadlessDisplay(int hostWidth, int hostHeight)
    : hostWidth_(hostWidth), hostHeight_(hostHeight) {}

bool THeadlessDisplay::SetMode(int width, int height, bool fullScreen) {
    // A refused size leaves the earlier mode, its canvas and the count as they were.
    if (width <= 0 || height <= 0) return false;
    std::lock_guard<std::mutex> g(lock_);
    modeWidth_ = width;
    modeHeight_ = height;
    ++modeCount_;
    // Every successful call clears the canvas to black, even at an unchanged size.
    canvas_.assign(static_cast<size_t>(width) * height, 0);
    return true;
}

std::unique_ptr<TYuvPicture> THeadlessDisplay::AllocPicture(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    {
        // Held for the counter alone, so the planes are allocated without blocking other callers.
        std::lock_guard<std::mutex> g(lock_);
        ++allocCount_;
    }
    return std::make_unique<TYuvPicture>(width, height);
}

void THeadlessDisplay::ShowPicture(TYuvPicture& picture, const TRect& rect) {
    std::lock_guard<std::mutex> g(lock_);
    ++showCount_;
    last_.Rect = rect;
    last_.Width = picture.Width();
    last_.Height = picture.Height();
    if (!keepPictures_) return;
    // The picture's lock is taken inside the surface's, so a thread that holds a picture's lock
    // must not call into this surface.
    picture.Lock();
    int w = picture.Width(), h = picture.Height();
    // Chroma sizes round up: a 5 x 3 picture has 3 x 2 chroma planes.
    int cw = (w + 1) / 2, ch = (h + 1) / 2;
    auto copy = [&](std::vector<uint8_t>& dst, int plane, int pw, int ph) {
        dst.resize(static_cast<size_t>(pw) * ph);
        // Copied row by row, because a row in the picture takes Pitch bytes, which need not equal
        // its width.
        for (int y = 0; y < ph; ++y)
            std::memcpy(dst.data() + static_cast<size_t>(y) * pw,
                        picture.Plane(plane) + static_cast<size_t>(y) * picture.Pitch(plane), pw);
    };
    copy(last_.Y, 0, w, h);
    copy(last_.U, 1, cw, ch);
    copy(last_.V, 2, cw, ch);
    picture.Unlock();
}

void THeadlessDisplay::Fill(const TRect& rect, uint32_t rgb) {
    std::lock_guard<std::mutex> g(lock_);
    ++fillCount_;
    // Clips to the canvas: X = -10 with W = 30 paints columns 0 to 19.
    int x0 = std::max(rect.X, 0), y0 = std::max(rect.Y, 0);
    int x1 = std::min(rect.X + rect.W, modeWidth_), y1 = std::min(rect.Y + rect.H, modeHeight_);
    for (int y = y0; y < y1; ++y)
        std::fill(canvas_.begin() + static_cast<size_t>(y) * modeWidth_ + x0,
                  canvas_.begin() + static_cast<size_t>(y) * modeWidth_ + x1, rgb & 0xffffff);
}

void THeadlessDisplay::Update(const TRect&) {
    std::lock_guard<std::mutex> g(lock_);
    ++updateCount_;
}

void THeadlessDisplay::SetCaption(const std::string& caption) {
    std::lock_guard<std::mutex> g(lock_);
    caption_ = caption;
}

void THeadlessDisplay::HostSize(int& width, int& height) {
    std::lock_guard<std::mutex> g(lock_);
    width = hostWidth_;
    height = hostHeight_;
}

void THeadlessDisplay::FullScreenSize(int& width, int& height) {
    // A fixed answer that reads no field, so it needs no lock.
    width = 1920;
    height = 1080;
}

void THeadlessDisplay::SetEventSink(IDisplayEvents* sink) {
    // Resize and Expose call the sink under this same lock, so once a call with null returns, the
    // old sink is no longer in use.
    std::lock_guard<std::mutex> g(lock_);
    sink_ = sink;
}

void THeadlessDisplay::Resize(int width, int height) {
    std::lock_guard<std::mutex> g(lock_);
    hostWidth_ = width;
    hostHeight_ = height;
    // The sink only queues an event, so calling it under the lock is safe.
    if (sink_) sink_->DisplayResized(width, height);
}

void THeadlessDisplay::Expose() {
    std::lock_guard<std::mutex> g(lock_);
    if (sink_) sink_->DisplayExposed();
}

void THeadlessDisplay::SetKeepPictures(bool keep) {
    std::lock_guard<std::mutex> g(lock_);
    keepPictures_ = keep;
}

int THeadlessDisplay::ModeWidth() {
    std::lock_guard<std::mutex> g(lock_);
    return modeWidth_;
}
int THeadlessDisplay::ModeHeight() {
    std::lock_guard<std::mutex> g(lock_);
    return modeHeight_;
}
int THeadlessDisplay::ModeCount() {
    std::lock_guard<std::mutex> g(lock_);
    return modeCount_;
}
int THeadlessDisplay::ShowCount() {
    std::lock_guard<std::mutex> g(lock_);
    return showCount_;
}
int THeadlessDisplay::FillCount() {
    std::lock_guard<std::mutex> g(lock_);
    return fillCount_;
}
int THeadlessDisplay::UpdateCount() {
    std::lock_guard<std::mutex> g(lock_);
    return updateCount_;
}
int THeadlessDisplay::AllocCount() {
    std::lock_guard<std::mutex> g(lock_);
    return allocCount_;
}
THeadlessDisplay::TShown THeadlessDisplay::LastShown() {
    std::lock_guard<std::mutex> g(lock_);
    return last_;
}
std::string THeadlessDisplay::Caption() {
    std::lock_guard<std::mutex> g(lock_);
    return caption_;
}
uint32_t THeadlessDisplay::Pixel(int x, int y) {
    std::lock_guard<std::mutex> g(lock_);
    // Before the first SetMode the mode is 0 x 0, so every position counts as outside.
    if (x < 0 || y < 0 || x >= modeWidth_ || y >= modeHeight_) return 0;
    return canvas_[static_cast<size_t>(y) * modeWidth_ + x];
}
int THeadlessDisplay::CountPixels(uint32_t rgb) {
    std::lock_guard<std::mutex> g(lock_);
    // Fill stores colours without their top byte, so the same mask is needed here to find them.
    return static_cast<int>(std::count(canvas_.begin(), canvas_.end(), rgb & 0xffffff));
}

}  // namespace zv
