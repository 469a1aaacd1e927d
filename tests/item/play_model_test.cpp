// The play model shared by the play control panel and the effects editor:
// the position bar's story as the panel's bar lives it, the play, pause, stop
// and end rules of both windows, mute and volume across players, and what the
// panel offers. The player is a recorder of the model's calls that reports the
// open as the real one does (before PlayFile returns); the real player is
// driven through the panel in the player_ui suite.

#include "item/play_model.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/preview_player.h"
#include "profiles/data_adapter.h"

namespace zv {
namespace {

constexpr int64_t kSecond = 1'000'000;
constexpr int kPanelBar = 220;

class TRecordingPlayer : public IPreviewPlayer {
  public:
    bool PlayFile(const std::string& fileName) override {
        Calls.push_back("play " + fileName);
        if (!Opens) return false;
        if (Model) Model->FileOpened(Length, 320, 240);
        return true;
    }
    std::string LastErrMsg() const override { return "Cannot open the file"; }
    void StopPlay() override { Calls.push_back("stop"); }
    void PauseResume() override { Calls.push_back("pause"); }
    void SeekTo(int64_t position) override { Seeks.push_back(position); }
    void StepFrame(bool forward) override { Calls.push_back(forward ? "step+" : "step-"); }
    void SetMute(bool mute) override { Calls.push_back(mute ? "mute" : "unmute"); }
    void SetVolume(int volume) override { Calls.push_back("volume " + std::to_string(volume)); }
    bool AtEnd() const override { return End; }
    void SetAspectRatio(float shape) override { Shape = shape; }
    std::string InfoText() const override { return "Input #0, mov,mp4 from '" + File + "'"; }

    TPlayModel* Model = nullptr;
    std::string File = "clip.mp4";
    int64_t Length = 100 * kSecond;
    bool Opens = true;
    bool End = false;
    float Shape = 99;
    std::vector<std::string> Calls;
    std::vector<int64_t> Seeks;
};

class TLines : public ILogSink {
  public:
    void AppendLine(const std::string& line) override { Lines.push_back(line); }
    void SetText(const std::string& text) override { Lines = {text}; }
    std::vector<std::string> Lines;
};

// A model of either window over a recording player, with the operation log.
class PlayModel : public ::testing::Test {
  protected:
    void SetUp() override {
        adapter_ = std::make_unique<TPfDataAdapter>(std::filesystem::current_path().string());
        adapter_->SetLogSink(&log_);
    }
    void TearDown() override { adapter_->SetLogSink(nullptr); }
    TPlayModel& Make(const TPlayStyle& style) {
        model_ = std::make_unique<TPlayModel>(style, adapter_.get());
        player_.Model = model_.get();
        model_->SetPlayer(&player_);
        return *model_;
    }
    TPlayModel& Panel() { return Make(TPlayModel::PanelStyle(kPanelBar)); }
    TPlayModel& Editor() { return Make(TPlayModel::EditorStyle(717)); }
    // Idle after a stop or an end: only play/pause and the large button.
    static void ExpectIdle(const TPlayModel& m) {
        const TPlayControls& c = m.Controls();
        EXPECT_TRUE(c.CanPlayVisible);
        EXPECT_TRUE(c.PlayPause);
        EXPECT_EQ(c.PlayPausePicture, 2);
        EXPECT_FALSE(c.Bar || c.Stop || c.Silent || c.Volume);
        EXPECT_EQ(m.Bar().Position(), 0);
    }

    TLines log_;
    std::unique_ptr<TPfDataAdapter> adapter_;
    TRecordingPlayer player_;
    std::unique_ptr<TPlayModel> model_;
};

// The time bar's story, on the panel's 220-step bar over a 100-second file.
TEST_F(PlayModel, ThePanelsBarSeeksOnlyForTheUsersMoves) {
    TPlayModel& m = Panel();
    m.Offer("clip.mp4");
    ASSERT_TRUE(m.Start());
    const TTimeBar& bar = m.Bar();
    EXPECT_EQ(bar.Maximum(), kPanelBar);
    EXPECT_EQ(bar.TickFrequency(), 5);
    EXPECT_TRUE(bar.SliderVisible());
    EXPECT_TRUE(bar.MovedByProgram());
    // The first report after the open clears the flag and leaves the bar.
    m.PlayerPosition(1 * kSecond);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_FALSE(bar.MovedByProgram());
    // The next one moves it; its own change clears the flag without seeking.
    m.PlayerPosition(2 * kSecond);
    EXPECT_EQ(bar.Position(), 4);  // 2 s * 220 div 100 s
    EXPECT_FALSE(bar.MovedByProgram());
    // A report within the same step leaves the bar and the flag alone...
    m.PlayerPosition(2 * kSecond + 200'000);
    EXPECT_EQ(bar.Position(), 4);
    EXPECT_FALSE(bar.MovedByProgram());
    EXPECT_TRUE(player_.Seeks.empty());
    // ...so the user's move seeks (64-bit integer division).
    m.BarChanged(110);
    ASSERT_EQ(player_.Seeks, std::vector<int64_t>{50 * kSecond});
    EXPECT_TRUE(bar.MovedByProgram());
    // The report that follows a seek may still be the old time: it only clears the flag.
    m.PlayerPosition(2 * kSecond + 300'000);
    EXPECT_EQ(bar.Position(), 110);
    EXPECT_FALSE(bar.MovedByProgram());
    m.BarChanged(120);
    ASSERT_EQ(player_.Seeks.size(), 2u);
    EXPECT_EQ(player_.Seeks[1], 120 * 100 * kSecond / kPanelBar);
    m.BarChanged(120);  // no change, no seek
    EXPECT_EQ(player_.Seeks.size(), 2u);
    m.PlayerPosition(55 * kSecond);  // clears the flag of that seek
    EXPECT_FALSE(bar.MovedByProgram());

    // Reports past the stated length (a longer stream) hold the bar at its
    // end; the second moves nothing and must not leave the flag up.
    m.PlayerPosition(101 * kSecond + 500'000);
    EXPECT_EQ(bar.Position(), kPanelBar);
    m.PlayerPosition(101 * kSecond + 700'000);
    EXPECT_EQ(bar.Position(), kPanelBar);
    EXPECT_FALSE(bar.MovedByProgram());
    EXPECT_FALSE(m.Controls().CanPlayVisible) << "not the length's last second: still playing";
    m.BarChanged(55);
    ASSERT_EQ(player_.Seeks.size(), 3u) << "the user's move was swallowed";
    EXPECT_EQ(player_.Seeks[2], 25 * kSecond);

    // A file of unknown length hides the handle, ignores positions and
    // gives the bar no times to seek to.
    m.StopClick();
    player_.Length = -1;
    ASSERT_TRUE(m.Start());
    player_.Seeks.clear();
    EXPECT_FALSE(bar.SliderVisible());
    m.PlayerPosition(3 * kSecond);
    m.PlayerPosition(4 * kSecond);
    EXPECT_EQ(bar.Position(), 0);
    m.BarChanged(100);
    m.BarChanged(150);
    EXPECT_TRUE(player_.Seeks.empty());
}

TEST_F(PlayModel, StartPauseStopAndStartAgainInBothWindows) {
    struct Case {
        const char* window;
        bool panel;
    } cases[] = {{"panel", true}, {"editor", false}};
    for (const Case& w : cases) {
        SCOPED_TRACE(w.window);
        player_.Calls.clear();
        TPlayModel& m = w.panel ? Panel() : Editor();
        EXPECT_EQ(m.Controls().PlayPause, !w.panel) << "play/pause before anything is offered";
        if (w.panel) {
            m.Offer("clip.mp4");
        } else {
            m.SetSource("clip.mp4");
        }
        ASSERT_TRUE(m.Start());
        const TPlayControls& c = m.Controls();
        EXPECT_FALSE(c.CanPlayVisible);
        EXPECT_EQ(c.PlayPausePicture, 1);
        EXPECT_TRUE(c.Bar && c.PlayPause && c.Stop && c.Silent && c.Volume);
        EXPECT_EQ(m.DurationText(), "00:01:40");
        m.PlayerPosition(1 * kSecond);
        m.PlayerPosition(30 * kSecond);
        EXPECT_EQ(m.TimeText(), "00:00:30");
        // Pause and resume switch the picture.
        m.PlayPauseClick();
        EXPECT_EQ(c.PlayPausePicture, 2);
        m.PlayPauseClick();
        EXPECT_EQ(c.PlayPausePicture, 1);
        m.StopClick();
        ExpectIdle(m);
        // The labels go back to zero; the editor keeps the length for its marks.
        EXPECT_EQ(m.TimeText(), "00:00:00");
        EXPECT_EQ(m.DurationText(), "00:00:00");
        EXPECT_EQ(m.Duration(), w.panel ? 0 : 100 * kSecond);
        // Bar at 0 and stop disabled: play/pause starts from the beginning.
        m.PlayPauseClick();
        EXPECT_EQ(c.PlayPausePicture, 1);
        EXPECT_TRUE(c.Stop);
        std::vector<std::string> want{"play clip.mp4", "pause", "pause", "stop", "play clip.mp4"};
        if (w.panel) want.insert(want.begin(), "stop");  // offering stops what played before
        EXPECT_EQ(player_.Calls, want);
    }
}

TEST_F(PlayModel, TheEndComesByTheLengthsLastSecondOrFromThePlayer) {
    TPlayModel& m = Panel();
    m.Offer("clip.mp4");
    player_.Length = 2 * kSecond + 500'000;
    ASSERT_TRUE(m.Start());
    EXPECT_EQ(m.DurationText(), "00:00:02");
    m.PlayerEnded();  // a file of known length ends by its time, not twice
    EXPECT_FALSE(m.Controls().CanPlayVisible);
    m.PlayerPosition(1 * kSecond);
    EXPECT_FALSE(m.Controls().CanPlayVisible);
    player_.Calls.clear();
    m.PlayerPosition(2 * kSecond);
    ExpectIdle(m);
    EXPECT_EQ(player_.Calls, std::vector<std::string>{"stop"});

    // Unknown length: no time text ends it, the player does.
    player_.Length = -1;
    ASSERT_TRUE(m.Start());
    for (int64_t t : {int64_t(0), 2 * kSecond, 7 * kSecond}) {
        m.PlayerPosition(t);
        EXPECT_FALSE(m.Controls().CanPlayVisible) << t;
    }
    EXPECT_EQ(m.TimeText(), "00:00:07");
    m.PlayerEnded();
    ExpectIdle(m);
    EXPECT_EQ(m.TimeText(), "00:00:00");
}

// The player's event queue may still deliver a report of a playback that was
// just stopped: it must neither bring the old time back nor move the bar off
// 0, where play/pause starts the file again.
TEST_F(PlayModel, ReportsAfterTheStopChangeNothing) {
    for (bool panel : {true, false}) {
        SCOPED_TRACE(panel ? "panel" : "editor");
        TPlayModel& m = panel ? Panel() : Editor();
        m.SetSource("clip.mp4");
        ASSERT_TRUE(m.Start());
        m.PlayerPosition(1 * kSecond);
        m.PlayerPosition(30 * kSecond);
        const std::string shown = m.TimeText();
        m.StopClick();
        const std::string stopped = m.TimeText();
        EXPECT_EQ(stopped, "00:00:00");
        EXPECT_NE(shown, stopped);
        m.PlayerPosition(30 * kSecond + 40'000);
        m.PlayerPosition(31 * kSecond);
        m.PlayerEnded();
        ExpectIdle(m);
        EXPECT_EQ(m.TimeText(), stopped);
        player_.Calls.clear();
        m.PlayPauseClick();
        EXPECT_EQ(player_.Calls, std::vector<std::string>{"play clip.mp4"});
        // The end of a file of unknown length, and another file offered, the same.
        m.StopClick();
        player_.Length = -1;
        ASSERT_TRUE(m.Start());
        m.PlayerPosition(3 * kSecond);
        m.PlayerEnded();
        m.PlayerPosition(4 * kSecond);
        EXPECT_EQ(m.TimeText(), "00:00:00");
        ASSERT_TRUE(m.Start());
        m.Offer("other.mp4");
        m.PlayerPosition(5 * kSecond);
        EXPECT_EQ(m.TimeText(), "00:00:00");
        player_.Length = 100 * kSecond;
    }
}

TEST_F(PlayModel, AFailedStartIsLoggedAndReadyToTryAgain) {
    for (bool panel : {true, false}) {
        SCOPED_TRACE(panel ? "panel" : "editor");
        log_.Lines.clear();
        TPlayModel& m = panel ? Panel() : Editor();
        m.SetSource("missing.mp4");
        player_.Opens = false;
        EXPECT_FALSE(m.Start());
        EXPECT_EQ(log_.Lines, std::vector<std::string>{"Cannot open the file"});
        ExpectIdle(m);
        player_.Opens = true;
        m.PlayPauseClick();  // tries again
        EXPECT_FALSE(m.Controls().CanPlayVisible);
        EXPECT_TRUE(m.Controls().Stop);
    }
}

TEST_F(PlayModel, ThePanelLogsTheOpenedFileTheEditorDoesNot) {
    Panel().Offer("clip.mp4");
    ASSERT_TRUE(model_->Start());
    EXPECT_EQ(log_.Lines, (std::vector<std::string>{"Input #0, mov,mp4 from 'clip.mp4'",
                                                    "Duration: 00:01:40, Resolution: 320x240"}));
    log_.Lines.clear();
    Editor().SetSource("clip.mp4");
    ASSERT_TRUE(model_->Start());
    EXPECT_TRUE(log_.Lines.empty());
}

TEST_F(PlayModel, AnotherFileStopsThePlaybackAndNoFileSaysNoVideo) {
    TPlayModel& m = Panel();
    EXPECT_TRUE(m.NoVideo());
    EXPECT_FALSE(m.Controls().CanPlayVisible);
    m.Offer("clip.mp4");
    EXPECT_FALSE(m.NoVideo());
    ASSERT_TRUE(m.Start());
    m.PlayerPosition(1 * kSecond);
    m.PlayerPosition(40 * kSecond);
    ASSERT_GT(m.Bar().Position(), 0);
    player_.Calls.clear();
    m.Offer("other.mp4");
    EXPECT_EQ(player_.Calls, std::vector<std::string>{"stop"});
    const TPlayControls& c = m.Controls();
    EXPECT_TRUE(c.CanPlayVisible);
    EXPECT_FALSE(c.Bar || c.PlayPause || c.Stop || c.Volume) << "only the large button offers it";
    EXPECT_EQ(m.Bar().Position(), 0);
    EXPECT_EQ(m.TimeText() + m.DurationText(), "00:00:0000:00:00");
    EXPECT_EQ(m.Source(), "other.mp4");
    // A playback at its end is left for the next start to stop.
    player_.End = true;
    player_.Calls.clear();
    m.Offer("third.mp4");
    EXPECT_TRUE(player_.Calls.empty());
    m.CanPlayClick();
    EXPECT_EQ(player_.Calls, std::vector<std::string>{"play third.mp4"});

    player_.Calls.clear();
    m.Withdraw();
    EXPECT_EQ(player_.Calls, std::vector<std::string>{"stop"});
    EXPECT_TRUE(m.NoVideo());
    EXPECT_FALSE(c.CanPlayVisible || c.PlayPause || c.Bar || c.Stop);
    m.PlayPauseClick();  // nothing to play
    m.CanPlayClick();
    EXPECT_EQ(player_.Calls.size(), 1u);
}

TEST_F(PlayModel, LettingGoOfThePlayerAndTakingANewOneKeepsMuteAndVolume) {
    TPlayModel& m = Panel();
    // A fresh player keeps its own volume until the bar is moved.
    EXPECT_TRUE(player_.Calls.empty());
    m.Offer("clip.mp4");
    ASSERT_TRUE(m.Start());
    m.SilentClick();
    EXPECT_TRUE(m.Muted());
    EXPECT_EQ(m.Controls().SilentPicture, 4);
    EXPECT_FALSE(m.Controls().Volume);
    m.VolumeChange(300);
    EXPECT_EQ(m.Volume(), TPlayModel::kVolumeMax);
    m.VolumeChange(100);
    player_.Calls.clear();
    m.PlayerPosition(1 * kSecond);
    m.PlayerPosition(50 * kSecond);
    m.LetGo();
    EXPECT_EQ(player_.Calls, std::vector<std::string>{"stop"});
    EXPECT_EQ(m.Player(), nullptr);
    const TPlayControls& c = m.Controls();
    EXPECT_TRUE(c.CanPlayVisible);
    EXPECT_FALSE(c.PlayPause || c.Bar || c.Stop);
    EXPECT_EQ(m.Bar().Position(), 0);
    m.PlayPauseClick();  // no player: nothing happens
    m.CanPlayClick();
    EXPECT_FALSE(c.PlayPause);

    TRecordingPlayer next;
    next.Model = &m;
    m.SetPlayer(&next);
    EXPECT_EQ(next.Calls, (std::vector<std::string>{"mute", "volume 100"}));
    ASSERT_TRUE(m.Start());
    EXPECT_FALSE(m.Controls().Volume) << "muted: the volume bar stays off";
    m.SilentClick();
    EXPECT_EQ(next.Calls.back(), "unmute");
    EXPECT_TRUE(m.Controls().Volume);
    m.Close();  // the editor's closing: stops and lets go, nothing shown changes
    EXPECT_EQ(next.Calls.back(), "stop");
    EXPECT_EQ(m.Player(), nullptr);
    EXPECT_TRUE(m.Controls().Stop);
}

TEST_F(PlayModel, StepsPauseOnAPictureAndShapesGoToThePlayer) {
    TPlayModel& m = Editor();
    m.SetSource("clip.mp4");
    m.StepClick(true);  // not playing: nothing to step
    EXPECT_TRUE(player_.Calls.empty());
    ASSERT_TRUE(m.Start());
    m.StepClick(false);
    m.StepClick(true);
    EXPECT_EQ(player_.Calls.back(), "step+");
    EXPECT_EQ(m.Controls().PlayPausePicture, 2);
    m.SeekTo(3 * kSecond);
    EXPECT_EQ(player_.Seeks.back(), 3 * kSecond);

    const float want[] = {0.0f, -1.0f, 4.0f / 3.0f, 16.0f / 9.0f, 1.85f, 2.35f};
    for (int i = 0; i < 6; ++i) {
        m.ScreenChange(i);
        EXPECT_EQ(player_.Shape, want[i]) << i;
    }
    player_.Shape = 99;
    m.ScreenChange(6);
    m.ScreenChange(-1);
    EXPECT_EQ(player_.Shape, 99);
}

}  // namespace
}  // namespace zv
