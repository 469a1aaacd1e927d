// The loop's overlapped stages: a pause holds all of them, a stop ends them
// even when their hand-overs are full, a failure in any one of them ends the
// task once with its message, and the task's callbacks still come one at a
// time, never on the main thread.
#include <filesystem>
#include <future>
#include <stdexcept>

#include "run/run_fixture.h"
#include "runtime/bitmap.h"
#include "runtime/output_file.h"

namespace zv::test {
namespace {

// Runs real conversions of generated clips on the task's own threads and observes them only
// through its callbacks, its error state and the file it leaves. Each test wires its hooks first,
// then configures and starts the run, and then pauses it, stops it or lets it end. The callbacks
// arrive on other threads than the test body, so what both sides touch is atomic or read under the
// fixture's lock. The long clip leaves enough work for a pause, stop or exception to land in
// mid-run.
class Stages : public RunTest {
  protected:
    std::string LongInput() {
        return MakeMedia(dir_.file("long.mp4"), VideoAudio(20.0, "mpeg4", "aac"));
    }
    // Counts only lines equal to the whole text, so a message logged once can be told from one
    // logged twice. The lock is needed because the task's threads may still be adding lines.
    int LogCount(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& l : log_) n += l == line;
        return n;
    }
};

TEST_F(Stages, APauseHoldsEveryStage) {
    std::atomic<int> pictures{0}, chunks{0};
    // The output hook runs on the picture stage, the audio hook on the read stage.
    task_->OnVideoOutputHook = [&](TCustomFFmpeg*, TBitmap*, int, int64_t, bool& update, bool&) {
        ++pictures;
        update = false;
    };
    task_->OnAudioHook = [&](TCustomFFmpeg*, uint8_t*, int64_t, int, int, int, int) { ++chunks; };
    const std::string out = dir_.file("out.mkv");
    Configure({LongInput()}, out, "vcodec=mpeg4\nacodec=libmp3lame\n");
    // 50 of the 500 pictures are through when the pause comes, so the stages are busy and most of
    // the input is still ahead.
    StartAndWaitForFrames(50);
    task_->PauseRun();
    // Each stage ends what it is doing, then nothing moves.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // First half of a before-and-after comparison: pictures stand for the picture stage, chunks
    // for the read stage, and the reports and file size for what follows them. A stage that kept
    // running through the next 400 ms would raise at least one of these.
    const int p0 = pictures, c0 = chunks;
    const size_t reports = ProgressCopy().size();
    // Written under its temporary name while it runs.
    const auto size = std::filesystem::file_size(PartialFileName(out));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(pictures.load(), p0);
    EXPECT_EQ(chunks.load(), c0);
    EXPECT_EQ(ProgressCopy().size(), reports);
    EXPECT_EQ(std::filesystem::file_size(PartialFileName(out)), size);
    // Shows that the pause came before the end; a run already finished would pass the four
    // equalities above without having been held.
    EXPECT_LT(p0, 500);
    task_->ResumeRun();
    WaitTerminated();
    EXPECT_TRUE(task_->Finished());
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    // 20 s at 25 pictures a second make 500. The exact count shows that pausing and resuming
    // neither lost a picture nor sent one through the hook twice.
    EXPECT_EQ(pictures.load(), 500);
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    EXPECT_NEAR(p.Find("video")->frames, 500, 1);
}

// A slow report holds the encode stage (and, waiting for its turn, the
// hooks), so every hand-over before it is full when the stop comes.
TEST_F(Stages, AStopEndsStagesWaitingOnFullHandOvers) {
    std::atomic<int> pictures{0};
    // Starts false so that the first 30 frames pass at full speed; the reports become slow only
    // once the run is under way.
    std::atomic<bool> slow{false};
    task_->OnVideoOutputHook = [&](TCustomFFmpeg*, TBitmap*, int, int64_t, bool& update, bool&) {
        ++pictures;
        update = false;
    };
    // Copied before the member is replaced and captured by value, so the new handler can pass each
    // report on to the fixture's. Calling the member from inside the handler would call the
    // handler itself.
    auto wired = task_->OnProgress;
    task_->OnProgress = [&, wired](TCustomFFmpeg* t, int f, int fr, int fps, float q, float br,
                                   int64_t s, int64_t tm, int64_t tot) {
        wired(t, f, fr, fps, q, br, s, tm, tot);
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    };
    const std::string out = dir_.file("out.mp4");
    Configure({LongInput()}, out, "vcodec=mpeg4\nacodec=aac\n");
    StartAndWaitForFrames(30);
    slow = true;
    // At 30 ms a report, about ten reports fit into this wait, while the stages before them go on
    // filling their hand-overs.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    task_->StopRun(true);
    // Read straight after StopRun(true) with no further wait, so that call must not return before
    // the task has terminated.
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_FALSE(task_->Finished());
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_LT(pictures.load(), 500);
    // The trailer was written: the partial file plays.
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    EXPECT_LT(p.duration, 19.0);
}

struct FailureCase {
    const char* name;
    const char* where;  // "audio hook" (read stage), "output hook" (picture), "report" (encode)
    bool foreign;       // throws an int rather than a std::exception
    // For a std::exception this is both the text thrown and the text expected back. A thrown int
    // carries no text, so there it is only what the task must report.
    const char* message;
};

class StageFailure : public Stages, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StageFailure, EndsTheTaskOnceWithItsMessage) {
    const FailureCase& c = GetParam();
    const std::string where = c.where;
    auto raise = [&c] {
        if (c.foreign) throw 42;
        throw std::runtime_error(c.message);
    };
    std::atomic<int> calls{0};
    if (where == "audio hook")
        task_->OnAudioHook = [&](TCustomFFmpeg*, uint8_t*, int64_t, int, int, int, int) {
            // Equality makes the hook throw on the 40th call alone; if calls 41 and later still
            // came, they would pass quietly and not add a second failure.
            if (++calls == 40) raise();
        };
    if (where == "output hook")
        task_->OnVideoOutputHook = [&](TCustomFFmpeg*, TBitmap*, int, int64_t, bool&, bool&) {
            if (++calls == 40) raise();
        };
    auto wired = task_->OnProgress;
    if (where == "report") {
        task_->ProgressInterval = 1000;
        task_->OnProgress = [&, wired](TCustomFFmpeg* t, int f, int fr, int fps, float q, float br,
                                       int64_t s, int64_t tm, int64_t tot) {
            wired(t, f, fr, fps, q, br, s, tm, tot);
            // Reports need not come for every frame, so the test is "at least 40" and calls counts
            // only the reports that reach it. With reports at frames 38, 43 and 47, the one at 43
            // makes calls 1 and throws, and the one at 47 makes it 2 and does not.
            if (fr >= 40 && ++calls == 1) raise();
        };
    }
    Configure({LongInput()}, dir_.file("out.mkv"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    // A fatal assertion inside a helper returns only from the helper; the macro ends this test
    // too, so it does not wait for a run that never started.
    ASSERT_NO_FATAL_FAILURE(StartThreaded());
    WaitRunDone();
    EXPECT_EQ(terminates_.load(), 1);
    EXPECT_TRUE(task_->Terminated());
    EXPECT_TRUE(task_->Error());
    EXPECT_FALSE(task_->Finished());
    EXPECT_EQ(task_->ErrorMessage(), c.message);
    if (!c.foreign) {
        EXPECT_EQ(LogCount(c.message), 1);
    }
    // A failed run must still go through its clean-up: no encoder, decoder or output may stay
    // registered with the task.
    EXPECT_TRUE(task_->OpenEncoders.empty());
    EXPECT_TRUE(task_->OpenDecoders.empty());
    EXPECT_TRUE(task_->OutputFiles.empty());
}

INSTANTIATE_TEST_SUITE_P(
    InEachStage, StageFailure,
    ::testing::Values(FailureCase{"ReadStage", "audio hook", false, "audio hook failed"},
                      FailureCase{"PictureStage", "output hook", true, "Unknown exception"},
                      FailureCase{"EncodeStage", "report", false, "report failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Stages, CallbacksComeOneAtATimeOffTheMainThread) {
    std::atomic<int> inside{0};
    std::atomic<bool> together{false}, onMain{false};
    std::atomic<int> hooks{0}, chunks{0}, previews{0}, reports{0};
    const std::thread::id main = std::this_thread::get_id();
    auto enter = [&] {
        // fetch_add returns the count before the addition, so anything but 0 means another
        // callback is inside at this moment. Both flags are only ever set, so a single overlap in
        // the whole run is enough to fail.
        if (inside.fetch_add(1) != 0) together = true;
        if (std::this_thread::get_id() == main) onMain = true;
        // Stretches each visit, so that callbacks running in parallel would very likely meet here.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        inside.fetch_sub(1);
    };
    task_->OnVideoOutputHook = [&](TCustomFFmpeg*, TBitmap*, int, int64_t, bool& update, bool&) {
        enter();
        ++hooks;
        update = false;
    };
    task_->OnAudioHook = [&](TCustomFFmpeg*, uint8_t*, int64_t, int, int, int, int) {
        enter();
        ++chunks;
    };
    task_->OnPreviewBitmap = [&](TCustomFFmpeg*, TBitmap*, int, int64_t) {
        enter();
        ++previews;
    };
    task_->PreviewInterval = 1000;
    task_->SetPostHookFlags(2);
    auto wired = task_->OnProgress;
    task_->OnProgress = [&, wired](TCustomFFmpeg* t, int f, int fr, int fps, float q, float br,
                                   int64_t s, int64_t tm, int64_t tot) {
        enter();
        ++reports;
        wired(t, f, fr, fps, q, br, s, tm, tot);
    };
    task_->ProgressInterval = 1000;
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(3.0, "mpeg4", "aac"));
    Configure({in}, dir_.file("out.mkv"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    // 3 s at 25 pictures a second. The looser lower bounds below make sure that every kind of
    // callback really ran, without which the two flags would prove nothing.
    EXPECT_EQ(hooks.load(), 75);
    EXPECT_GT(chunks.load(), 100);
    EXPECT_GT(previews.load(), 5);
    EXPECT_GT(reports.load(), 5);
    EXPECT_FALSE(together.load());
    EXPECT_FALSE(onMain.load());
}

}  // namespace
}  // namespace zv::test
