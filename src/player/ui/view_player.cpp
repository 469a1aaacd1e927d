/*
 * Forwards a preview window's controls to the TFFPlayer, which plays onto the window's view. Mute
 * and volume are written straight into the player's fields, and AtEnd reads its PlayState.
 */
#include "player/ui/view_player.h"

#include "player/player.h"
#include "player/ui/player_view.h"

namespace zv {

bool TViewPlayer::PlayFile(const std::string& fileName) {
    return player_.PlayFile(fileName, &view_, false);
}

std::string TViewPlayer::LastErrMsg() const { return player_.LastErrMsg; }

void TViewPlayer::StopPlay() {
    player_.StopPlay(true);
    // Clearing after the stop also removes a picture that was shown just before it.
    view_.Clear();
}

void TViewPlayer::PauseResume() { player_.PauseResume(); }

void TViewPlayer::SeekTo(int64_t position) { player_.SeekTo(0, false, position); }

void TViewPlayer::StepFrame(bool forward) { player_.StepFrame(forward); }

void TViewPlayer::SetMute(bool mute) { player_.Mute = mute; }

void TViewPlayer::SetVolume(int volume) { player_.AudioVolume = volume; }

bool TViewPlayer::AtEnd() const { return player_.PlayState.load() == psEnd; }

void TViewPlayer::SetAspectRatio(float shape) { player_.SetAspectRatio(shape); }

std::string TViewPlayer::InfoText() const { return player_.OpenInfoText(); }

}  // namespace zv
