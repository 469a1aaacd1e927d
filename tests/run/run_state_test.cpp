// The run state read from other threads while the worker writes it, the one
// terminate notification under stops that race with the end of the run, and
// post-hook flags changed from two threads and during a preview.
#include <thread>

#include "run/run_fixture.h"

namespace zv::test {
namespace {

class RunState : public RunTest {};

TEST_F(RunState, StopsRacingTheEndOfTheRunNotifyOnce) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(0.2, "mpeg4", "ac3"));
    for (int round = 0; round < 12; ++round) {
        auto task = std::make_unique<TFFmpeg>();
        task->ResetTask();
        std::atomic<int> ends{0};
        task->OnTerminate = [&ends](TCustomFFmpeg*) { ++ends; };
        ASSERT_TRUE(task->AddInputFile(in));
        task->SetOption("vcodec", "mpeg4");
        task->SetOption("acodec", "ac3");
        ASSERT_GT(task->AddOutputFile(dir_.file("out" + std::to_string(round) + ".avi")), 0);
        TConvertThread* worker = task->StartRun(true, tpNormal);
        ASSERT_NE(worker, nullptr);
        worker->Resume();
        // Stops keep coming while the run ends by itself; the state is read all along.
        while (ends.load() == 0) {
            (void)task->Running();
            (void)task->Finished();
            (void)task->ErrorMessage();
            if (round % 2) task->StopOrTerminate(false);
            PumpMainThread();
        }
        for (int i = 0; i < 50; ++i) task->StopOrTerminate(false);
        task->StopAndWait();
        EXPECT_EQ(ends.load(), 1) << "round " << round;
        EXPECT_TRUE(task->Terminated());
        EXPECT_FALSE(task->Running());
    }
}

TEST_F(RunState, IdleTaskStoppedFromTwoThreadsNotifiesOnce) {
    for (int round = 0; round < 20; ++round) {
        auto task = std::make_unique<TFFmpeg>();
        task->ResetTask();
        std::atomic<int> ends{0};
        task->OnTerminate = [&ends](TCustomFFmpeg*) { ++ends; };
        std::thread other([&] { task->StopOrTerminate(false); });
        task->StopOrTerminate(false);
        other.join();
        task->StopAndWait();
        EXPECT_EQ(ends.load(), 1);
    }
}

TEST_F(RunState, PreviewFlagsChangedFromTwoThreadsKeepEveryBit) {
    TFFmpegList list;
    for (int i = 0; i < 2; ++i) {
        auto* t = new TFFmpeg();
        t->ResetTask();
        list.Add(t);
    }
    // Each thread owns one bit and leaves it set: a lost update would drop one.
    std::thread window([&] {
        for (int i = 0; i < 5000; ++i) list.SetPreviewOnAll(i % 2 == 0 || i == 4999);
    });
    for (int i = 0; i < 5000; ++i) list.SetPreviewBitmapOnAll(i % 2 == 0 || i == 4999);
    window.join();
    for (int i = 0; i < 2; ++i) {
        std::lock_guard lk(PostHookFlagsLock());
        EXPECT_EQ(list.Get(i)->PostHookFlags, 3);
        EXPECT_TRUE(list.Get(i)->PostHookFlagsChanged);
    }
}

TEST_F(RunState, PreviewTurnedOnAgainWhileTheWindowClosesStaysOn) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    std::atomic<int> shown{0};
    task_->OnPreviewWindow = [&](TCustomFFmpeg* t, TBitmap*, int, int64_t) {
        // The first window closes, and the user opens a new one meanwhile.
        if (++shown == 1) {
            t->SetPostHookFlags(1);
            return false;
        }
        return true;
    };
    task_->SetPostHookFlags(1);
    task_->PreviewInterval = 0;
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\nan=1\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_GT(shown.load(), 1);
    std::lock_guard lk(PostHookFlagsLock());
    EXPECT_EQ(task_->PostHookFlags, 1);
}

}  // namespace
}  // namespace zv::test
