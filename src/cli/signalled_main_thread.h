// The command line's way for calls to reach its main thread: a queue whose
// waiter wakes as soon as a call is posted, so that a worker reporting its
// progress waits for the main thread no longer than the call takes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "runtime/main_thread.h"

namespace zv::cli {

class TSignalledMainThread final : public TMainThreadBackend {
  public:
    // Installs one for the rest of the process and returns it.
    static TSignalledMainThread& Install();

    void Post(std::function<void()> fn) override;
    void Pump() override;
    // Waits until a call is posted or the time is up; true when one waits.
    bool WaitFor(std::chrono::milliseconds most);

  private:
    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;  // guarded by lock_
};

}  // namespace zv::cli
