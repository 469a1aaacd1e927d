#include "app/qt_main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/main_thread.h"

namespace zv {
namespace {

// Shared with the queued drain calls, so a drain that arrives after the
// backend was replaced still finds live state.
struct TCallQueue {
    std::mutex lock;                          // guards calls and drainScheduled
    std::deque<std::function<void()>> calls;  // guarded by lock
    bool drainScheduled = false;              // guarded by lock

    // Runs the calls one by one; a call that pumps takes the next ones itself,
    // so the order of posting is kept.
    void RunPending() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> g(lock);
                if (calls.empty()) return;
                fn = std::move(calls.front());
                calls.pop_front();
            }
            try {
                fn();
            } catch (const std::exception& e) {
                // An exception must not unwind through the event loop.
                std::fprintf(stderr, "zentrava: main-thread call failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "zentrava: main-thread call failed\n");
            }
        }
    }
};

class TQtMainThreadBackend final : public TMainThreadBackend {
  public:
    TQtMainThreadBackend() : queue_(std::make_shared<TCallQueue>()) {}

    void Post(std::function<void()> fn) override {
        QCoreApplication* app = QCoreApplication::instance();
        bool schedule = false;
        {
            std::lock_guard<std::mutex> g(queue_->lock);
            queue_->calls.push_back(std::move(fn));
            // Without an application (shutting down) the calls wait for Pump.
            if (app) schedule = !std::exchange(queue_->drainScheduled, true);
        }
        if (!schedule) return;
        // One queued call drains everything posted until it runs.
        std::shared_ptr<TCallQueue> queue = queue_;
        QMetaObject::invokeMethod(
            app,
            [queue] {
                {
                    std::lock_guard<std::mutex> g(queue->lock);
                    queue->drainScheduled = false;
                }
                queue->RunPending();
            },
            Qt::QueuedConnection);
    }

    // Only our own queue: a nested event loop here would run other slots in
    // the middle of the one that waits.
    void Pump() override { queue_->RunPending(); }

  private:
    std::shared_ptr<TCallQueue> queue_;
};

}  // namespace

void InstallQtMainThreadBackend() {
    SetMainThreadToCurrent();
    InstallMainThreadBackend(std::make_unique<TQtMainThreadBackend>());
}

}  // namespace zv
