/*
 * A ring under one lock where equal read_ and write_ mean empty, so at most nine entries wait, and
 * where Post raises the signal and Take or Clear lowers it once nothing is left.
 */
#include "player/event_ring.h"

#include <climits>
#include <cstdlib>

namespace zv {

void TEventRing::Post(const TRingEntry& e) {
    std::lock_guard<std::mutex> g(lock_);
    // An empty ring must advance too, since the slot at write_ was already taken.
    if (read_ == write_ || entries_[write_].Kind != e.Kind) {
        write_ = (write_ + 1) % kSize;
        // Full: the oldest waiting event gives way.
        if (write_ == read_) read_ = (read_ + 1) % kSize;
    }
    entries_[write_] = e;
    signal_.Set();
}

bool TEventRing::Take(TRingEntry& e) {
    std::lock_guard<std::mutex> g(lock_);
    if (read_ == write_) {
        signal_.Reset();
        return false;
    }
    read_ = (read_ + 1) % kSize;
    e = entries_[read_];
    if (read_ == write_) signal_.Reset();
    return true;
}

void TEventRing::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    read_ = write_;
    signal_.Reset();
}

bool PositionReportDue(int64_t p, int64_t& last) {
    // Testing for INT64_MIN first keeps the subtraction from overflowing.
    if (last != INT64_MIN && std::llabs(p - last) <= 10000) return false;
    last = p;
    return true;
}

}  // namespace zv
