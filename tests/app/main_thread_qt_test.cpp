#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/main_thread.h"

namespace zv {
namespace {

// Runs the event loop until done() or a generous limit (never a timing check).
// Each round waits a little: with no event pending processEvents returns at
// once, and a bare count of rounds ran out before slow workers (a sanitizer
// build on a busy machine) had posted anything.
template <class F>
bool SpinUntil(F done) {
    for (int i = 0; i < 20000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST(QtMainThread, WorkerCallsRunOnTheMainThreadInPostingOrder) {
    std::vector<int> order;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) PostToMainThread([&order, i] { order.push_back(i); });
        // Queued behind the fifty posted calls and waits for its own turn, so all 51 entries are
        // in place when workerDone is set. The vector needs no lock because it is only changed on
        // the main thread.
        RunInMainThread([&order] {
            EXPECT_TRUE(IsMainThread());
            order.push_back(100);
        });
        workerDone = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return workerDone.load(); }));
    worker.join();
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_EQ(order.back(), 100);
}

TEST(QtMainThread, PumpRunsPostedCallsButNoOtherEvents) {
    // A slot that waits for a worker pumps: the worker's call runs, a timer
    // due in the meantime does not.
    bool timerRan = false;
    // A zero timer is due on the next pass of the event loop, so it would fire at once if pumping
    // handled ordinary events.
    QTimer::singleShot(0, [&] { timerRan = true; });
    std::atomic<bool> called{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        RunInMainThread([&] { called = true; });
        finished = true;
    });
    while (!finished) {
        PumpMainThread();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(called);
    EXPECT_FALSE(timerRan);
    // The timer was held back, not lost: a normal event loop still runs it.
    ASSERT_TRUE(SpinUntil([&] { return timerRan; }));
}

TEST(QtMainThread, ManyWorkersBlockedAtOnceAllReturn) {
    std::atomic<int> ran{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) RunInMainThread([&] { ++ran; });
        });
    // Eight workers with twenty waiting calls each make 160, and up to eight calls can be pending
    // at a time.
    ASSERT_TRUE(SpinUntil([&] { return ran.load() == 160; }));
    for (auto& t : workers) t.join();
    EXPECT_EQ(ran.load(), 160);
}

TEST(QtMainThread, CallThatPumpsKeepsTheOrderOfLaterCalls) {
    std::vector<int> order;
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        PostToMainThread([&order] {
            order.push_back(1);
            PumpMainThread();  // takes the calls behind it
            order.push_back(3);
        });
        PostToMainThread([&order] { order.push_back(2); });
        PostToMainThread([&order] { order.push_back(4); });
        posted = true;
    });
    // Joining first is possible because posting does not wait. It also puts all three calls in the
    // queue before the first one runs, which fixes the result: the pump inside call 1 runs 2 and
    // 4, and only then is 3 added.
    worker.join();
    ASSERT_TRUE(SpinUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
}

}  // namespace
}  // namespace zv
