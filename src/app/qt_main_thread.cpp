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

// Drains the queue on the main thread. It is reached by a queued call by
// name, which Qt makes and frees inside its own library: a lambda's captures
// would cross threads through Qt's event queue, whose lock the thread
// sanitizer cannot see.
class TDrainer : public QObject {
    Q_OBJECT
  public:
    TDrainer(QObject* app, std::shared_ptr<TCallQueue> queue)
        : QObject(app), queue_(std::move(queue)) {}

  public slots:
    void Drain() {
        {
            std::lock_guard<std::mutex> g(queue_->lock);
            queue_->drainScheduled = false;
        }
        queue_->RunPending();
    }

  private:
    std::shared_ptr<TCallQueue> queue_;
};

class TQtMainThreadBackend final : public TMainThreadBackend {
  public:
    // On the main thread; the drainer goes with the application.
    TQtMainThreadBackend()
        : queue_(std::make_shared<TCallQueue>()),
          app_(QCoreApplication::instance()),
          drainer_(app_ ? new TDrainer(app_, queue_) : nullptr) {}

    void Post(std::function<void()> fn) override {
        // Without the application the drainer went with (shutting down) the
        // calls wait for Pump.
        const bool live = drainer_ && QCoreApplication::instance() == app_;
        bool schedule = false;
        {
            std::lock_guard<std::mutex> g(queue_->lock);
            queue_->calls.push_back(std::move(fn));
            if (live) schedule = !std::exchange(queue_->drainScheduled, true);
        }
        // One queued call drains everything posted until it runs.
        if (schedule) QMetaObject::invokeMethod(drainer_, "Drain", Qt::QueuedConnection);
    }

    // Only our own queue: a nested event loop here would run other slots in
    // the middle of the one that waits.
    void Pump() override { queue_->RunPending(); }

  private:
    std::shared_ptr<TCallQueue> queue_;
    QCoreApplication* const app_;  // set once, on the main thread
    TDrainer* const drainer_;      // a child of app_
};

}  // namespace

void InstallQtMainThreadBackend() {
    SetMainThreadToCurrent();
    InstallMainThreadBackend(std::make_unique<TQtMainThreadBackend>());
}

}  // namespace zv

#include "qt_main_thread.moc"
