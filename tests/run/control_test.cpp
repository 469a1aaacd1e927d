// Starting, stopping, pausing and terminating tasks; errors during a run.
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>

#include "run/run_fixture.h"
#include "runtime/output_file.h"

namespace zv::test {
namespace {

// A long input so that a run is still going when the test acts on it.
std::string LongInput(const TempDir& dir) {
    // Twenty seconds at 25 fps make 500 pictures, so a test that acts after the first 50 or so
    // still has most of the run ahead of it.
    MediaSpec spec = VideoAudio(20.0, "mpeg4", "aac");
    return MakeMedia(dir.file("long.mp4"), spec);
}

class ControlTest : public RunTest {
  protected:
    void StartAndWaitForProgress(int minFrames = 50) { StartAndWaitForFrames(minFrames); }
};

TEST_F(ControlTest, StopMidRunWritesTheTrailer) {
    const std::string out = dir_.file("out.avi");
    Configure({LongInput(dir_)}, out, "vcodec=mpeg4\nacodec=libmp3lame\n");
    StartAndWaitForProgress();
    // With true the call returns after the run has ended, so the counters and state flags below
    // can be read without another wait. A stopped run counts neither as finished nor as failed.
    task_->StopRun(true);
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_FALSE(task_->Finished());
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_FALSE(task_->Running());
    EXPECT_TRUE(task_->Terminated());
    // A final report was sent, and the partial file plays.
    EXPECT_EQ(ProgressCopy().back().fileIndex, -1);
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    EXPECT_GE(p.Find("video")->frames, 50);
    EXPECT_LT(p.duration, 19.0);
}

TEST_F(ControlTest, PauseHoldsTheWorkerAndResumeFinishes) {
    const std::string out = dir_.file("out.avi");
    Configure({LongInput(dir_)}, out, "vcodec=mpeg4\nan=1\n");
    StartAndWaitForProgress();
    task_->PauseRun();
    EXPECT_TRUE(task_->Paused());
    // Let the worker reach its gate, then nothing may move.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Reports already under way have arrived by now. An equal count after a second sleep shows
    // that the worker stands still, and the unset runDone below that it is held, not ended.
    const size_t reports = ProgressCopy().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ProgressCopy().size(), reports);
    EXPECT_EQ(terminates_.load(), 0);
    EXPECT_FALSE(task_->Control->runDone.IsSet());
    task_->ResumeRun();
    EXPECT_FALSE(task_->Paused());
    WaitTerminated();
    EXPECT_TRUE(task_->Finished());
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    EXPECT_NEAR(p.Find("video")->frames, 500, 1);
}

TEST_F(ControlTest, StopWhilePausedResumesAndEnds) {
    const std::string out = dir_.file("out.avi");
    Configure({LongInput(dir_)}, out, "vcodec=mpeg4\nan=1\n");
    StartAndWaitForProgress();
    task_->PauseRun();
    // A worker held by the pause cannot act on a stop request, so the stop has to release it
    // first; otherwise this waiting call would not return.
    task_->StopRun(true);
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_FALSE(task_->Finished());
    EXPECT_TRUE(FFProbe(out).ok);
}

TEST_F(ControlTest, EncoderErrorEndsTheTaskWithItsMessage) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    // MPEG-4 refuses a time base denominator above 65535.
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\nr=100000\nan=1\n");
    // The rate of 100000 gives a time base of 1/100000, whose denominator is over the limit. The
    // options themselves are accepted, and the failure comes when the run opens the encoder.
    RunThreaded();
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_TRUE(task_->Error());
    EXPECT_FALSE(task_->Finished());
    EXPECT_EQ(task_->ErrorMessage(),
              "Error while opening encoder for output stream #0.0 (Video) - maybe incorrect "
              "parameters such as bit_rate, rate, width or height. Please check error log message "
              "to find out more detail information.");
    EXPECT_TRUE(task_->OpenEncoders.empty());
    EXPECT_TRUE(task_->OpenDecoders.empty());
    EXPECT_TRUE(task_->OutputFiles.empty());
}

// A callback that throws something other than a std::exception (here from the
// final report) must not leave the task running without its notification.
TEST_F(ControlTest, ForeignExceptionStillTerminatesOnce) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    const std::string out = dir_.file("out.avi");
    task_->OnProgress = [](TCustomFFmpeg*, int fileIndex, int, int, float, float, int64_t, int64_t,
                           int64_t) {
        // Index -1 marks the final report, so the earlier ones pass and the throw comes after the
        // output is written. An int is no std::exception, so a handler for that type would let it
        // through.
        if (fileIndex == -1) throw 42;
    };
    Configure({in}, out, "vcodec=mpeg4\nan=1\n");
    ASSERT_NO_FATAL_FAILURE(StartThreaded());
    WaitRunDone();
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_TRUE(task_->Terminated());
    EXPECT_FALSE(task_->Running());
    EXPECT_TRUE(task_->Error());
    EXPECT_TRUE(task_->OpenEncoders.empty());
    EXPECT_TRUE(task_->OpenDecoders.empty());
    EXPECT_TRUE(task_->OutputFiles.empty());
    // The trailer came before the report: the file is complete, but a task
    // that failed gives it no final name.
    EXPECT_FALSE(std::filesystem::exists(out));
    // The output is written under its partial name and takes the final one on success. Here the
    // data stays under the partial name, where ffprobe can still read it.
    EXPECT_TRUE(FFProbe(PartialFileName(out)).ok);
    // A stop afterwards finds no worker.
    task_->StopOrTerminate(true);
    EXPECT_EQ(terminates_.load(), 1);
}

TEST_F(ControlTest, StartWithoutInputTerminatesAtOnce) {
    task_->SetOption("vcodec", "mpeg4");
    // An output needs an input to take its streams from; without one the output has none.
    ASSERT_GT(task_->AddOutputFile(dir_.file("out.avi")), 0) << task_->LastErrMsg();
    // Null means that no worker was made, even though a threaded run was asked for. The
    // notification is sent from inside the call, which is why it arrives on the test's own thread
    // and needs no wait.
    EXPECT_EQ(task_->StartRun(true, tpNormal), nullptr);
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_EQ(terminateThread_, std::this_thread::get_id());
    EXPECT_TRUE(task_->Error());
    EXPECT_EQ(task_->ErrorMessage(), "At least one input file must be specified");
    EXPECT_TRUE(LoggedContaining("At least one input file must be specified"));
    // Terminated: it cannot start again.
    EXPECT_EQ(task_->StartRun(true, tpNormal), nullptr);
    EXPECT_EQ(terminates_.load(), 1);
}

TEST_F(ControlTest, StartWithoutOutputTerminatesAtOnce) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    ASSERT_TRUE(task_->AddInputFile(in));
    EXPECT_EQ(task_->StartRun(false, tpNormal), nullptr);
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_EQ(task_->ErrorMessage(), "At least one output file must be specified");
    EXPECT_TRUE(task_->InputFiles.empty());  // released
}

TEST_F(ControlTest, SecondStartDoesNothing) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\nan=1\n");
    TConvertThread* worker = task_->StartRun(true, tpNormal);
    ASSERT_NE(worker, nullptr);
    // A worker is made suspended, so the first run cannot have ended before this second call. The
    // call is refused and leaves the existing worker untouched.
    EXPECT_EQ(task_->StartRun(true, tpNormal), nullptr);
    worker->Resume();
    WaitTerminated();
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_TRUE(task_->Finished());
}

TEST_F(ControlTest, InlineRunNotifiesOnTheCallersThread) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    const std::string out = dir_.file("out.avi");
    Configure({in}, out, "vcodec=mpeg4\nacodec=libmp3lame\n");
    EXPECT_EQ(task_->StartRun(false, tpNormal), nullptr);
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_EQ(terminateThread_, std::this_thread::get_id());
    EXPECT_TRUE(task_->Finished());
    EXPECT_TRUE(FFProbe(out).ok);
}

TEST_F(ControlTest, NeverStartedTaskGetsOneTerminateFromAnotherThread) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\n");
    // No worker exists that could send the notification, so another thread sends it and the call
    // waits for that. Further stops, waiting or not, must leave the count at one.
    task_->StopOrTerminate(true);
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_NE(terminateThread_, std::this_thread::get_id());
    EXPECT_TRUE(task_->Terminated());
    task_->StopOrTerminate(true);
    task_->StopOrTerminate(false);
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_EQ(task_->StartRun(true, tpNormal), nullptr);
}

// A terminate handler that throws on the notifier thread: the task still
// ends once, the waiter is released and what was thrown is logged.
TEST_F(ControlTest, ThrowingTerminateHandlerIsLoggedNotLost) {
    struct Case {
        std::function<void()> thrower;
        const char* logged;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("handler broke"); },
         "terminate notification: handler broke"},
        {[] { throw 7; }, "terminate notification: unknown exception"},
    };
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // A terminated task cannot be started again, so each case gets a new one with the count
        // back at zero.
        Fresh();
        Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\n");
        // This replaces the fixture's handler and therefore counts by itself, before the throw,
        // because nothing after it would run. Holding c by reference works since the stop below
        // waits for the handler.
        task_->OnTerminate = [this, &c](TCustomFFmpeg*) {
            ++terminates_;
            c.thrower();
        };
        task_->StopOrTerminate(true);
        // Whoever waits for the end waits for this event, so it has to be set even when the
        // handler leaves by an exception.
        EXPECT_TRUE(task_->Control->terminateDone.IsSet());
        EXPECT_EQ(terminates_.load(), 1);
        EXPECT_TRUE(task_->Terminated());
        EXPECT_TRUE(LoggedContaining(c.logged));
    }
}

TEST_F(ControlTest, StoppingACreatedButUnstartedWorkerEndsIt) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\n");
    ASSERT_NE(task_->StartRun(true, tpNormal), nullptr);
    // The worker is still suspended and the test does not resume it. The stop must bring it to its
    // end itself, or the wait would last forever.
    task_->StopOrTerminate(true);
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_FALSE(task_->Finished());
}

TEST_F(ControlTest, StopWithoutWaitStartsAnUnstartedWorker) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\n");
    ASSERT_NE(task_->StartRun(true, tpNormal), nullptr);
    task_->StopRun(false);
    // The worker runs, sees the stop request and terminates on its own.
    WaitRunDone();
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_TRUE(task_->Terminated());
    EXPECT_FALSE(task_->Finished());
}

TEST_F(ControlTest, PauseBeforeTheWorkerStartsDoesNotHoldIt) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\n");
    TConvertThread* worker = task_->StartRun(true, tpNormal);
    ASSERT_NE(worker, nullptr);
    task_->PauseRun();
    // The pause has no effect on a worker that is not running yet. If it were remembered, Resume
    // would start a worker that stops at its gate and WaitTerminated would hang.
    ASSERT_FALSE(task_->Paused());
    worker->Resume();
    WaitTerminated();
    EXPECT_TRUE(task_->Finished());
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
}

TEST_F(ControlTest, ListStopsAndFreesItsTasks) {
    TFFmpegList list;
    std::atomic<int> ends{0};
    for (int i = 0; i < 3; ++i) {
        // The list takes over the tasks and frees them in Delete and Clear, so the raw pointers
        // are not deleted here.
        auto* t = new TFFmpeg();
        t->ResetTask();
        t->OnTerminate = [&ends](TCustomFFmpeg*) { ++ends; };
        EXPECT_EQ(list.Add(t), i);
    }
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(list.Get(1)), 1);
    EXPECT_EQ(list.IndexOf(task_.get()), -1);
    list.SetPreviewBitmapOnAll(true);
    // The bitmap switch has the bit value 2 and the preview switch 1. Turning the bitmap off again
    // leaves 1, so that call does not disturb the preview.
    EXPECT_EQ(list.Get(0)->PostHookFlags, 2);
    EXPECT_TRUE(list.Get(0)->PostHookFlagsChanged);
    list.SetPreviewOnAll(true);
    list.SetPreviewBitmapOnAll(false);
    EXPECT_EQ(list.Get(2)->PostHookFlags, 1);
    // None of the three was started, yet each gives its one notification, as a single unstarted
    // task does. They stay in the list, so Delete then takes the count from 3 to 2.
    list.StopAll(true);
    EXPECT_EQ(ends.load(), 3);
    list.Delete(0);
    EXPECT_EQ(list.Count(), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ControlTest, TwoTasksRunAtOnce) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    auto second = std::make_unique<TFFmpeg>();
    second->ResetTask();
    std::atomic<int> secondEnds{0};
    second->OnTerminate = [&](TCustomFFmpeg*) { ++secondEnds; };
    Configure({in}, dir_.file("a.avi"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    ASSERT_TRUE(second->AddInputFile(in));
    second->SetOption("vcodec", "mpeg4");
    second->SetOption("r", "100000");  // fails when its encoder opens
    ASSERT_GT(second->AddOutputFile(dir_.file("b.avi")), 0);
    TConvertThread* w1 = task_->StartRun(true, tpNormal);
    TConvertThread* w2 = second->StartRun(true, tpLower);
    w1->Resume();
    w2->Resume();
    WaitTerminated();
    while (secondEnds.load() == 0) PumpMainThread();
    // The counter rises inside the handler, when the worker may not have left yet. The waiting
    // stop lets it end before the task is destroyed.
    second->StopRun(true);
    EXPECT_TRUE(task_->Finished());
    EXPECT_FALSE(task_->Error());
    EXPECT_TRUE(second->Error());
    EXPECT_TRUE(FFProbe(dir_.file("a.avi")).ok);
}

}  // namespace
}  // namespace zv::test
