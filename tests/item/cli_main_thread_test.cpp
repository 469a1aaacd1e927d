// The command line's main-thread queue: a waiting main thread wakes for a
// worker's call, runs the calls in order, and waits out its time otherwise.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/signalled_main_thread.h"
#include "runtime/main_thread.h"

namespace zv::cli {
namespace {

class SignalledMainThread : public ::testing::Test {
  protected:
    void SetUp() override { SetMainThreadToCurrent(); }
    // Back to the built-in queue for the tests after this one.
    void TearDown() override { InstallMainThreadBackend(nullptr); }
};

TEST_F(SignalledMainThread, AWorkersCallWakesTheWaiterAndRunsThere) {
    TSignalledMainThread& main = TSignalledMainThread::Install();
    std::atomic<bool> ranOnMain{false}, workerDone{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        RunInMainThread([&] { ranOnMain = IsMainThread(); });
        workerDone = true;
    });
    // Woken by the call, long before the time is up.
    ASSERT_TRUE(main.WaitFor(std::chrono::minutes(2)));
    EXPECT_FALSE(workerDone);  // it waits for the main thread
    PumpMainThread();
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(workerDone);
    // Nothing left: the next wait runs out.
    EXPECT_FALSE(main.WaitFor(std::chrono::milliseconds(20)));
}

TEST_F(SignalledMainThread, CallsRunInTheOrderPostedAndLateOnesWait) {
    TSignalledMainThread& main = TSignalledMainThread::Install();
    std::vector<int> order;  // main thread only
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) PostToMainThread([&order, i] { order.push_back(i); });
    });
    worker.join();
    EXPECT_TRUE(main.WaitFor(std::chrono::milliseconds(0)));
    PumpMainThread();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // A call posted while the main thread was not waiting is found by the next wait.
    std::thread late([&] { PostToMainThread([&order] { order.push_back(5); }); });
    late.join();
    EXPECT_TRUE(main.WaitFor(std::chrono::minutes(2)));
    PumpMainThread();
    EXPECT_EQ(order.back(), 5);
}

}  // namespace
}  // namespace zv::cli
