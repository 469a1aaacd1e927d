/*
 * Keeps the state of a preview's play controls and drives the player behind them. Offer or
 * SetSource names the file, Start plays it, and FileOpened records its length and sets opened_,
 * without which position and end reports are dropped. PlayerPosition then moves the time text and
 * the bar until Ended readies the controls for another start. Each player call is skipped while
 * player_ is null, so the controls work without one.
 */
#include "item/play_model.h"

#include <algorithm>
#include <cstdio>

#include "item/clip_marks.h"
#include "item/preview_player.h"
#include "profiles/data_adapter.h"

namespace zv {

TPlayStyle TPlayModel::PanelStyle(int barWidth) {
    TPlayStyle s;
    s.BarWidth = barWidth;
    s.TickFrequency = 5;
    s.LogOpen = true;
    s.ClearTimesOnStop = true;
    return s;
}

TPlayStyle TPlayModel::EditorStyle(int barWidth) {
    TPlayStyle s;
    s.BarWidth = barWidth;
    s.TickFrequency = 10;
    s.PlayPauseAtStart = true;
    s.ClearTimesOnStop = true;
    s.KeepLengthOnStop = true;
    return s;
}

float TPlayModel::ScreenShape(int index) {
    static const float kShapes[] = {0.0f, -1.0f, 4.0f / 3.0f, 16.0f / 9.0f, 1.85f, 2.35f};
    // Index 3 gives 16/9; an index outside 0 to 5 falls back to 0, the picture's own shape.
    return index >= 0 && index < 6 ? kShapes[index] : 0.0f;
}

TPlayModel::TPlayModel(const TPlayStyle& style, TPfDataAdapter* adapter)
    : style_(style),
      adapter_(adapter),
      bar_(style.BarWidth, style.TickFrequency),
      timeText_(TClipMarks::kZeroText),
      durationText_(TClipMarks::kZeroText),
      noVideo_(true) {
    controls_.PlayPause = style.PlayPauseAtStart;
}

void TPlayModel::Log(const std::string& line) {
    if (adapter_) adapter_->AppendLog(line);
}

void TPlayModel::SetPlayer(IPreviewPlayer* player) {
    player_ = player;
    if (!player_) return;
    // The buttons keep showing what the user chose; so does a new player.
    if (muted_) player_->SetMute(true);
    // Before the first VolumeChange, volume_ is only the starting value and is not sent.
    if (volumeSet_) player_->SetVolume(volume_);
}

void TPlayModel::ClearTimes(bool keepLength) {
    timeText_ = durationText_ = TClipMarks::kZeroText;
    // With keepLength only the two texts go to zero, and Duration() still gives the last length.
    if (!keepLength) duration_ = 0;
}

// Leaves the button pictures and the large play button alone; callers set those themselves.
void TPlayModel::EnableControls(bool enabled) {
    controls_.Bar = controls_.PlayPause = controls_.Stop = controls_.Silent = enabled;
    // A muted player keeps its volume bar disabled.
    controls_.Volume = enabled && !muted_;
}

void TPlayModel::MoveBar(int position) {
    // A negative result means that no seek is due for this move.
    int64_t seek = bar_.SetPosition(position);
    if (seek >= 0 && player_) player_->SeekTo(seek);
}

// ---- what is offered ----

void TPlayModel::Offer(const std::string& path) {
    // A playback at its end is left to the next start, which stops it.
    if (player_ && !player_->AtEnd()) {
        player_->StopPlay();
        EnableControls(false);
        controls_.PlayPausePicture = pcPlay;
        MoveBar(0);
    }
    opened_ = false;
    ClearTimes();
    controls_.CanPlayVisible = true;
    noVideo_ = false;
    source_ = path;
}

void TPlayModel::Withdraw() {
    if (player_) player_->StopPlay();
    opened_ = false;
    controls_.CanPlayVisible = false;
    EnableControls(false);
    controls_.PlayPausePicture = pcPlay;
    ClearTimes();
    noVideo_ = true;
    source_.clear();
}

void TPlayModel::LetGo() {
    if (player_) player_->StopPlay();
    opened_ = false;
    // Done while player_ is still set, so a seek the bar asks for reaches the player.
    MoveBar(0);
    player_ = nullptr;
    controls_.CanPlayVisible = true;
    EnableControls(false);
    // Unlike Close and Ended, this drops the length even when the style has KeepLengthOnStop.
    if (style_.ClearTimesOnStop) ClearTimes();
}

void TPlayModel::Close() {
    if (player_) player_->StopPlay();
    opened_ = false;
    player_ = nullptr;
    // Nothing plays any more: no time of this file stays on show.
    ClearTimes(style_.KeepLengthOnStop);
}

bool TPlayModel::Start() {
    if (source_.empty() || !player_) return false;
    if (!player_->PlayFile(source_)) {
        Log(player_->LastErrMsg());
        opened_ = false;
        // Ready to try again: the large play button and play/pause.
        EnableControls(false);
        // Must follow EnableControls(false), which turns play/pause off with the rest.
        controls_.PlayPause = true;
        controls_.PlayPausePicture = pcPlay;
        controls_.CanPlayVisible = true;
        return false;
    }
    controls_.PlayPausePicture = pcPause;
    controls_.CanPlayVisible = false;
    EnableControls(true);
    return true;
}

// ---- player events and the bar ----

void TPlayModel::FileOpened(int64_t duration, int frameWidth, int frameHeight) {
    // PlayerPosition compares this text with the time text. In whole seconds, a length of 10.4 s
    // is reached by a report at 10.0 s.
    durationText_ = TClipMarks::Text(duration);
    timeText_ = TClipMarks::kZeroText;
    duration_ = duration;
    opened_ = true;
    if (style_.LogOpen) {
        if (player_) Log(player_->InfoText());
        char line[128];
        std::snprintf(line, sizeof line, "Duration: %s, Resolution: %dx%d", durationText_.c_str(),
                      frameWidth, frameHeight);
        Log(line);
    }
    int64_t seek = bar_.Open(duration);
    if (seek >= 0 && player_) player_->SeekTo(seek);
}

void TPlayModel::PlayerPosition(int64_t t) {
    // A stop clears opened_, so a report still queued can neither move the bar nor end the
    // playback a second time.
    if (!opened_) return;
    timeText_ = TClipMarks::Text(t);
    bar_.PlayerPosition(t);
    // The texts hold whole seconds: the end is the duration's last second.
    if (duration_ > 0 && timeText_ == durationText_) Ended();
}

// Does nothing for a file of known length, whose end PlayerPosition finds.
void TPlayModel::PlayerEnded() {
    // Files of unknown length have no last second to compare with.
    if (opened_ && duration_ <= 0) Ended();
}

void TPlayModel::BarChanged(int position) { MoveBar(position); }

void TPlayModel::BarPressed() {
    // Each press and release toggles the pause: the picture holds while the
    // thumb is dragged.
    if (player_) player_->PauseResume();
}

void TPlayModel::SeekTo(int64_t t) {
    if (player_ && controls_.Bar) player_->SeekTo(t);
}

// ---- buttons ----

void TPlayModel::Ended() {
    if (player_) player_->StopPlay();
    opened_ = false;
    controls_.CanPlayVisible = true;
    // The bar at 0 together with Stop off is what PlayPauseClick takes for "nothing playing", so
    // the next click starts the file anew.
    MoveBar(0);
    controls_.PlayPausePicture = pcPlay;
    EnableControls(false);
    controls_.PlayPause = true;
    if (style_.ClearTimesOnStop) ClearTimes(style_.KeepLengthOnStop);
}

void TPlayModel::PlayPauseClick() {
    if (source_.empty()) return;
    // At the start with nothing playing: play/pause starts the file.
    if (bar_.Position() == 0 && !controls_.Stop) {
        Start();
        return;
    }
    if (player_) player_->PauseResume();
    // PauseResume only toggles, so the picture shown tells which way it went: pcPause (1) means it
    // was playing and is now paused.
    if (controls_.PlayPausePicture == 1) {
        controls_.PlayPausePicture = pcPlay;
        controls_.Stop = true;
    } else {
        controls_.PlayPausePicture = pcPause;
    }
}

void TPlayModel::StopClick() { Ended(); }

void TPlayModel::SilentClick() {
    muted_ = !muted_;
    controls_.SilentPicture = muted_ ? pcMuted : pcSoundOn;
    controls_.Volume = !muted_;
    if (player_) player_->SetMute(muted_);
}

void TPlayModel::VolumeChange(int volume) {
    // A value of 200 is held as 128; volumeSet_ then makes SetPlayer hand the volume to a later
    // player.
    volume_ = std::clamp(volume, 0, kVolumeMax);
    volumeSet_ = true;
    if (player_) player_->SetVolume(volume_);
}

void TPlayModel::StepClick(bool forward) {
    // The bar goes live only in a successful Start, so there is no stepping before that.
    if (!player_ || !controls_.Bar) return;
    player_->StepFrame(forward);
    // The player now rests on one picture, so the button offers play; the next PlayPauseClick
    // shows pcPause again.
    controls_.PlayPausePicture = pcPlay;
}

void TPlayModel::ScreenChange(int index) {
    // An unknown index leaves the player's shape as it is, where ScreenShape alone would give 0.
    if (player_ && index >= 0 && index < 6) player_->SetAspectRatio(ScreenShape(index));
}

}  // namespace zv
