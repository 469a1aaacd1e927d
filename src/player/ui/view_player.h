// A preview window's player as its play model sees it: a TFFPlayer that
// plays onto the window's TPlayerView.
#pragma once

#include <string>

#include "item/preview_player.h"

namespace zv {

class TFFPlayer;
class TPlayerView;

class TViewPlayer : public IPreviewPlayer {
  public:
    TViewPlayer(TFFPlayer& player, TPlayerView& view) : player_(player), view_(view) {}

    bool PlayFile(const std::string& fileName) override;
    std::string LastErrMsg() const override;
    void StopPlay() override;
    void PauseResume() override;
    void SeekTo(int64_t position) override;
    void StepFrame(bool forward) override;
    void SetMute(bool mute) override;
    void SetVolume(int volume) override;
    bool AtEnd() const override;
    void SetAspectRatio(float shape) override;
    std::string InfoText() const override;

  private:
    TFFPlayer& player_;
    TPlayerView& view_;
};

}  // namespace zv
