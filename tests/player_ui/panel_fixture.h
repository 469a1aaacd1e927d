// A Qt application, loaded player libraries, a small program folder and a
// play control panel over it; waits keep serving Qt and the main-thread queue.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "player/player.h"
#include "player/ui/play_control_frm.h"
#include "player/ui/player_view.h"
#include "profiles/catalog_fixture.h"
#include "profiles/data_adapter.h"
#include "runtime/loader.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include "support/qt_app.h"

namespace zv::test {

// Each pass serves Qt's events first and then the main-thread queue; a panel test needs both, for
// painting and for the player's events. A condition that holds at the start returns true without
// serving either.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents();
        PumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Used where there is no condition to wait for, above all to show that nothing happens; it runs
// for the full time.
inline void Settle(double seconds) {
    WaitFor([] { return false; }, seconds);
}

// AppendLine ends each line with a newline and SetText replaces everything, so a text that ends
// without a newline was last written by SetText.
class TLogLines : public ILogSink {
  public:
    void AppendLine(const std::string& line) override { Text += line + "\n"; }
    void SetText(const std::string& text) override { Text = text; }
    std::string Text;
};

class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt needs its application object before any widget is made, so this comes first.
        App();
        SetMainThreadToCurrent();
        LoadLibraries();
        ASSERT_TRUE(TFFLoader::Instance().LoadLibs(kPlayerLibs))
            << TFFLoader::Instance().LastError();
        tree_.Put("general.xml", GeneralXml(""));
        adapter_ = std::make_unique<TPfDataAdapter>(tree_.AppDir());
        adapter_->SetOutputDir(dir_.file("out"));
        adapter_->SetLogSink(&log_);
        frm_ = std::make_unique<TPlayControlFrm>(adapter_.get());
        // A child widget counts as visible only when its window is shown; without this the
        // isVisible() checks on the start button could not pass.
        frm_->show();
        Settle(0.05);
    }
    void TearDown() override {
        // The form was built on the raw adapter pointer, so it goes while the adapter still
        // exists.
        frm_.reset();
        adapter_->SetLogSink(nullptr);
    }

    // A clip made once per test and selected in the adapter.
    void Select(double seconds, int width = 320, int height = 240) {
        MediaSpec spec = VideoAudio(seconds);
        spec.video->width = width;
        spec.video->height = height;
        // The path is set before the adapter is given the address of the item's data, so listeners
        // find a file that already exists.
        item_.Info().SourcePath = MakeMedia(dir_.file("clip.mp4"), spec);
        adapter_->SetCurrentItem(&item_.Info());
    }
    // Starts the selected item and waits for the file-open event.
    void Start() {
        frm_->sbtbtnCanPlayClick();
        // The label leaves 00:00:00 when the duration arrives, so clips must last at least one
        // whole second. A failed ASSERT leaves this helper but not the calling test.
        ASSERT_TRUE(WaitFor([this] { return frm_->lblDuration->text() != "00:00:00"; }))
            << log_.Text;
    }
    // Not for use after SetPlayerActive(false), when FFPlayer() is null.
    TFFPlayer& Player() { return *frm_->FFPlayer(); }
    bool WaitPainted(int64_t more = 3) {
        // Counts from now on: with 40 pictures painted, it waits for the 43rd. Earlier paints
        // therefore do not satisfy the wait.
        int64_t n = frm_->spnlPlay->Painted() + more;
        return WaitFor([&] { return frm_->spnlPlay->Painted() >= n; });
    }
    // Idle: start button shown, play/pause the only live control, bar at 0.
    void ExpectIdle() {
        EXPECT_FALSE(Player().Playing());
        EXPECT_TRUE(frm_->sbtbtnCanPlay->isVisible());
        EXPECT_EQ(frm_->strckbrProcess->value(), 0);
        // Image 2 is the one shown while idle or paused; image 1 is shown during playing.
        EXPECT_EQ(TPlayControlFrm::ImageIndex(frm_->btnPlayPause), 2);
        EXPECT_TRUE(frm_->btnPlayPause->isEnabled());
        for (QWidget* w :
             std::vector<QWidget*>{frm_->btnStop, frm_->strckbrProcess, frm_->cbbScreen,
                                   frm_->strckbrVolumn, frm_->btnSnap, frm_->btnSilent})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }

    TempDir dir_;
    CatalogTree tree_;
    // Declared before the adapter that is given its address, so it is destroyed after it.
    TLogLines log_;
    std::unique_ptr<TPfDataAdapter> adapter_;
    std::unique_ptr<TPlayControlFrm> frm_;
    TMediaItem item_;
};

}  // namespace zv::test
