// Batches through StartTask: successors, the final notification, inline runs,
// busy checks, stop, pause, hooks and where events are delivered.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "encoder/encoder_fixture.h"
#include "probe/probe.h"
#include "runtime/bitmap.h"

namespace zv::test {
namespace {

// Collect stores the terminate notifications in notes_, tests wait with WaitFor, which also serves
// the main-thread queue, and GotFinal ends the wait. The final notification of a batch carries a
// negative index and comes after those of its tasks.
class EncoderRun : public EncoderTest {
  protected:
    // Adds a task converting src into out (mpeg4/mp2 in Matroska).
    int Add(TFFEncoder& enc, const std::string& src, const std::string& out,
            TOutputOptions o = {}) {
        int t = enc.AddTask(src);
        EXPECT_GE(t, 0) << enc.LastErrMsg();
        // Codecs are filled in only where the caller left them empty, so a test can still choose
        // its own.
        if (o.VideoCodec.empty()) o.VideoCodec = "mpeg4";
        if (o.AudioCodec.empty()) o.AudioCodec = "mp2";
        EXPECT_TRUE(enc.SetOutputFile(t, out, &o)) << enc.LastErrMsg();
        return t;
    }

    // The thread is kept because the place of delivery is part of what the tests check.
    struct Note {
        int index;
        bool finished, exception;
        std::string msg;
        std::thread::id thread;
    };
    // Collects terminate notifications from whatever thread they come on.
    void Collect(TFFEncoder& enc) {
        // The handler can run on a notifier thread while the test polls, hence the lock. It holds
        // this, so the encoder must not outlive the fixture; the encoders here are locals of the
        // test bodies.
        enc.OnTerminate = [this](TObject* sender, const TTerminateInfo& info) {
            std::lock_guard lk(m_);
            notes_.push_back({info.TaskIndex, info.Finished, info.Exception, info.ExceptionMsg,
                              std::this_thread::get_id()});
        };
    }
    bool GotFinal() {
        std::lock_guard lk(m_);
        return std::any_of(notes_.begin(), notes_.end(), [](auto& n) { return n.index < 0; });
    }
    // Returns a copy, so the checks can go through it without holding the lock.
    std::vector<Note> Notes() {
        std::lock_guard lk(m_);
        return notes_;
    }

    std::mutex m_;
    std::vector<Note> notes_;
};

// Five tasks with a limit of two. The hook checks the order at the first frame of each task, on
// the workers, and collects what it finds wrong for the test thread to report at the end.
TEST_F(EncoderRun, TwoAtATimeEachTerminationStartsTheNext) {
    std::string src = Clip("src.mkv", 1.0);
    TFFEncoder hooked;
    // Hook and progress then run directly on the workers, so they see the state at that moment and
    // not when the main thread gets round to its queue. The price is that everything they share
    // needs m.
    hooked.SetTriggerEventInMainThread(false);
    Collect(hooked);

    // A task has started once its run is under way (its run-done event is
    // reset from the start until the worker leaves) or once it reported its
    // end. Tasks start in index order, two at a time: when task k shows its
    // first frame, every task before it has started, and at least k - 1 of
    // them have reported their end (the last report comes before the
    // termination that starts the successor).
    std::mutex m;
    std::set<int> seen, ended;
    std::vector<std::string> violations;
    // Call with m held, since it reads ended. That set is asked first because runDone is set again
    // once the worker has left, and a finished task would otherwise look as if it had not started.
    auto started = [&](int j) {
        TFFmpeg* t = hooked.Task(j);
        return ended.count(j) || (t && t->Control && !t->Control->runDone.IsSet());
    };
    hooked.OnVideoOutputHook = [&](TObject*, THookInfo* info) {
        std::lock_guard lk(m);
        int k = info->TaskIndex;
        // insert reports true only for a new index, so the checks run once per task, at its first
        // frame.
        if (seen.insert(k).second) {
            for (int j = 0; j < k; ++j)
                if (!started(j))
                    violations.push_back(std::to_string(k) + " before " + std::to_string(j));
            // Task 3, for example, gets a place only after two of tasks 0 to 2 are over, so ended
            // must hold at least 2. The cast keeps the comparison signed: for task 0 the bound is
            // -1, which an unsigned comparison would turn into a huge number.
            if (static_cast<int>(ended.size()) < k - 1)
                violations.push_back(std::to_string(k) + " with " + std::to_string(ended.size()) +
                                     " ended");
            int running = 0;
            for (int j = 0; j < hooked.TaskCount(); ++j)
                if (started(j) && !ended.count(j)) ++running;
            if (running > 2) violations.push_back(std::to_string(running) + " running");
        }
        info->Update = false;
    };
    hooked.OnProgress = [&](TObject*, TProgressInfo* p) {
        std::lock_guard lk(m);
        // FileIndex -1 marks the last report of a task.
        if (p->FileIndex == -1) ended.insert(p->TaskIndex);
    };
    TOutputOptions o;
    o.VideoOutputHook = true;
    for (int i = 0; i < 5; ++i) Add(hooked, src, dir_.file("hook" + std::to_string(i) + ".mkv"), o);

    hooked.StartTask(2);
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
    auto notes = Notes();
    // Five tasks and the final notification.
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_EQ(notes.back().index, -1);
    EXPECT_TRUE(notes.back().finished);
    std::set<int> indexes;
    // Stops before the last entry, the final notification. Written as i + 1 so that an empty list
    // could not make the unsigned size wrap round.
    for (size_t i = 0; i + 1 < notes.size(); ++i) {
        indexes.insert(notes[i].index);
        EXPECT_TRUE(notes[i].finished) << notes[i].index << " " << notes[i].msg;
        EXPECT_FALSE(notes[i].exception) << notes[i].msg;
        EXPECT_NE(notes[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(indexes, (std::set<int>{0, 1, 2, 3, 4}));
    {
        std::lock_guard lk(m);
        EXPECT_EQ(seen.size(), 5u);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(violations.empty()) << violations.front();
    }
    EXPECT_TRUE(hooked.AllTerminated());
    // Two at a time: each task shares the machine with one other.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(hooked.Task(i)->RunningTasks, 2) << i;
    // The end of the last task does not free the encoder; ClearTasks removes the tasks and ends
    // the working state.
    hooked.ClearTasks();
    EXPECT_EQ(hooked.TaskCount(), 0);
    EXPECT_FALSE(hooked.Working());
}

// StartTask(0) runs the tasks on the calling thread, one after another, and returns when the batch
// is over. That is why there is no WaitFor here and why the notifications can be compared by
// position.
TEST_F(EncoderRun, InlineRunDeliversEverythingBeforeReturning) {
    std::string src = Clip("src.mkv", 0.5);
    TFFEncoder enc;
    Collect(enc);
    for (int i = 0; i < 3; ++i) Add(enc, src, dir_.file("out" + std::to_string(i) + ".mkv"));
    enc.StartTask(0);
    auto notes = Notes();
    // Three tasks and the final notification, which comes last.
    ASSERT_EQ(notes.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notes[i].index, i);
        EXPECT_TRUE(notes[i].finished);
        EXPECT_EQ(notes[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(notes[3].index, -1);
    EXPECT_EQ(notes[3].thread, std::this_thread::get_id());
    EXPECT_TRUE(enc.AllTerminated());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(enc.Task(i)->RunningTasks, 1) << i;  // one after another
    for (int i = 0; i < 3; ++i) {
        TFFDecoder probe;
        ASSERT_TRUE(probe.OpenMedia(dir_.file("out" + std::to_string(i) + ".mkv")));
        EXPECT_EQ(probe.VideoStreamCount(), 1);
        EXPECT_EQ(probe.AudioStreamCount(), 1);
    }
}

// The handler throws on every call, the final one included. Each task must still be counted and
// the next one started, or the batch would never end and ClearTasks would refuse.
TEST_F(EncoderRun, InlineHandlerThatRaisesStillEndsTheBatch) {
    std::string src = Clip("src.mkv", 0.3);
    TFFEncoder enc;
    std::vector<int> indexes;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& info) {
        indexes.push_back(info.TaskIndex);
        throw std::runtime_error("handler failed");
    };
    for (int i = 0; i < 2; ++i) Add(enc, src, dir_.file("out" + std::to_string(i) + ".mkv"));
    // A task that cannot start terminates inside StartRun, outside the run's guard.
    ASSERT_EQ(enc.AddTask(src), 2);
    // Index 2 has no output file, so its termination comes from the failed start and not from a
    // run.
    enc.StartTask(0);
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, -1}));
    EXPECT_TRUE(enc.AllTerminated());
    EXPECT_EQ(ErrorOf([&] { enc.ClearTasks(); }), "");
    EXPECT_FALSE(enc.Working());
}

// A batch that has ended still counts as working until ClearTasks. Until then the calls that would
// change the task list, and a second start, throw; ErrorOf turns the exception into its text.
TEST_F(EncoderRun, BusyUntilClearTasks) {
    std::string src = Clip("src.mkv", 0.3);
    TFFEncoder enc;
    Add(enc, src, dir_.file("out.mkv"));
    enc.StartTask(0);
    ASSERT_TRUE(enc.AllTerminated());
    EXPECT_EQ(ErrorOf([&] { enc.AddTask(src); }), "Cannot AddTask while working.");
    EXPECT_EQ(ErrorOf([&] { enc.SetOutputFile(0, dir_.file("x.mkv")); }),
              "Cannot SetOutputFile while working.");
    EXPECT_EQ(ErrorOf([&] { enc.RemoveTask(0); }), "Cannot RemoveTask while working.");
    EXPECT_EQ(ErrorOf([&] { enc.StartTask(1); }), "Cannot StartTask while working.");
    // The refused calls must have left the list as it was.
    EXPECT_EQ(enc.TaskCount(), 1);
    enc.ClearTasks();
    EXPECT_GE(enc.AddTask(src), 0);
}

TEST_F(EncoderRun, ClearTasksIsRefusedWhileTasksRun) {
    std::string src = Clip("src.mkv", 2.0);
    TFFEncoder enc;
    Collect(enc);
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    // The hook holds the worker until the refusal has been checked.
    enc.OnVideoOutputHook = [&](TObject*, THookInfo*) {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    TOutputOptions o;
    o.VideoOutputHook = true;
    Add(enc, src, dir_.file("out.mkv"), o);
    enc.StartTask(1);
    // Only when the hook has been entered is it certain that a worker is in the middle of its run.
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    EXPECT_EQ(ErrorOf([&] { enc.ClearTasks(); }), "Cannot ClearTasks while working.");
    // Must come before the wait: the worker is held in the hook and no final notification can
    // arrive until it is let go.
    release = true;
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
    enc.ClearTasks();
}

// With no handler set, AllTerminated is the only sign of the end. One task runs at a time, so
// three files with content show that each end started the next task.
TEST_F(EncoderRun, WithoutOnTerminateTasksStillCountAndStartSuccessors) {
    std::string src = Clip("src.mkv", 0.4);
    TFFEncoder enc;
    for (int i = 0; i < 3; ++i) Add(enc, src, dir_.file("out" + std::to_string(i) + ".mkv"));
    enc.StartTask(1);
    ASSERT_TRUE(WaitFor([&] { return enc.AllTerminated(); }));
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(std::filesystem::file_size(dir_.file("out" + std::to_string(i) + ".mkv")), 0u);
    enc.ClearTasks();
}

TEST_F(EncoderRun, ATaskThatCannotStartFailsAloneTheOthersGoOn) {
    std::string src = Clip("src.mkv", 0.3);
    TFFEncoder enc;
    Collect(enc);
    Add(enc, src, dir_.file("a.mkv"));
    ASSERT_EQ(enc.AddTask(src), 1);  // no output
    Add(enc, src, dir_.file("c.mkv"));
    enc.StartTask(3);
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
    // The tasks run side by side and may end in any order, so the notes are looked up by index,
    // with -1 for the final one.
    std::map<int, Note> byIndex;
    for (const Note& n : Notes()) byIndex[n.index] = n;
    ASSERT_EQ(byIndex.size(), 4u);
    EXPECT_TRUE(byIndex[0].finished);
    EXPECT_FALSE(byIndex[0].exception);
    EXPECT_TRUE(byIndex[1].exception);
    EXPECT_FALSE(byIndex[1].finished);
    EXPECT_EQ(byIndex[1].msg, "At least one output file must be specified");
    EXPECT_TRUE(byIndex[2].finished);
    // The final notification speaks for the batch and not for its tasks: it reports finished and
    // no exception although task 1 failed.
    EXPECT_TRUE(byIndex[-1].finished);
    EXPECT_FALSE(byIndex[-1].exception);
    EXPECT_EQ(byIndex[-1].msg, "");
}

TEST_F(EncoderRun, StopWithWaitEndsPausedTasksWithUsableFiles) {
    std::string src = Clip("src.mkv", 20.0);
    TFFEncoder enc;
    Collect(enc);
    enc.SetProgressInterval(100);
    bool progressOnMain = true;
    bool paused = false;
    // Once both running tasks report written media the batch pauses: the
    // workers then wait at their next packet, holding no lock, until the stop
    // resumes them one by one. (A task stopped before its first packet leaves
    // no file, so a slow machine must not pause the second that early.)
    std::set<int> written;
    enc.OnProgress = [&](TObject*, TProgressInfo* info) {
        progressOnMain &= IsMainThread();
        if (info->CurrentDuration > 10000) written.insert(info->TaskIndex);
        if (!paused && written.size() == 2) {
            enc.PauseTask();
            paused = true;
        }
    };
    // Each frame is held a little in the output hook, so that no task reaches
    // its end before the pause however fast the machine is.
    enc.OnVideoOutputHook = [](TObject*, THookInfo* info) {
        info->Update = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    TOutputOptions slow;
    slow.VideoOutputHook = true;
    // Each file in one piece: a chunked task stopped before its chunks wrote a
    // picture leaves no file (tested with the chunks), and a slow machine may
    // pause it that early.
    enc.SetChunks(1);
    for (int i = 0; i < 2; ++i) Add(enc, src, dir_.file("out" + std::to_string(i) + ".mkv"), slow);
    // A third task never gets to start: it terminates through the stop.
    Add(enc, src, dir_.file("out2.mkv"), slow);
    enc.StartTask(2);
    ASSERT_TRUE(WaitFor([&] { return paused; }));
    enc.StopTask(true);
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
    std::map<int, Note> byIndex;
    for (const Note& n : Notes()) byIndex[n.index] = n;
    ASSERT_EQ(byIndex.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(byIndex[i].finished) << i;
        EXPECT_FALSE(byIndex[i].exception) << byIndex[i].msg;
        // Trailer written: the file opens and is shorter than the source.
        TFFDecoder probe;
        ASSERT_TRUE(probe.OpenMedia(dir_.file("out" + std::to_string(i) + ".mkv"))) << i;
        EXPECT_LT(probe.ReadStreamInfo().Duration, 19000000);
    }
    EXPECT_FALSE(byIndex[2].finished);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("out2.mkv")) &&
                 std::filesystem::file_size(dir_.file("out2.mkv")) > 0);
    EXPECT_TRUE(progressOnMain);
    enc.ClearTasks();
}

TEST_F(EncoderRun, PauseAndResume) {
    std::string src = Clip("src.mkv", 2.0);
    TFFEncoder enc;
    Collect(enc);
    std::atomic<int> reports{0};
    enc.SetProgressInterval(100);
    enc.OnProgress = [&](TObject*, TProgressInfo*) { ++reports; };
    Add(enc, src, dir_.file("out.mkv"));
    enc.StartTask(1);
    ASSERT_TRUE(WaitFor([&] { return reports.load() > 0; }));
    enc.PauseTask();
    // The short task may have ended between the first report and the pause, so a terminated task
    // is accepted too.
    EXPECT_TRUE(enc.Task(0)->Paused() || enc.Task(0)->Terminated());
    enc.ResumeTask();
    EXPECT_FALSE(enc.Task(0)->Paused());
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
    // The only task's own notification comes before the final one, so it is at the front.
    EXPECT_TRUE(Notes().front().finished);
    enc.ClearTasks();
}

// A task that ends while the batch is paused leaves its successor waiting:
// the pause reaches the encoder before task 0 runs, so task 0 (never paused
// itself) ends during the pause, as a task past its last pause point does.
TEST_F(EncoderRun, PausedBatchStartsNoWaitingTaskUntilResumed) {
    std::string src = Clip("src.mkv", 0.5);
    TFFEncoder enc;
    Collect(enc);
    std::mutex sm;
    std::vector<int> starts;
    std::vector<int> startBatches;
    enc.OnTaskStart = [&](TObject* sender, int index, int batch) {
        EXPECT_EQ(sender, &enc);
        {
            std::lock_guard lk(sm);
            starts.push_back(index);
            startBatches.push_back(batch);
        }
        if (index == 0) enc.PauseTask();
    };
    for (int i = 0; i < 3; ++i) Add(enc, src, dir_.file("out" + std::to_string(i) + ".mkv"));
    enc.StartTask(1);
    ASSERT_TRUE(WaitFor([&] {
        auto n = Notes();
        return std::any_of(n.begin(), n.end(), [](const Note& x) { return x.index == 0; });
    }));
    // Taking the terminate lock again waits for task 0's terminate step.
    enc.PauseTask();
    EXPECT_TRUE(enc.TasksPaused());
    {
        std::lock_guard lk(sm);
        EXPECT_EQ(starts, (std::vector<int>{0}));
    }
    EXPECT_EQ(enc.Task(1)->Control->phase.load(), TRunControl::kIdle);
    EXPECT_EQ(enc.Task(2)->Control->phase.load(), TRunControl::kIdle);
    EXPECT_FALSE(GotFinal());

    enc.ResumeTask();
    EXPECT_FALSE(enc.TasksPaused());
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
    {
        std::lock_guard lk(sm);
        EXPECT_EQ(starts, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(startBatches, std::vector<int>(3, enc.Batch()));
    }
    for (const Note& n : Notes()) EXPECT_TRUE(n.finished) << n.index << " " << n.msg;
    EXPECT_EQ(Notes().size(), 4u);
    enc.ClearTasks();
    EXPECT_FALSE(enc.TasksPaused());
}

// Waiting tasks end as stopped without running: no start, no media written.
TEST_F(EncoderRun, StopEndsWaitingTasksWithoutRunningThem) {
    std::string src = Clip("src.mkv", 3.0);
    TFFEncoder enc;
    Collect(enc);
    std::mutex sm;
    std::vector<int> starts;
    enc.OnTaskStart = [&](TObject*, int index, int) {
        std::lock_guard lk(sm);
        starts.push_back(index);
    };
    for (int i = 0; i < 4; ++i) Add(enc, src, dir_.file("out" + std::to_string(i) + ".mkv"));
    enc.StartTask(2);
    enc.StopTask(true);
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
    {
        std::lock_guard lk(sm);
        EXPECT_EQ(starts, (std::vector<int>{0, 1}));
    }
    std::map<int, Note> byIndex;
    for (const Note& n : Notes()) byIndex[n.index] = n;
    ASSERT_EQ(byIndex.size(), 5u);
    for (int i = 2; i < 4; ++i) {
        EXPECT_FALSE(byIndex[i].finished) << i;
        EXPECT_FALSE(byIndex[i].exception) << byIndex[i].msg;
        const std::string out = dir_.file("out" + std::to_string(i) + ".mkv");
        EXPECT_FALSE(std::filesystem::exists(out) && std::filesystem::file_size(out) > 0) << i;
    }
    enc.ClearTasks();
}

// A stop during a pause ends the waiting tasks too, and the batch is over.
TEST_F(EncoderRun, StopWhilePausedEndsTheBatch) {
    std::string src = Clip("src.mkv", 3.0);
    TFFEncoder enc;
    Collect(enc);
    std::atomic<int> startCount{0};
    enc.OnTaskStart = [&](TObject*, int, int) { ++startCount; };
    for (int i = 0; i < 3; ++i) Add(enc, src, dir_.file("out" + std::to_string(i) + ".mkv"));
    enc.StartTask(1);
    enc.PauseTask();
    enc.StopTask(true);
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
    EXPECT_EQ(startCount.load(), 1);
    EXPECT_EQ(Notes().size(), 4u);
    enc.ClearTasks();
}

// One task stopped while it waits ends alone, at once, takes no slot, and
// its turn is passed over; the others go on and the batch ends after all.
TEST_F(EncoderRun, StopOneEndsAWaitingTaskAloneTheOthersGoOn) {
    std::string src = Clip("src.mkv", 0.5);
    TFFEncoder enc;
    Collect(enc);
    std::mutex sm;
    std::vector<int> starts;
    enc.OnTaskStart = [&](TObject*, int index, int) {
        {
            std::lock_guard lk(sm);
            starts.push_back(index);
        }
        // The first one starts held, so the others surely wait.
        if (index == 0) enc.PauseOne(0);
    };
    for (int i = 0; i < 3; ++i) Add(enc, src, dir_.file("out" + std::to_string(i) + ".mkv"));
    enc.StartTask(1);
    EXPECT_TRUE(enc.TaskHeld(0));
    enc.StopOne(1);
    auto ended = [&](int index) {
        auto n = Notes();
        return std::any_of(n.begin(), n.end(), [&](const Note& x) { return x.index == index; });
    };
    ASSERT_TRUE(WaitFor([&] { return ended(1); }));
    // Task 0 still holds the only slot: nothing else started.
    EXPECT_EQ(enc.Task(2)->Control->phase.load(), TRunControl::kIdle);
    EXPECT_FALSE(ended(0));
    EXPECT_FALSE(GotFinal());

    enc.ResumeOne(0);
    EXPECT_FALSE(enc.TaskHeld(0));
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
    {
        std::lock_guard lk(sm);
        EXPECT_EQ(starts, (std::vector<int>{0, 2}));
    }
    std::map<int, Note> byIndex;
    for (const Note& n : Notes()) byIndex[n.index] = n;
    ASSERT_EQ(byIndex.size(), 4u);
    EXPECT_TRUE(byIndex[0].finished) << byIndex[0].msg;
    EXPECT_FALSE(byIndex[1].finished);
    EXPECT_FALSE(byIndex[1].exception) << byIndex[1].msg;
    EXPECT_TRUE(byIndex[2].finished) << byIndex[2].msg;
    const std::string out1 = dir_.file("out1.mkv");
    EXPECT_FALSE(std::filesystem::exists(out1) && std::filesystem::file_size(out1) > 0);
    enc.ClearTasks();
}

// The last waiting task stopped: the batch still ends once the others have.
TEST_F(EncoderRun, StopOneOfTheLastWaitingTaskStillEndsTheBatch) {
    std::string src = Clip("src.mkv", 0.5);
    TFFEncoder enc;
    Collect(enc);
    enc.OnTaskStart = [&](TObject*, int index, int) {
        if (index == 0) enc.PauseOne(0);
    };
    for (int i = 0; i < 2; ++i) Add(enc, src, dir_.file("out" + std::to_string(i) + ".mkv"));
    enc.StartTask(1);
    enc.StopOne(1);
    enc.ResumeOne(0);
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
    EXPECT_EQ(Notes().size(), 3u);
    enc.ClearTasks();
}

// A task paused on its own holds only itself; a running one stopped alone
// ends as stopped and the next one takes its slot.
TEST_F(EncoderRun, PauseOneAndStopOneActOnOneRunningTask) {
    std::string src = Clip("src.mkv", 0.5);
    std::string longSrc = Clip("long.mkv", 20.0);
    TFFEncoder enc;
    Collect(enc);
    enc.OnTaskStart = [&](TObject*, int index, int) {
        if (index == 0) enc.PauseOne(0);
    };
    Add(enc, longSrc, dir_.file("out0.mkv"));
    Add(enc, src, dir_.file("out1.mkv"));
    Add(enc, src, dir_.file("out2.mkv"));
    enc.StartTask(2);
    auto ended = [&](int index) {
        auto n = Notes();
        return std::any_of(n.begin(), n.end(), [&](const Note& x) { return x.index == index; });
    };
    // Task 1 runs beside the held task 0, then task 2 takes its slot.
    ASSERT_TRUE(WaitFor([&] { return ended(1) && ended(2); }));
    EXPECT_FALSE(ended(0));
    EXPECT_TRUE(enc.Task(0)->Paused());
    EXPECT_FALSE(GotFinal());

    enc.StopOne(0);
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
    std::map<int, Note> byIndex;
    for (const Note& n : Notes()) byIndex[n.index] = n;
    EXPECT_FALSE(byIndex[0].finished);
    EXPECT_FALSE(byIndex[0].exception) << byIndex[0].msg;
    EXPECT_TRUE(byIndex[1].finished);
    EXPECT_TRUE(byIndex[2].finished);
    enc.ClearTasks();
}

TEST_F(EncoderRun, ProgressReachesTheMainThreadOnlyWhenAsked) {
    for (bool mainThread : {true, false}) {
        std::string src = Clip("src.mkv", 1.0);
        TFFEncoder enc;
        Collect(enc);
        enc.SetTriggerEventInMainThread(mainThread);
        enc.SetProgressInterval(100);
        std::mutex m;
        std::vector<TProgressInfo> seen;
        std::vector<bool> onMain;
        enc.OnProgress = [&](TObject* sender, TProgressInfo* p) {
            EXPECT_EQ(sender, &enc);
            std::lock_guard lk(m);
            seen.push_back(*p);
            onMain.push_back(IsMainThread());
        };
        TOutputOptions o;
        o.Duration = 700000;
        Add(enc, src, dir_.file(mainThread ? "main.mkv" : "worker.mkv"), o);
        enc.StartTask(1);
        ASSERT_TRUE(WaitFor([&] { return GotFinal(); }));
        std::lock_guard lk(m);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().FileIndex, -1);
        EXPECT_EQ(seen.back().TotalDuration, 700000);
        EXPECT_EQ(seen.back().TaskIndex, 0);
        for (bool b : onMain) EXPECT_EQ(b, mainThread);
        notes_.clear();
    }
}

TEST_F(EncoderRun, OutputHookDrawsIntoEveryFrame) {
    std::string src = Clip("src.mkv", 0.5);
    TFFEncoder enc;
    Collect(enc);
    std::vector<int> frames;
    bool canvasHeld = false;
    enc.OnVideoOutputHook = [&](TObject*, THookInfo* info) {
        frames.push_back(info->FrameNumber);
        canvasHeld = !info->Bitmap->CanvasLock().try_lock();
        if (!canvasHeld) info->Bitmap->CanvasLock().unlock();
        TBitmap& b = *info->Bitmap;
        // Three bytes a pixel, so a row of 160 pixels is 480 bytes of 0xFF, which is white. Each
        // row is fetched through ScanLine because rows need not follow each other without a gap.
        for (int y = 0; y < b.Height(); ++y) std::fill_n(b.ScanLine(y), b.Width() * 3, 0xFF);
    };
    TOutputOptions o;
    o.VideoOutputHook = true;
    o.VideoCodec = "mpeg4";
    // A fine, fixed quantizer keeps the white close to white through the lossy codec.
    o.ExtOptions = "qscale=2";
    Add(enc, src, dir_.file("white.mkv"), o);
    enc.StartTask(0);
    ASSERT_FALSE(frames.empty());
    // Frame numbers start at 1 and have no gaps.
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], static_cast<int>(i) + 1);
    EXPECT_TRUE(canvasHeld);
    // The picture is read back from the written file, so the drawing must have reached the
    // encoder. The check takes the pixel at row 10, column 10 of the luma plane, and steps by
    // linesize because decoded rows can be padded.
    FramePtr last = DecodeVideoFrame(dir_.file("white.mkv"), 0);
    ASSERT_TRUE(last);
    // Luma of white is at the top of the range.
    EXPECT_GT(last->data[0][last->linesize[0] * 10 + 10], 230);
}

TEST_F(EncoderRun, DestroyingARunningEncoderStopsItsTasks) {
    std::string src = Clip("src.mkv", 4.0);
    // Declared outside the block so that it outlives the encoder: the handler may still count
    // reports until the destructor has stopped the tasks.
    std::atomic<int> reports{0};
    {
        TFFEncoder enc;
        enc.SetProgressInterval(100);
        enc.OnProgress = [&](TObject*, TProgressInfo*) { ++reports; };
        enc.OnTerminate = [&](TObject*, const TTerminateInfo&) {};
        for (int i = 0; i < 2; ++i) Add(enc, src, dir_.file("out" + std::to_string(i) + ".mkv"));
        enc.StartTask(2);
        // A report shows that work is under way, so the block is left with the batch running and
        // without StopTask or ClearTasks.
        ASSERT_TRUE(WaitFor([&] { return reports.load() > 0; }));
    }
    // Getting here is the result: the destructor returned instead of hanging.
    SUCCEED();
}

}  // namespace
}  // namespace zv::test

namespace zv::test {
namespace {

// The batch runs inline, so the hook is called on this thread before StartTask returns and the
// plain variables need no lock.
TEST_F(EncoderTest, AudioHookSeesTheDecodedSamples) {
    std::string src = Clip("src.mkv", 0.5);
    TFFEncoder enc;
    int calls = 0, badIndex = 0;
    int64_t bytes = 0, lastPts = -1;
    bool ordered = true;
    int rate = 0, channels = 0;
    enc.OnAudioHook = [&](TObject* sender, int task, int64_t pts, uint8_t* samples, int size,
                          int sampleRate, int ch, TSampleFormat) {
        ++calls;
        // Adds 1 for a call with a wrong task, a wrong sender or no samples; checking the sum once
        // avoids a failure message per call.
        badIndex += task != 0 || sender != &enc || !samples;
        // lastPts starts at -1, so a first timestamp of 0 passes; equal timestamps pass as well.
        ordered &= pts >= lastPts;
        lastPts = pts;
        bytes += size;
        rate = sampleRate;
        channels = ch;
    };
    int t = enc.AddTask(src);
    ASSERT_EQ(t, 0);
    TOutputOptions o;
    // The handler alone is not all the test sets: the output's options ask for the hook too.
    o.AudioHook = true;
    o.AudioCodec = "mp2";
    o.VideoCodec = "mpeg4";
    ASSERT_TRUE(enc.SetOutputFile(t, dir_.file("out.mkv"), &o)) << enc.LastErrMsg();
    enc.StartTask(0);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(badIndex, 0);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(rate, 44100);
    // Two channels of 16 bits make 4 bytes per sample time, so half a second at 44100 Hz is 88200
    // bytes. The tolerance is two mp2 frames of 1152 samples, 9216 bytes.
    EXPECT_EQ(channels, 2);
    // Half a second of 16-bit stereo, give or take a frame of the codec.
    EXPECT_NEAR(static_cast<double>(bytes), 0.5 * 44100 * 4, 1152 * 4 * 2);
}

}  // namespace
}  // namespace zv::test
