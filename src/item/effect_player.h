// What the effects editor asks of its preview player. The window implements
// it over its own TFFPlayer and video surface; the editor stays free of both.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

class IEffectPlayer {
  public:
    virtual ~IEffectPlayer() = default;
    // Plays the file from its start, not paused; false with the reason in
    // LastErrMsg(). The player reports the opened file before this returns.
    virtual bool PlayFile(const std::string& fileName) = 0;
    virtual std::string LastErrMsg() const = 0;
    // Ends the playback, waiting for it, and clears the picture shown.
    virtual void StopPlay() = 0;
    virtual void PauseResume() = 0;
    // To a time in µs from the start of the file, without waiting.
    virtual void SeekTo(int64_t position) = 0;
    // One picture forward or back, paused on it.
    virtual void StepFrame(bool forward) = 0;
    virtual void SetMute(bool mute) = 0;
    // 0 to 128.
    virtual void SetVolume(int volume) = 0;
};

}  // namespace zv
