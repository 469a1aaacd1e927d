/*
 * Passes work items between two threads through a bounded queue, with one mutex and one condition
 * variable for both sides. Moving an item hands over its frame and packet and leaves null behind,
 * so a single owner frees them. Cancelling drops what is queued and makes both sides return false.
 */
#include "engine/stage_queue.h"

#include <utility>

#include "runtime/ffapi.h"

namespace zv {

// The default member values apply first, so the assignment finds null pointers and frees nothing.
TStageItem::TStageItem(TStageItem&& other) noexcept { *this = std::move(other); }

TStageItem& TStageItem::operator=(TStageItem&& other) noexcept {
    if (this == &other) return *this;
    if (frame) ff::av_frame_free(&frame);
    if (packet) ff::av_packet_free(&packet);
    kind = other.kind;
    ist = other.ist;
    ost = other.ost;
    frame = std::exchange(other.frame, nullptr);
    packet = std::exchange(other.packet, nullptr);
    pts = other.pts;
    quality = other.quality;
    frameNumber = other.frameNumber;
    syncOpts = other.syncOpts;
    bytes = other.bytes;
    audio = other.audio;
    fileIndex = other.fileIndex;
    return *this;
}

TStageItem::~TStageItem() {
    if (frame) ff::av_frame_free(&frame);
    if (packet) ff::av_packet_free(&packet);
}

bool TStageQueue::Push(TStageItem&& item) {
    std::unique_lock lk(m_);
    const bool picture = item.HasPicture();
    // With limits of 3 pictures and 64 items, a fourth picture waits while packets still enter.
    changed_.wait(lk, [&] {
        return cancelled_ || (static_cast<int>(items_.size()) < maxItems_ &&
                              (!picture || pictures_ < maxPictures_));
    });
    if (cancelled_) return false;
    pictures_ += picture ? 1 : 0;
    items_.push_back(std::move(item));
    lk.unlock();
    // Producers and consumers share the condition, so waking just one could pick the wrong side.
    changed_.notify_all();
    return true;
}

bool TStageQueue::Pop(TStageItem& item) {
    std::unique_lock lk(m_);
    changed_.wait(lk, [&] { return cancelled_ || !items_.empty(); });
    if (cancelled_) return false;
    item = std::move(items_.front());
    items_.pop_front();
    pictures_ -= item.HasPicture() ? 1 : 0;
    lk.unlock();
    changed_.notify_all();
    return true;
}

void TStageQueue::Cancel() {
    {
        std::lock_guard lk(m_);
        cancelled_ = true;
        items_.clear();
        pictures_ = 0;
    }
    changed_.notify_all();
}

}  // namespace zv
