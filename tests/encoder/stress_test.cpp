// Eight tasks at once under storms of pause, resume and stop from the main
// thread, while the workers wait on it for their progress reports. However
// the calls fall, every task ends exactly once, the batch ends, and every
// output is either whole (a task that finished), a closed shorter file (one
// that was stopped), or gone.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "encoder/encoder_fixture.h"
#include "probe/probe.h"

namespace zv::test {
namespace {

constexpr int kTasks = 8;
constexpr double kSeconds = 3.0;

class EncoderStress : public EncoderTest {
  protected:
    struct Note {
        int index;
        bool finished, exception;
        std::string msg;
    };

    void SetUpBatch(TFFEncoder& enc) {
        src_ = Clip("src.mkv", kSeconds);
        enc.SetProgressInterval(100);
        enc.OnProgress = [this](TObject*, TProgressInfo*) { ++reports_; };
        enc.OnTerminate = [this](TObject*, const TTerminateInfo& info) {
            std::lock_guard lk(m_);
            notes_.push_back({info.TaskIndex, info.Finished, info.Exception, info.ExceptionMsg});
        };
        // Each picture held a moment, so that the storm falls on running tasks
        // however fast the machine is.
        enc.OnVideoOutputHook = [](TObject*, THookInfo* info) {
            info->Update = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "mp2";
        o.VideoOutputHook = true;
        for (int i = 0; i < kTasks; ++i) {
            int t = enc.AddTask(src_);
            ASSERT_EQ(t, i) << enc.LastErrMsg();
            ASSERT_TRUE(enc.SetOutputFile(t, Output(i), &o)) << enc.LastErrMsg();
        }
    }
    // A Matroska file with no packet: its header magic and under 2 KB.
    static bool HeaderOnlyMatroska(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        unsigned char magic[4] = {};
        in.read(reinterpret_cast<char*>(magic), 4);
        std::error_code ec;
        return in && magic[0] == 0x1A && magic[1] == 0x45 && magic[2] == 0xDF && magic[3] == 0xA3 &&
               std::filesystem::file_size(path, ec) < 2048;
    }
    // Once the tasks are released no output is left empty.
    void ExpectNoEmptyOutput() const {
        for (int i = 0; i < kTasks; ++i) {
            std::error_code ec;
            EXPECT_FALSE(std::filesystem::exists(Output(i), ec) &&
                         std::filesystem::file_size(Output(i), ec) == 0)
                << Output(i);
        }
    }
    std::string Output(int i) const { return dir_.file("out" + std::to_string(i) + ".mkv"); }
    bool GotFinal() {
        std::lock_guard lk(m_);
        for (const Note& n : notes_)
            if (n.index < 0) return true;
        return false;
    }

    // What must hold once the batch is over. stopAsked: tasks a stop was
    // asked for (they may still have finished first).
    void ExpectEveryTaskEndedOnce(TFFEncoder& enc, const std::set<int>& stopAsked) {
        std::vector<Note> notes;
        {
            std::lock_guard lk(m_);
            notes = notes_;
        }
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.back().index, -1) << "the final notification comes last";
        std::map<int, Note> byIndex;
        for (const Note& n : notes) {
            EXPECT_TRUE(byIndex.emplace(n.index, n).second) << "task " << n.index << " twice";
        }
        ASSERT_EQ(byIndex.size(), static_cast<size_t>(kTasks + 1));
        EXPECT_TRUE(enc.AllTerminated());
        for (int i = 0; i < kTasks; ++i) {
            SCOPED_TRACE("task " + std::to_string(i));
            ASSERT_TRUE(byIndex.count(i));
            const Note& n = byIndex[i];
            EXPECT_FALSE(n.exception) << n.msg;
            if (!stopAsked.count(i)) {
                EXPECT_TRUE(n.finished) << "never stopped, yet not finished";
            }
            const std::string out = Output(i);
            std::error_code ec;
            const bool present =
                std::filesystem::exists(out, ec) && std::filesystem::file_size(out, ec) > 0;
            if (n.finished) {
                // Whole: as long as the source.
                TFFDecoder probe;
                ASSERT_TRUE(probe.OpenMedia(out)) << probe.LastErrMsg();
                EXPECT_GT(probe.ReadStreamInfo().Duration, (kSeconds - 0.3) * 1e6);
            } else if (present) {
                // Stopped on the way: closed, so it opens; or stopped before
                // its first packet: then only the container's opening and
                // closing elements are there, which the Matroska reader
                // refuses to open (as it does such a file of the ffmpeg tool).
                TFFDecoder probe;
                if (!probe.OpenMedia(out)) {
                    EXPECT_TRUE(HeaderOnlyMatroska(out))
                        << probe.LastErrMsg() << " (" << std::filesystem::file_size(out, ec)
                        << " bytes)";
                }
            }
        }
    }

    // Random batch calls from the main thread, serving it between them, until
    // the batch ends or `rounds` calls were made. Tasks below stopBelow may be
    // stopped on the way (recorded in stopAsked).
    void Storm(TFFEncoder& enc, uint32_t seed, int rounds, int stopBelow,
               std::set<int>& stopAsked) {
        std::mt19937 rng(seed);
        for (int round = 0; round < rounds && !GotFinal(); ++round) {
            const int task = static_cast<int>(rng() % kTasks);
            switch (rng() % 8) {
                case 0:
                    enc.PauseTask();
                    break;
                case 1:
                case 2:
                    enc.ResumeTask();
                    break;
                case 3:
                    enc.PauseOne(task);
                    break;
                case 4:
                case 5:
                    enc.ResumeOne(task);
                    break;
                case 6:
                    if (task < stopBelow) {
                        enc.StopOne(task);
                        stopAsked.insert(task);
                    }
                    break;
                default:
                    break;
            }
            PumpMainThread();
            if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Lets every paused or held task go on.
    void ResumeAll(TFFEncoder& enc) {
        enc.ResumeTask();
        for (int i = 0; i < kTasks; ++i) enc.ResumeOne(i);
        EXPECT_FALSE(enc.TasksPaused());
        for (int i = 0; i < kTasks; ++i) EXPECT_FALSE(enc.TaskHeld(i)) << i;
    }

    std::string src_;
    std::atomic<int> reports_{0};
    std::mutex m_;
    std::vector<Note> notes_;  // guarded by m_
};

TEST_F(EncoderStress, PauseResumeAndStopStormsOnEightTasksEndEachTaskOnce) {
    TFFEncoder enc;
    ASSERT_NO_FATAL_FAILURE(SetUpBatch(enc));
    enc.StartTask(kTasks);
    ASSERT_TRUE(WaitFor([&] { return reports_.load() > 0; }));
    // Two tasks are stopped on the way; the others must finish.
    std::set<int> stopAsked;
    Storm(enc, 27, 600, 2, stopAsked);
    ResumeAll(enc);
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); })) << "the batch never ended";
    ExpectEveryTaskEndedOnce(enc, stopAsked);
    enc.ClearTasks();
    ExpectNoEmptyOutput();
    EXPECT_EQ(enc.TaskCount(), 0);
    EXPECT_FALSE(enc.Working());
}

TEST_F(EncoderStress, PauseAndResumeStormsOnFourAtATimeStillRunEveryTask) {
    TFFEncoder enc;
    ASSERT_NO_FATAL_FAILURE(SetUpBatch(enc));
    // Tasks that end while the batch is paused leave their successors
    // waiting for the resume.
    enc.StartTask(kTasks / 2);
    ASSERT_TRUE(WaitFor([&] { return reports_.load() > 0; }));
    std::set<int> stopAsked;
    Storm(enc, 5, 600, 0, stopAsked);
    ResumeAll(enc);
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); })) << "the batch never ended";
    ExpectEveryTaskEndedOnce(enc, stopAsked);
    enc.ClearTasks();
    ExpectNoEmptyOutput();
}

TEST_F(EncoderStress, AStopOfAllInTheMiddleOfAStormEndsTheBatch) {
    TFFEncoder enc;
    ASSERT_NO_FATAL_FAILURE(SetUpBatch(enc));
    // Fewer at a time than tasks: some are still waiting when the stop comes.
    enc.StartTask(kTasks / 2);
    ASSERT_TRUE(WaitFor([&] { return reports_.load() > 0; }));
    std::set<int> none;
    Storm(enc, 3, 200, 0, none);
    // Stopped while some tasks may be paused or held: the stop still ends them.
    enc.StopTask(false);
    ASSERT_TRUE(WaitFor([&] { return GotFinal(); })) << "the batch never ended";
    std::set<int> all;
    for (int i = 0; i < kTasks; ++i) all.insert(i);
    ExpectEveryTaskEndedOnce(enc, all);
    enc.ClearTasks();
    ExpectNoEmptyOutput();
    EXPECT_FALSE(enc.Working());
}

}  // namespace
}  // namespace zv::test
