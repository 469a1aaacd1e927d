/*
 * Passes items between threads in order, bounded both in items and in those holding pictures: Push
 * waits for room, Pop for an item, and Cancel empties the queue and makes both return false.
 */
#include "engine/stage_queue.h"

#include <utility>

namespace zv {

bool TStageQueue::Push(TStageItem&& item) {
    std::unique_lock lk(m_);
    const bool picture = item.HasPicture();
    // A full picture allowance holds back only items with pictures.
    changed_.wait(lk, [&] {
        return cancelled_ || (static_cast<int>(items_.size()) < maxItems_ &&
                              (!picture || pictures_ < maxPictures_));
    });
    if (cancelled_) return false;
    pictures_ += picture ? 1 : 0;
    items_.push_back(std::move(item));
    lk.unlock();
    // Pushers and poppers share one condition, so all are woken.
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
