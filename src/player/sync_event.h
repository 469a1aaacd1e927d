// A manual-reset event: stays set until reset; waits return when it is set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zv {

class TSyncEvent {
  public:
    explicit TSyncEvent(bool set) : set_(set) {}
    void Set() {
        std::lock_guard<std::mutex> g(lock_);
        set_ = true;
        cond_.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> g(lock_);
        set_ = false;
    }
    bool IsSet() {
        std::lock_guard<std::mutex> g(lock_);
        return set_;
    }
    // True when set within ms milliseconds.
    bool WaitFor(int ms) {
        std::unique_lock<std::mutex> l(lock_);
        return cond_.wait_for(l, std::chrono::milliseconds(ms), [this] { return set_; });
    }

  private:
    std::mutex lock_;  // guards set_
    std::condition_variable cond_;
    bool set_;
};

}  // namespace zv
