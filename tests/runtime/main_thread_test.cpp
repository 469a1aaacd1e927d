/*
 * Checks how work is passed from worker threads to the main thread, through the built-in queue and
 * through an installed backend. The test body plays the main thread: a worker blocks in
 * RunInMainThread until the body calls PumpMainThread. The tests with workers therefore pump in a
 * loop first and join afterwards; joining first would leave both threads waiting. The chosen
 * backend outlives a single test, so tests that install one go back to the built-in queue with
 * nullptr before they end.
 */
#include "runtime/main_thread.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(MainThread, CallOnTheMainThreadRunsAtOnce) {
    EXPECT_TRUE(IsMainThread());
    bool ran = false;
    RunInMainThread([&] { ran = true; });
    EXPECT_TRUE(ran);
    // Zero shows that the call ran directly and left nothing queued.
    EXPECT_EQ(PumpMainThread(), 0);
}

TEST(MainThread, WorkerWaitsUntilTheMainThreadRanItsCall) {
    std::atomic<bool> returned{false};
    // Both flags start at the value that fails the checks below, so a callback that was skipped
    // cannot pass by accident.
    bool returnedWhenRun = true;
    bool workerIsMain = true;
    std::thread::id ranOn;
    std::thread worker([&] {
        workerIsMain = IsMainThread();
        RunInMainThread([&] {
            ranOn = std::this_thread::get_id();
            // Must still read false: the worker sets the flag after RunInMainThread returns, and
            // that has to wait for this very call.
            returnedWhenRun = returned.load();
        });
        returned = true;
    });
    int ran = 0;
    while (ran == 0) {
        ran += PumpMainThread();
        std::this_thread::yield();
    }
    // The join makes the worker's write to the plain bool workerIsMain visible before it is read
    // below.
    worker.join();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(workerIsMain);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(returnedWhenRun);
    EXPECT_TRUE(returned);
}

TEST(MainThread, ExceptionReachesTheWorker) {
    std::atomic<bool> done{false};
    std::string caught;
    std::thread worker([&] {
        try {
            // Thrown on the pumping thread, yet it has to come out of RunInMainThread on the
            // worker, where the catch stands.
            RunInMainThread([] { throw std::runtime_error("from main"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        done = true;
    });
    while (!done) {
        PumpMainThread();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(caught, "from main");
}

TEST(MainThread, ManyWorkersAllRunOnTheMainThread) {
    constexpr int kWorkers = 4, kCalls = 25;
    std::atomic<int> finished{0};
    int onMain = 0;  // touched by the main thread only
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            // IsMainThread() adds 1 or 0, so onMain reaches 4 * 25 = 100 only if every call ran on
            // the main thread.
            for (int i = 0; i < kCalls; ++i) RunInMainThread([&] { onMain += IsMainThread(); });
            ++finished;
        });
    }
    int ran = 0;
    while (finished < kWorkers) {
        ran += PumpMainThread();
        std::this_thread::yield();
    }
    for (auto& t : workers) t.join();
    ran += PumpMainThread();
    EXPECT_EQ(ran, kWorkers * kCalls);
    EXPECT_EQ(onMain, kWorkers * kCalls);
}

// A backend of the kind the Qt application installs.
class CountingBackend : public TMainThreadBackend {
  public:
    explicit CountingBackend(std::atomic<int>* posted) : posted_(posted) {}
    void Post(std::function<void()> fn) override {
        // Workers post while the main thread pumps, so the lock guards queue_ on both sides.
        std::lock_guard<std::mutex> g(lock_);
        queue_.push_back(std::move(fn));
        ++*posted_;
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
            // Run after the lock is released: workers can post meanwhile, and a call that posts
            // again does not lock the same non-recursive mutex twice.
            fn();
        }
    }

  private:
    std::atomic<int>* posted_;
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
};

TEST(MainThread, InstalledBackendCarriesTheCalls) {
    std::atomic<int> posted{0};
    InstallMainThreadBackend(std::make_unique<CountingBackend>(&posted));
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    std::thread worker([&] {
        RunInMainThread([&] { ranOnMain = IsMainThread(); });
        done = true;
    });
    while (!done) {
        EXPECT_EQ(PumpMainThread(), 0);  // other backends report no count
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(ranOnMain);

    InstallMainThreadBackend(nullptr);  // back to the built-in queue
    done = false;
    std::thread again([&] {
        RunInMainThread([] {});
        done = true;
    });
    int ran = 0;
    while (!done) {
        ran += PumpMainThread();
        std::this_thread::yield();
    }
    again.join();
    EXPECT_EQ(ran, 1);
    // Still 1: the second call went through the built-in queue, which also reports its count
    // again.
    EXPECT_EQ(posted, 1);
}

TEST(MainThread, CallWaitingInTheBuiltInQueueMovesToAnInstalledBackend) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        RunInMainThread([] {});
        done = true;
    });
    // Time for the worker's call to reach the built-in queue, where nobody pumps it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::atomic<int> posted{0};
    InstallMainThreadBackend(std::make_unique<CountingBackend>(&posted));
    // The deadline turns a lost call into a failed check instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        PumpMainThread();
        std::this_thread::yield();
    }
    EXPECT_TRUE(done) << "the waiting call was left in the built-in queue";
    EXPECT_EQ(posted, 1);
    // Must come before the last loop, so that a call still in the built-in queue gets pumped and
    // the join can finish.
    InstallMainThreadBackend(nullptr);
    while (!done) PumpMainThread();  // release a worker left behind
    worker.join();
}

}  // namespace
}  // namespace zv
