// The conversion preview window: alone, fed from a thread as the engine's
// worker does, and behind the encoder during real conversions.
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include "encoder/encoder.h"
#include "player/ui/previewer.h"
#include "runtime/bitmap.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include "support/qt_app.h"

namespace zv::test {
namespace {

// Serves Qt and the main-thread queue until done(). The bound only keeps a
// broken build from hanging the suite.
bool Serve(const std::function<bool()>& done) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QApplication::processEvents();
        PumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The visible preview windows among the top-level widgets.
int VisiblePreviewWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TPreviewer" && w->isVisible()) ++n;
    return n;
}

int PreviewWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TPreviewer") ++n;
    return n;
}

std::unique_ptr<TBitmap> Filled(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    auto bmp = std::make_unique<TBitmap>(width, height, TPixelBits::pf24bit);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
    return bmp;
}

// Runs fn on a thread of its own, as the engine's worker, serving the main
// thread meanwhile.
template <class Fn>
auto OnWorker(Fn fn) {
    auto result = std::async(std::launch::async, std::move(fn));
    EXPECT_TRUE(Serve(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return result.get();
}

const QRegularExpression kTimeText(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));

class PreviewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        SetMainThreadToCurrent();
    }
};

TEST_F(PreviewerTest, TheCaptionNamesTheFileBesideThePicturesTime) {
    const struct {
        const char* fileName;
        int64_t time;
        const char* caption;
    } cases[] = {
        {"/videos/旅行 记录.mp4", 1'500'000, "旅行 记录.mp4 - 00:00:01.500"},
        {"clip.avi", AV_NOPTS_VALUE, "clip.avi - N/A"},
        {"", 40'000, "00:00:00.040"},  // no file: the time alone
    };
    for (const auto& c : cases) {
        TPreviewer previewer(c.fileName);
        EXPECT_EQ(previewer.Caption(c.time), c.caption);
    }
    TPreviewer previewer("/videos/旅行 记录.mp4");
    auto picture = Filled(160, 120, 0, 255, 0);
    EXPECT_TRUE(OnWorker([&] { return previewer.ShowPicture(picture.get(), 1, 61'250'000); }));
    ASSERT_NE(previewer.Window(), nullptr);
    EXPECT_EQ(previewer.Window()->windowTitle(), QString("旅行 记录.mp4 - 00:01:01.250"));
}

TEST_F(PreviewerTest, TheFirstPictureMakesTheWindowAndSetsItsSizeForGood) {
    TPreviewer previewer;
    auto big = Filled(320, 240, 0, 0, 255);
    auto small = Filled(160, 120, 255, 0, 0);
    EXPECT_TRUE(OnWorker([&] { return previewer.ShowPicture(big.get(), 1, 3'723'456'000); }));
    QWidget* w = previewer.Window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->size(), QSize(320, 240));
    EXPECT_EQ(w->windowTitle(), QString("01:02:03.456"));
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    const QPoint off =
        w->geometry().center() - QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_LE(off.manhattanLength(), 2) << off.x() << "," << off.y();
    EXPECT_EQ(previewer.Picture().pixelColor(10, 10), QColor(255, 0, 0));

    // Another size is drawn at the top left; the window keeps its size.
    EXPECT_TRUE(OnWorker([&] { return previewer.ShowPicture(small.get(), 2, AV_NOPTS_VALUE); }));
    EXPECT_EQ(previewer.Window(), w);
    EXPECT_EQ(w->size(), QSize(320, 240));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(previewer.Picture().size(), QSize(160, 120));
    EXPECT_EQ(w->windowTitle(), QString("N/A"));
    Serve([] { return true; });
    QImage shown = w->grab().toImage();
    EXPECT_EQ(shown.pixelColor(100, 100), QColor(0, 0, 255));
    EXPECT_NE(shown.pixelColor(200, 200), QColor(0, 0, 255));  // outside the small picture
    EXPECT_EQ(previewer.Pictures(), 2);
}

TEST_F(PreviewerTest, AfterTheUserClosedItTheNextPictureIsRefusedAndNoWindowIsMade) {
    TPreviewer previewer;
    auto bmp = Filled(64, 48, 0, 255, 0);
    ASSERT_TRUE(OnWorker([&] { return previewer.ShowPicture(bmp.get(), 1, 40000); }));
    QWidget* w = previewer.Window();
    ASSERT_NE(w, nullptr);
    const int windows = PreviewWindows();
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(previewer.Closed());
    EXPECT_FALSE(OnWorker([&] { return previewer.ShowPicture(bmp.get(), 2, 80000); }));
    EXPECT_FALSE(OnWorker([&] { return previewer.ShowPicture(bmp.get(), 3, 120000); }));
    EXPECT_EQ(previewer.Window(), w);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(PreviewWindows(), windows);
    EXPECT_EQ(previewer.Pictures(), 1);
    EXPECT_EQ(w->windowTitle(), QString("00:00:00.040"));
}

TEST_F(PreviewerTest, DestroyingOneThatNeverShowedAPictureIsHarmless) {
    const int windows = PreviewWindows();
    // On a worker that nobody serves: it must not wait for the main thread.
    auto done = std::async(std::launch::async, [] {
        TPreviewer unused;
        return unused.Window() == nullptr && !unused.Closed();
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(done.get());
    {
        TPreviewer onMain;
        EXPECT_EQ(onMain.Window(), nullptr);
    }
    EXPECT_EQ(PreviewWindows(), windows);
}

TEST_F(PreviewerTest, DestroyingItFreesItsWindowFromAnyThread) {
    const int windows = PreviewWindows();
    auto bmp = Filled(64, 48, 0, 255, 0);
    OnWorker([&] {
        TPreviewer p;
        p.ShowPicture(bmp.get(), 1, 0);
        return 0;  // destroyed here, on the worker
    });
    EXPECT_EQ(PreviewWindows(), windows);
    {
        TPreviewer p;
        OnWorker([&] { return p.ShowPicture(bmp.get(), 1, 0); });
        EXPECT_EQ(PreviewWindows(), windows + 1);
    }
    EXPECT_EQ(PreviewWindows(), windows);
}

TEST_F(PreviewerTest, ALeftDragOnThePictureMovesTheWindow) {
    TPreviewer previewer;
    auto bmp = Filled(200, 150, 40, 40, 40);
    ASSERT_TRUE(OnWorker([&] { return previewer.ShowPicture(bmp.get(), 1, 0); }));
    QWidget* w = previewer.Window();
    ASSERT_NE(w, nullptr);
    Serve([] { return true; });

    // Mouse events at a point of the screen, as the window system sends them.
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button,
                    Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    struct TCase {
        Qt::MouseButton button;
        QPoint by;
        bool moves;
    } cases[] = {{Qt::LeftButton, {40, 30}, true},
                 {Qt::LeftButton, {-25, 10}, true},
                 {Qt::RightButton, {30, 30}, false}};
    for (const TCase& c : cases) {
        const QPoint start = w->pos();
        const QPoint from = w->mapToGlobal(QPoint(50, 60));
        send(QEvent::MouseButtonPress, from, c.button, c.button);
        send(QEvent::MouseMove, from + c.by / 2, Qt::NoButton, c.button);
        send(QEvent::MouseMove, from + c.by, Qt::NoButton, c.button);
        send(QEvent::MouseButtonRelease, from + c.by, c.button, Qt::NoButton);
        Serve([] { return true; });
        EXPECT_EQ(w->pos(), c.moves ? start + c.by : start) << c.by.x() << "," << c.by.y();
    }
    // The mouse up again: moving it no longer moves the window.
    const QPoint still = w->pos();
    send(QEvent::MouseMove, w->mapToGlobal(QPoint(80, 80)), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w->pos(), still);
}

// The encoder's tasks with preview windows from the factory, recording what
// each window was asked and answered.
struct TPreviewLog {
    std::mutex m;  // guards everything below
    int made = 0, destroyed = 0, destroyedOnMain = 0;
    std::vector<bool> answers;   // each ShowPicture's result, in order
    int picturesAtLastCall = 0;  // Pictures() of the window after its last call
    TPreviewer* live = nullptr;  // the newest window while it lives
    int holdMs = 0;              // the worker is held this long after each picture
};

class TLoggedPreviewer final : public IPreviewWindow {
  public:
    TLoggedPreviewer(std::shared_ptr<TPreviewLog> log, const std::string& fileName)
        : log_(std::move(log)), previewer_(std::make_unique<TPreviewer>(fileName)) {
        std::lock_guard lk(log_->m);
        ++log_->made;
        log_->live = previewer_.get();
    }
    ~TLoggedPreviewer() override {
        {
            std::lock_guard lk(log_->m);
            if (log_->live == previewer_.get()) log_->live = nullptr;
        }
        previewer_.reset();  // counted once its window is gone
        std::lock_guard lk(log_->m);
        ++log_->destroyed;
        if (IsMainThread()) ++log_->destroyedOnMain;
    }
    bool ShowPicture(TBitmap* bitmap, int frameNumber, int64_t time) override {
        const bool open = previewer_->ShowPicture(bitmap, frameNumber, time);
        int hold;
        {
            std::lock_guard lk(log_->m);
            log_->answers.push_back(open);
            log_->picturesAtLastCall = previewer_->Pictures();
            hold = log_->holdMs;
        }
        // Held longer than the preview interval, the next frame is due at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(hold));
        return open;
    }

  private:
    std::shared_ptr<TPreviewLog> log_;
    std::unique_ptr<TPreviewer> previewer_;
};

class PreviewedConversionTest : public PreviewerTest {
  protected:
    void SetUp() override {
        PreviewerTest::SetUp();
        LoadLibraries();
        TFFLogger::Default().SetLogLevel(llError);
        encoder_ = std::make_unique<TFFEncoder>();
        encoder_->SetPreviewWindowFactory([log = log_](const std::string& fileName) {
            return std::make_unique<TLoggedPreviewer>(log, fileName);
        });
    }
    void TearDown() override {
        if (encoder_ && encoder_->Working()) {
            encoder_->StopTask(true);
            Serve([&] { return encoder_->AllTerminated(); });
            encoder_->ClearTasks();
        }
        encoder_.reset();
    }

    // One task converting a generated mpeg4 clip into an AVI file. frameMs:
    // the output hook holds each frame that long, so that the run outlasts
    // what the test does meanwhile however fast the machine is.
    void AddConversion(double seconds, int frameMs = 0) {
        MediaSpec spec;
        spec.seconds = seconds;
        spec.video = Video("mpeg4", 320, 240, 25);
        std::string src = MakeMedia(dir_.file("clip.mkv"), spec);
        ASSERT_EQ(encoder_->AddTask(src), 0) << encoder_->LastErrMsg();
        if (frameMs <= 0) {
            ASSERT_TRUE(encoder_->SetOutputFile(0, dir_.file("out.avi"))) << encoder_->LastErrMsg();
            return;
        }
        TOutputOptions o;
        o.VideoOutputHook = true;
        encoder_->OnVideoOutputHook = [frameMs](TObject*, THookInfo* info) {
            info->Update = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(frameMs));
        };
        ASSERT_TRUE(encoder_->SetOutputFile(0, dir_.file("out.avi"), &o)) << encoder_->LastErrMsg();
    }
    template <class T>
    T Read(T TPreviewLog::*field) {
        std::lock_guard lk(log_->m);
        return (*log_).*field;
    }
    int Calls() {
        std::lock_guard lk(log_->m);
        return static_cast<int>(log_->answers.size());
    }
    // Main thread, between two servings: the newest window, if it lives.
    QWidget* LiveWindow() {
        std::lock_guard lk(log_->m);
        return log_->live ? log_->live->Window() : nullptr;
    }
    bool Ended() { return encoder_->AllTerminated(); }

    TempDir dir_;
    std::shared_ptr<TPreviewLog> log_ = std::make_shared<TPreviewLog>();
    std::unique_ptr<TFFEncoder> encoder_;
};

TEST_F(PreviewedConversionTest, PicturesAppearDuringTheConversionAndNoneAfterTheWindowIsClosed) {
    const int windowsBefore = PreviewWindows();
    log_->holdMs = 110;
    encoder_->SetPreview(true);
    AddConversion(4.0);
    encoder_->StartTask(1);
    ASSERT_TRUE(Serve([&] { return Read(&TPreviewLog::picturesAtLastCall) >= 3 || Ended(); }));
    ASSERT_FALSE(Ended()) << "the conversion ended before three pictures";
    EXPECT_TRUE(encoder_->Task(0)->Running());
    EXPECT_EQ(Read(&TPreviewLog::made), 1);
    QWidget* w = LiveWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(320, 240));  // the encoder's picture
    // The window names the task's file beside the picture's time.
    const QString title = w->windowTitle();
    ASSERT_TRUE(title.startsWith("clip.mkv - ")) << title.toStdString();
    EXPECT_TRUE(kTimeText.match(title.mid(11)).hasMatch()) << title.toStdString();
    EXPECT_EQ(VisiblePreviewWindows(), windowsBefore + 1);
    {
        std::lock_guard lk(log_->m);
        QImage picture = log_->live->Picture();
        ASSERT_EQ(picture.size(), QSize(320, 240));
        // testsrc2 is colourful, not one flat colour.
        EXPECT_NE(picture.pixelColor(20, 20), picture.pixelColor(300, 220));
    }

    w->close();
    const int callsAtClose = Calls();
    const int picturesAtClose = Read(&TPreviewLog::picturesAtLastCall);
    ASSERT_TRUE(Serve([&] {
        // No second window at any moment, even a hidden one.
        EXPECT_LE(Read(&TPreviewLog::made), 1);
        return Ended();
    }));
    EXPECT_TRUE(encoder_->Task(0)->Finished());
    std::vector<bool> answers;
    {
        std::lock_guard lk(log_->m);
        answers = log_->answers;
    }
    // Exactly one more call, refused; then the task asked no more.
    ASSERT_EQ(static_cast<int>(answers.size()), callsAtClose + 1);
    EXPECT_FALSE(answers.back());
    for (int i = 0; i < callsAtClose; ++i) EXPECT_TRUE(answers[i]) << i;
    EXPECT_EQ(Read(&TPreviewLog::picturesAtLastCall), picturesAtClose);
    EXPECT_EQ(Read(&TPreviewLog::made), 1);
    // The refused window went at once, not only with the task.
    EXPECT_EQ(Read(&TPreviewLog::destroyed), 1);
    EXPECT_EQ(PreviewWindows(), windowsBefore);
    encoder_->ClearTasks();
    // The whole clip was converted.
    EXPECT_NO_THROW(DecodeVideoFrame(dir_.file("out.avi"), 90));
}

TEST_F(PreviewedConversionTest, StoppingABatchWhoseWorkerWaitsForAPictureEndsIt) {
    const int windowsBefore = PreviewWindows();
    encoder_->SetPreview(true);
    AddConversion(20.0);
    encoder_->StartTask(1);
    ASSERT_TRUE(Serve([&] { return Read(&TPreviewLog::picturesAtLastCall) >= 1 || Ended(); }));
    ASSERT_FALSE(Ended());
    // Not served for a while: the worker is now waiting for its next picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int calls = Calls();
    encoder_->StopTask(true);
    EXPECT_TRUE(encoder_->Task(0)->Terminated());
    EXPECT_FALSE(encoder_->Task(0)->Finished());
    EXPECT_LE(Calls(), calls + 1);
    ASSERT_TRUE(Serve([&] { return Ended(); }));
    // The window lives as long as the task, and goes with it on the main thread.
    EXPECT_EQ(Read(&TPreviewLog::destroyed), 0);
    EXPECT_EQ(VisiblePreviewWindows(), windowsBefore + 1);
    encoder_->ClearTasks();
    EXPECT_EQ(Read(&TPreviewLog::destroyed), 1);
    EXPECT_EQ(Read(&TPreviewLog::destroyedOnMain), 1);
    EXPECT_EQ(PreviewWindows(), windowsBefore);
}

TEST_F(PreviewedConversionTest, FreeingTheEncoderWhileAWorkerWaitsForAPictureEndsIt) {
    const int windowsBefore = PreviewWindows();
    encoder_->SetPreview(true);
    AddConversion(20.0);
    encoder_->StartTask(1);
    ASSERT_TRUE(Serve([&] { return Read(&TPreviewLog::picturesAtLastCall) >= 1 || Ended(); }));
    ASSERT_FALSE(Ended());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    encoder_.reset();
    EXPECT_EQ(Read(&TPreviewLog::destroyed), 1);
    EXPECT_EQ(PreviewWindows(), windowsBefore);
}

TEST_F(PreviewedConversionTest, SwitchingPreviewOffClosesTheWindowAndOnAgainOpensANewOne) {
    const int windowsBefore = PreviewWindows();
    encoder_->SetPreview(true);
    AddConversion(20.0, 4);
    encoder_->StartTask(1);
    ASSERT_TRUE(Serve([&] { return Read(&TPreviewLog::picturesAtLastCall) >= 2 || Ended(); }));
    ASSERT_FALSE(Ended());
    // Held, so that the conversion is still there when preview comes back.
    encoder_->PauseTask();
    encoder_->SetPreview(false);
    ASSERT_TRUE(Serve([&] { return Read(&TPreviewLog::destroyed) == 1; }));
    EXPECT_EQ(PreviewWindows(), windowsBefore);
    const int calls = Calls();
    encoder_->SetPreview(true);
    encoder_->ResumeTask();
    ASSERT_TRUE(Serve([&] { return Read(&TPreviewLog::made) == 2 || Ended(); }));
    ASSERT_TRUE(Serve([&] { return Calls() > calls || Ended(); }));
    ASSERT_FALSE(Ended()) << "the conversion ended before preview came back";
    QWidget* w = LiveWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(VisiblePreviewWindows(), windowsBefore + 1);
    encoder_->StopTask(true);
    ASSERT_TRUE(Serve([&] { return Ended(); }));
    encoder_->ClearTasks();
    EXPECT_EQ(Read(&TPreviewLog::destroyed), 2);
    EXPECT_EQ(PreviewWindows(), windowsBefore);
}

TEST_F(PreviewedConversionTest, WithPreviewOffNoWindowIsMade) {
    AddConversion(1.0);
    encoder_->StartTask(1);
    ASSERT_TRUE(Serve([&] { return Ended(); }));
    EXPECT_TRUE(encoder_->Task(0)->Finished());
    EXPECT_EQ(Read(&TPreviewLog::made), 0);
    EXPECT_EQ(Calls(), 0);
}

TEST_F(PreviewerTest, ABigOutputIsFittedToTheScreenAndASecondWindowIsCascaded) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Wider and taller than the free area, 16:9.
    const int pw = area.width() * 2 / 16 * 16, ph = pw * 9 / 16;
    auto big = Filled(pw, ph, 0, 255, 0);
    TPreviewer first, second;
    EXPECT_TRUE(OnWorker([&] { return first.ShowPicture(big.get(), 1, 0); }));
    EXPECT_TRUE(OnWorker([&] { return second.ShowPicture(big.get(), 1, 0); }));
    for (TPreviewer* p : {&first, &second}) {
        QWidget* w = p->Window();
        ASSERT_NE(w, nullptr);
        // Inside the free area with room for the title bar, the picture's shape kept.
        EXPECT_LE(w->width(), area.width());
        EXPECT_LE(w->height() + 32, area.height());
        EXPECT_TRUE(area.contains(w->geometry())) << w->x() << "," << w->y();
        EXPECT_GE(w->y(), area.top() + 32);
        EXPECT_NEAR(double(w->width()) / w->height(), 16.0 / 9.0, 0.01);
        // The whole picture is drawn, scaled: its far corner is green too.
        Serve([] { return true; });
        QImage shown = w->grab().toImage();
        EXPECT_EQ(shown.pixelColor(w->width() - 3, w->height() - 3), QColor(0, 255, 0));
        EXPECT_EQ(p->Picture().size(), QSize(pw, ph));  // the picture itself is kept whole
    }
    EXPECT_NE(first.Window()->pos(), second.Window()->pos()) << "on top of each other";
}

}  // namespace
}  // namespace zv::test
