#include "runtime/main_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace zv {
namespace {

class QueueBackend final : public MainThreadBackend {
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

private:
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
    int ran_ = 0;  // main thread only
};

std::thread::id g_mainThread = std::this_thread::get_id();

std::mutex g_backendLock;  // guards g_backend
QueueBackend g_queue;
MainThreadBackend* g_backend = &g_queue;
std::unique_ptr<MainThreadBackend> g_installed;

MainThreadBackend* Backend() {
    std::lock_guard<std::mutex> g(g_backendLock);
    return g_backend;
}

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == g_mainThread; }
void SetMainThreadToCurrent() { g_mainThread = std::this_thread::get_id(); }

void runInMainThread(const std::function<void()>& fn) {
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
    Backend()->Post([fn, done] {
        try {
            fn();
        } catch (...) {
            done->error = std::current_exception();
        }
        std::lock_guard<std::mutex> g(done->m);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock<std::mutex> g(done->m);
    done->cv.wait(g, [&] { return done->done; });
    if (done->error) std::rethrow_exception(done->error);
}

int pumpMainThread() {
    MainThreadBackend* b = Backend();
    b->Pump();
    return b == &g_queue ? g_queue.TakeRan() : 0;
}

void InstallMainThreadBackend(std::unique_ptr<MainThreadBackend> backend) {
    std::lock_guard<std::mutex> g(g_backendLock);
    g_installed = std::move(backend);
    g_backend = g_installed ? g_installed.get() : &g_queue;
}

}  // namespace zv
