#include "runtime/main_thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace zv {
namespace {

class QueueBackend final : public TMainThreadBackend {
  public:
    void Post(std::function<void()> fn) override {
        std::lock_guard<std::mutex> g(lock_);  // guards queue_
        queue_.push_back(std::move(fn));
    }
    void Pump() override {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> g(lock_);
                if (queue_.empty()) return;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
            ++ran_;
        }
    }
    int TakeRan() { return std::exchange(ran_, 0); }
    std::deque<std::function<void()>> TakeAll() {
        std::lock_guard<std::mutex> g(lock_);
        return std::exchange(queue_, {});
    }

  private:
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
    int ran_ = 0;  // main thread only
};

// Read by every thread; tests move it while workers of earlier tests may run.
std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};

std::mutex g_backendLock;  // guards g_backend
// Shared: a caller that took the backend keeps it alive while it is replaced.
const std::shared_ptr<QueueBackend> g_queue = std::make_shared<QueueBackend>();
std::shared_ptr<TMainThreadBackend> g_backend = g_queue;

std::shared_ptr<TMainThreadBackend> Backend() {
    std::lock_guard<std::mutex> g(g_backendLock);
    return g_backend;
}

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == g_mainThread.load(); }
void SetMainThreadToCurrent() { g_mainThread = std::this_thread::get_id(); }

void RunInMainThread(const std::function<void()>& fn) {
    if (IsMainThread()) {
        fn();
        return;
    }
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    auto done = std::make_shared<Done>();
    auto call = [fn, done] {
        try {
            fn();
        } catch (...) {
            done->error = std::current_exception();
        }
        std::lock_guard<std::mutex> g(done->m);
        done->done = true;
        done->cv.notify_all();
    };
    {
        // Posted under the lock, so that a backend being replaced cannot take
        // the call after its pending calls were handed over.
        std::lock_guard<std::mutex> posting(g_backendLock);
        g_backend->Post(std::move(call));
    }
    std::unique_lock<std::mutex> g(done->m);
    done->cv.wait(g, [&] { return done->done; });
    if (done->error) std::rethrow_exception(done->error);
}

void PostToMainThread(std::function<void()> fn) {
    if (IsMainThread()) {
        fn();
        return;
    }
    std::lock_guard<std::mutex> posting(g_backendLock);
    g_backend->Post(std::move(fn));
}

int PumpMainThread() {
    const std::shared_ptr<TMainThreadBackend> b = Backend();
    b->Pump();
    return b == g_queue ? g_queue->TakeRan() : 0;
}

void InstallMainThreadBackend(std::unique_ptr<TMainThreadBackend> backend) {
    std::shared_ptr<TMainThreadBackend> next;
    if (backend)
        next = std::move(backend);
    else
        next = g_queue;
    std::shared_ptr<TMainThreadBackend> old;
    {
        std::lock_guard<std::mutex> g(g_backendLock);
        old = std::exchange(g_backend, next);
        // Calls waiting in the built-in queue would never run once nobody pumps
        // it, and their workers would wait for ever: the new backend takes them.
        if (old == g_queue && next != g_queue)
            for (auto& fn : g_queue->TakeAll()) next->Post(std::move(fn));
    }
    // The old backend goes when its last user is done with it, outside the lock.
}

}  // namespace zv
