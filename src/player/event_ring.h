// The player's event ring: ten entries between the threads that report and
// the event thread that delivers. An event of the same kind as the one
// written last replaces it while it waits, so a burst of positions becomes
// the latest one, and a state change between them keeps its place.
#pragma once

#include <cstdint>
#include <mutex>

#include "player/sync_event.h"

namespace zv {

enum TRingKind : int { rkPosition = 1, rkState = 2, rkTerminate = 3 };

struct TRingEntry {
    int Kind = 0;
    int State = 0;
    int64_t Position = 0;
};

class TEventRing {
  public:
    static constexpr int kSize = 10;
    void Post(const TRingEntry& e);
    // False when empty.
    bool Take(TRingEntry& e);
    void Clear();
    // Set while the ring holds events.
    TSyncEvent& Signal() { return signal_; }

  private:
    std::mutex lock_;  // guards entries_, read_, write_; taken alone
    TRingEntry entries_[kSize];
    int read_ = 0;   // the entry taken last
    int write_ = 0;  // the entry written last
    TSyncEvent signal_{false};
};

// Whether a position p is to be reported after the last reported one (none:
// INT64_MIN): more than 10 ms away. Updates last when it is.
bool PositionReportDue(int64_t p, int64_t& last);

}  // namespace zv
