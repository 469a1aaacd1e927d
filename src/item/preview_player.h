// What the preview windows (the play control panel and the effects editor)
// ask of their player. Each window implements it over its own TFFPlayer and
// video surface; the play model stays free of both.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

class IPreviewPlayer {
  public:
    virtual ~IPreviewPlayer() = default;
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
    // The playback reached the end of its input (nothing left to stop).
    virtual bool AtEnd() const { return false; }
    // The display shape: 0 the picture's own, -1 the whole area, else width / height.
    virtual void SetAspectRatio(float shape) {}
    // The media information of the file last opened.
    virtual std::string InfoText() const { return {}; }
};

}  // namespace zv
