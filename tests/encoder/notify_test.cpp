// Terminate notifications and stopping: each notification names its batch and
// none reaches the next batch, a raising handler is logged on a notifier
// thread too, and a stop reaches every task before it waits for any.

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoder/encoder_fixture.h"

namespace zv::test {
namespace {

class EncoderNotify : public EncoderTest {
  protected:
    int Add(TFFEncoder& enc, const std::string& src, const std::string& out,
            TOutputOptions o = {}) {
        int t = enc.AddTask(src);
        EXPECT_GE(t, 0) << enc.LastErrMsg();
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "mp2";
        EXPECT_TRUE(enc.SetOutputFile(t, out, &o)) << enc.LastErrMsg();
        return t;
    }
    // Keeps the tasks busy long enough to be stopped on any machine.
    static void SlowHook(TFFEncoder& enc, std::atomic<int>& frames) {
        enc.OnVideoOutputHook = [&frames](TObject*, THookInfo* info) {
            ++frames;
            info->Update = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
    }
    static TOutputOptions Hooked() {
        TOutputOptions o;
        o.VideoOutputHook = true;
        return o;
    }
};

TEST_F(EncoderNotify, ClearTasksDeliversTheOldBatchBeforeTheNextStarts) {
    std::string src = Clip("src.mkv", 8.0);
    TFFEncoder enc;
    std::atomic<int> frames{0};
    SlowHook(enc, frames);
    struct Note {
        int batch, index;
        bool afterClear;
    };
    std::mutex m;
    std::vector<Note> notes;
    std::atomic<bool> cleared{false};
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& info) {
        // Slow handlers: the notifiers are still busy when the stop returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        std::lock_guard lk(m);
        notes.push_back({info.Batch, info.TaskIndex, cleared.load()});
    };
    for (int i = 0; i < 2; ++i)
        Add(enc, src, dir_.file("a" + std::to_string(i) + ".mkv"), Hooked());
    enc.StartTask(2);
    const int first = enc.Batch();
    ASSERT_TRUE(WaitFor([&] { return frames.load() > 4; }));
    enc.StopTask(true);
    enc.ClearTasks();
    cleared = true;
    {
        std::lock_guard lk(m);
        ASSERT_EQ(notes.size(), 3u) << "every notification of the batch came before ClearTasks";
        EXPECT_EQ(notes.back().index, -1);
        for (const Note& n : notes) EXPECT_EQ(n.batch, first);
    }
    // The next batch at once: it hears only its own notifications.
    Add(enc, Clip("short.mkv", 0.3), dir_.file("b.mkv"));
    enc.OnVideoOutputHook = nullptr;
    enc.StartTask(1);
    EXPECT_EQ(enc.Batch(), first + 1);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lk(m);
        return notes.size() == 5u;
    }));
    std::lock_guard lk(m);
    for (size_t i = 3; i < notes.size(); ++i) {
        EXPECT_TRUE(notes[i].afterClear);
        EXPECT_EQ(notes[i].batch, first + 1);
    }
    EXPECT_EQ(notes.back().index, -1);
}

TEST_F(EncoderNotify, ARaisingHandlerOnANotifierThreadIsLogged) {
    std::string src = Clip("src.mkv", 0.3);
    std::mutex m;
    std::vector<std::string> lines;
    TFFLogger& logger = TFFLogger::Default();
    logger.TriggerEventInMainThread = false;
    logger.OnLog = [&](TObject*, uint32_t, TLogLevel level, const std::string& msg) {
        std::lock_guard lk(m);
        if (level <= llError) lines.push_back(msg);
    };
    std::atomic<bool> final{false};
    {
        TFFEncoder enc;
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& info) {
            if (info.TaskIndex < 0) {
                final = true;
                return;
            }
            throw std::runtime_error("handler broke");
        };
        Add(enc, src, dir_.file("out.mkv"));
        enc.StartTask(1);
        ASSERT_TRUE(WaitFor([&] { return final.load(); }));
        enc.ClearTasks();
    }
    logger.OnLog = nullptr;
    std::lock_guard lk(m);
    bool found = false;
    for (const std::string& l : lines)
        found |= l.find("OnTerminate: handler broke") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(EncoderNotify, StopReachesEveryTaskBeforeWaitingForAny) {
    std::string src = Clip("src.mkv", 8.0);
    TFFEncoder enc;
    enc.SetTriggerEventInMainThread(false);
    std::atomic<int> frames{0};
    SlowHook(enc, frames);
    // Which tasks are in their loop (a task stopped in its set-up makes no
    // last report).
    std::mutex hm;
    std::set<int> hooked;
    TVideoHookEvent slow = enc.OnVideoOutputHook;
    enc.OnVideoOutputHook = [&](TObject* sender, THookInfo* info) {
        {
            std::lock_guard lk(hm);
            hooked.insert(info->TaskIndex);
        }
        slow(sender, info);
    };
    std::mutex m;
    std::vector<std::string> late;  // tasks not yet asked when another ended
    int ends = 0;
    enc.OnProgress = [&](TObject*, TProgressInfo* p) {
        // The last report of a task, on its worker, before it terminates.
        if (p->FileIndex != -1) return;
        std::lock_guard lk(m);
        for (int j = 0; j < enc.TaskCount(); ++j)
            if (!enc.Task(j)->StopWanted())
                late.push_back(std::to_string(j) + " at the end of " +
                               std::to_string(p->TaskIndex));
    };
    std::atomic<bool> final{false};
    // Counted here: a task stopped before its loop began sends no last report.
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& info) {
        if (info.TaskIndex < 0) {
            final = true;
            return;
        }
        std::lock_guard lk(m);
        ++ends;
    };
    for (int i = 0; i < 3; ++i)
        Add(enc, src, dir_.file("s" + std::to_string(i) + ".mkv"), Hooked());
    enc.StartTask(3);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lk(hm);
        return hooked.size() == 3;
    }));
    enc.StopTask(true);
    ASSERT_TRUE(WaitFor([&] { return final.load(); }));
    std::lock_guard lk(m);
    EXPECT_EQ(ends, 3);
    EXPECT_TRUE(late.empty()) << late.front();
}

}  // namespace
}  // namespace zv::test
