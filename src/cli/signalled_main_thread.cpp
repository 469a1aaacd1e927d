/*
 * Queues calls from any thread and runs them in posting order on the thread that calls Pump.
 * WaitFor only reports that a call waits; Pump must follow to run it.
 */
#include "cli/signalled_main_thread.h"

#include <memory>
#include <utility>

namespace zv::cli {

TSignalledMainThread& TSignalledMainThread::Install() {
    auto backend = std::make_unique<TSignalledMainThread>();
    TSignalledMainThread& installed = *backend;
    // The facility owns it from here on; it is never replaced again.
    InstallMainThreadBackend(std::move(backend));
    return installed;
}

void TSignalledMainThread::Post(std::function<void()> fn) {
    {
        std::lock_guard lk(lock_);
        queue_.push_back(std::move(fn));
    }
    posted_.notify_one();
}

void TSignalledMainThread::Pump() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lk(lock_);
            if (queue_.empty()) return;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked, so the call may itself Post without deadlock; this same loop then picks
        // that up.
        fn();
    }
}

bool TSignalledMainThread::WaitFor(std::chrono::milliseconds most) {
    std::unique_lock lk(lock_);
    return posted_.wait_for(lk, most, [this] { return !queue_.empty(); });
}

}  // namespace zv::cli
