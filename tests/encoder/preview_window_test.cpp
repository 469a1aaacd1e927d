// The tasks' preview windows made through the encoder's window factory: one
// per task on its first preview picture, shown on the main thread while the
// worker waits, let go when the user closes it, when Preview is switched off
// and with the task.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder/encoder_fixture.h"
#include "runtime/bitmap.h"

namespace zv::test {
namespace {

// What the windows of one encoder were asked and answered.
struct TWindowLog {
    std::mutex m;  // guards everything below
    int made = 0, destroyed = 0, destroyedOnMain = 0;
    int shown = 0;    // pictures drawn on the main thread
    int refused = 0;  // ShowPicture calls answered false
    int pictureWidth = 0, pictureHeight = 0;
    int closeAfter = -1;  // each window is "closed by the user" after this many pictures
    int holdMs = 0;       // the worker is held this long after each picture
};

// A window without a window system: it draws on the main thread as the real
// one does, with the worker waiting for it.
class TTestWindow final : public IPreviewWindow {
  public:
    explicit TTestWindow(std::shared_ptr<TWindowLog> log) : log_(std::move(log)) {
        std::lock_guard lk(log_->m);
        ++log_->made;
    }
    ~TTestWindow() override {
        std::lock_guard lk(log_->m);
        ++log_->destroyed;
        if (IsMainThread()) ++log_->destroyedOnMain;
    }
    bool ShowPicture(TBitmap* bitmap, int, int64_t) override {
        if (closed_) {
            std::lock_guard lk(log_->m);
            ++log_->refused;
            return false;
        }
        RunInMainThread([&] {
            std::lock_guard lk(log_->m);
            ++log_->shown;
            log_->pictureWidth = bitmap->Width();
            log_->pictureHeight = bitmap->Height();
            // The user closes it right after seeing that picture.
            if (++pictures_ == log_->closeAfter) closed_ = true;
        });
        int hold;
        {
            std::lock_guard lk(log_->m);
            hold = log_->holdMs;
        }
        // Held longer than the preview interval, the next frame is due at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(hold));
        return true;
    }

  private:
    std::shared_ptr<TWindowLog> log_;
    int pictures_ = 0;  // main thread
    std::atomic<bool> closed_{false};
};

class PreviewWindows : public EncoderTest {
  protected:
    void SetUp() override {
        EncoderTest::SetUp();
        enc_.SetPreviewWindowFactory(
            [log = log_](const std::string&) { return std::make_unique<TTestWindow>(log); });
    }
    void TearDown() override {
        if (enc_.Working()) {
            enc_.StopTask(true);
            WaitFor([&] { return enc_.AllTerminated(); });
            enc_.ClearTasks();
        }
    }
    // frameMs: the output hook holds each frame that long, so that a run
    // outlasts what the test does meanwhile however fast the machine is.
    void Add(const std::string& src, const std::string& out, int frameMs = 0) {
        int t = enc_.AddTask(src);
        ASSERT_GE(t, 0) << enc_.LastErrMsg();
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "mp2";
        if (frameMs > 0) {
            o.VideoOutputHook = true;
            enc_.OnVideoOutputHook = [frameMs](TObject*, THookInfo* info) {
                info->Update = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(frameMs));
            };
        }
        ASSERT_TRUE(enc_.SetOutputFile(t, dir_.file(out), &o)) << enc_.LastErrMsg();
    }
    int Get(int TWindowLog::*field) {
        std::lock_guard lk(log_->m);
        return (*log_).*field;
    }
    bool Ended() { return enc_.AllTerminated(); }

    std::shared_ptr<TWindowLog> log_ = std::make_shared<TWindowLog>();
    TFFEncoder enc_;
};

TEST_F(PreviewWindows, AClosedWindowEndsItsTasksPreviewAndIsLetGoAtOnce) {
    log_->closeAfter = 3;
    log_->holdMs = 110;
    enc_.SetPreview(true);
    Add(Clip("a.mkv", 4.0), "out.mkv");
    enc_.StartTask(1);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_TRUE(enc_.Task(0)->Finished());
    EXPECT_EQ(Get(&TWindowLog::made), 1);
    EXPECT_EQ(Get(&TWindowLog::shown), 3);
    EXPECT_EQ(Get(&TWindowLog::refused), 1);  // no call after the refusal
    EXPECT_EQ(Get(&TWindowLog::destroyed), 1);
    // The output hook's size: the encoder's picture.
    EXPECT_EQ(Get(&TWindowLog::pictureWidth), 160);
    EXPECT_EQ(Get(&TWindowLog::pictureHeight), 120);
    enc_.ClearTasks();
    EXPECT_EQ(Get(&TWindowLog::destroyed), 1);
}

TEST_F(PreviewWindows, EachTaskHasItsOwnWindowWhichGoesWithTheTaskOnTheMainThread) {
    enc_.SetPreview(true);
    std::string src = Clip("a.mkv", 1.0);
    Add(src, "out_a.mkv");
    Add(src, "out_b.mkv");
    enc_.StartTask(2);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Get(&TWindowLog::made), 2);
    EXPECT_GE(Get(&TWindowLog::shown), 2);
    EXPECT_EQ(Get(&TWindowLog::destroyed), 0);
    enc_.ClearTasks();
    EXPECT_EQ(Get(&TWindowLog::destroyed), 2);
    EXPECT_EQ(Get(&TWindowLog::destroyedOnMain), 2);
}

TEST_F(PreviewWindows, SwitchingPreviewOffLetsGoOfTheWindowsAndOnAgainMakesNewOnes) {
    enc_.SetPreview(true);
    std::string src = Clip("a.mkv", 20.0);
    Add(src, "out_a.mkv", 4);
    Add(src, "out_b.mkv", 4);
    enc_.StartTask(2);
    ASSERT_TRUE(WaitFor([&] { return Get(&TWindowLog::made) == 2 || Ended(); }));
    ASSERT_FALSE(Ended());
    enc_.PauseTask();  // the tasks are still there when preview comes back
    enc_.SetPreview(false);
    ASSERT_TRUE(WaitFor([&] { return Get(&TWindowLog::destroyed) == 2; }));
    const int shown = Get(&TWindowLog::shown);
    enc_.SetPreview(true);
    enc_.ResumeTask();
    ASSERT_TRUE(WaitFor([&] { return Get(&TWindowLog::made) == 4 || Ended(); }));
    ASSERT_TRUE(WaitFor([&] { return Get(&TWindowLog::shown) > shown + 1 || Ended(); }));
    ASSERT_FALSE(Ended()) << "the tasks ended before preview came back";
    EXPECT_EQ(Get(&TWindowLog::refused), 0);
    enc_.StopTask(true);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    enc_.ClearTasks();
    EXPECT_EQ(Get(&TWindowLog::destroyed), 4);
}

TEST_F(PreviewWindows, StoppingWhileAWorkerWaitsForItsPictureEndsTheBatch) {
    enc_.SetPreview(true);
    Add(Clip("a.mkv", 20.0), "out.mkv", 4);
    enc_.StartTask(1);
    ASSERT_TRUE(WaitFor([&] { return Get(&TWindowLog::shown) >= 1 || Ended(); }));
    ASSERT_FALSE(Ended());
    // Not served for a while: the worker is waiting for its next picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    enc_.StopTask(true);
    EXPECT_TRUE(enc_.Task(0)->Terminated());
    EXPECT_FALSE(enc_.Task(0)->Finished());
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    enc_.ClearTasks();
    EXPECT_EQ(Get(&TWindowLog::destroyed), 1);
}

TEST_F(PreviewWindows, WithoutAFactoryOrWithPreviewOffNoWindowIsMade) {
    TFFEncoder bare;
    bare.SetPreview(true);
    std::string src = Clip("a.mkv", 1.0);
    ASSERT_EQ(bare.AddTask(src), 0);
    ASSERT_TRUE(bare.SetOutputFile(0, dir_.file("bare.mkv")));
    bare.StartTask(1);
    ASSERT_TRUE(WaitFor([&] { return bare.AllTerminated(); }));
    EXPECT_TRUE(bare.Task(0)->Finished());
    bare.ClearTasks();

    Add(src, "off.mkv");
    enc_.StartTask(1);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_TRUE(enc_.Task(0)->Finished());
    EXPECT_EQ(Get(&TWindowLog::made), 0);
}

}  // namespace
}  // namespace zv::test
