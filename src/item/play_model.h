// The play controls of a preview window, shared by the play control panel
// and the effects editor: starting, pausing, stopping and the end of a
// playback, mute and volume, the time labels and the position bar with its
// program-moved flag. A window shows this state and hands every user action
// and player event to it; the rules live here once.
//
// Main thread only, like the windows.
#pragma once

#include <cstdint>
#include <string>

#include "item/time_bar.h"

namespace zv {

class IPreviewPlayer;
class TPfDataAdapter;

// The pictures of the play controls' list.
enum TPlayControlPicture : int {
    pcStop = 0,
    pcPause = 1,
    pcPlay = 2,
    pcSnapshot = 3,
    pcMuted = 4,
    pcSoundOn = 5,
};

// What the player's controls show.
struct TPlayControls {
    bool Bar = false;               // the position bar (and the controls live with it)
    bool PlayPause = false;         // btnPlayPause
    bool Stop = false;              // btnStop
    bool Silent = false;            // btnSilent
    bool Volume = false;            // strckbrVolumn: live and not muted
    int PlayPausePicture = pcPlay;  // pcPause or pcPlay
    int SilentPicture = pcSoundOn;  // pcMuted or pcSoundOn
    bool CanPlayVisible = false;    // the large play button
};

// Where the two windows differ.
struct TPlayStyle {
    int BarWidth = 717;  // the position bar's maximum: its width in pixels
    int TickFrequency = 10;
    bool PlayPauseAtStart = false;  // play/pause is live before anything was offered
    bool LogOpen = false;           // an opened file logs its information and size
    // Stopping, closing and offering another file put the time labels and
    // the length back to zero.
    bool ClearTimesOnStop = false;
    // The length stays known after a stop (the editor checks typed clip
    // times against it).
    bool KeepLengthOnStop = false;
};

class TPlayModel {
  public:
    static constexpr int kVolumeStart = 64, kVolumeMax = 128;
    static TPlayStyle PanelStyle(int barWidth);
    static TPlayStyle EditorStyle(int barWidth);
    // The display shape of an entry of the shape chooser ("原始比例", "适应屏幕",
    // "4:3 视图", ...): 0 the picture's own, -1 the whole area.
    static float ScreenShape(int index);

    // adapter: the operation log (may be none).
    explicit TPlayModel(const TPlayStyle& style, TPfDataAdapter* adapter = nullptr);

    // The player; none: nothing plays. A new player takes the mute and a
    // volume the user has set.
    void SetPlayer(IPreviewPlayer* player);
    IPreviewPlayer* Player() const { return player_; }
    // The file Start plays ("" none), without changing anything shown.
    void SetSource(const std::string& path) { source_ = path; }
    const std::string& Source() const { return source_; }

    // A file is offered for playing: a playback still going stops (controls
    // off, bar to 0), and the large play button is shown.
    void Offer(const std::string& path);
    // Nothing to play: stops, "无视频", every control off.
    void Withdraw();
    // Stops and lets go of the player: the large play button, every control off.
    void LetGo();
    // Stops, waiting, and lets go of the player; nothing shown changes.
    void Close();
    // Plays the source from its start. On failure the player's message is
    // logged and the window stays ready to try again.
    bool Start();

    // The player's events. Reports that come after the playback was stopped
    // (delivered late from the player's event queue) change nothing.
    void FileOpened(int64_t duration, int frameWidth = -1, int frameHeight = -1);
    void PlayerPosition(int64_t t);
    // The player reached the end of the input (its psEnd state).
    void PlayerEnded();

    // The position bar: a change of its position by the user, and a press or
    // release of the mouse on it.
    void BarChanged(int position);
    void BarPressed();
    // Shows the picture at t (µs) while the bar is live.
    void SeekTo(int64_t t);

    // The buttons.
    void PlayPauseClick();
    void StopClick();
    void CanPlayClick() { Start(); }
    void SilentClick();
    void VolumeChange(int volume);
    // One picture back or forward, paused on it.
    void StepClick(bool forward);
    void ScreenChange(int index);

    const TPlayControls& Controls() const { return controls_; }
    const TTimeBar& Bar() const { return bar_; }
    // The window's own marks on the bar (its selection).
    TTimeBar& Bar() { return bar_; }
    const std::string& TimeText() const { return timeText_; }
    const std::string& DurationText() const { return durationText_; }
    // Of the file playing, µs; 0 or less unknown.
    int64_t Duration() const { return duration_; }
    int Volume() const { return volume_; }
    bool Muted() const { return muted_; }
    // The video area says "无视频".
    bool NoVideo() const { return noVideo_; }

  private:
    void Log(const std::string& line);
    void Ended();
    void MoveBar(int position);
    void EnableControls(bool enabled);
    void ClearTimes(bool keepLength = false);

    TPlayStyle style_;
    TPfDataAdapter* adapter_;
    IPreviewPlayer* player_ = nullptr;
    std::string source_;

    TPlayControls controls_;
    TTimeBar bar_;
    std::string timeText_;
    std::string durationText_;
    int64_t duration_ = 0;
    int volume_ = kVolumeStart;
    bool volumeSet_ = false;  // moved by the user: a new player takes it
    bool muted_ = false;
    bool noVideo_ = false;
    bool opened_ = false;  // a file was opened and not stopped since: its reports count
};

}  // namespace zv
