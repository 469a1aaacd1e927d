// Where the player's audio goes: one interface, one backend a file (the SDL2
// device in audio_sdl.cpp, the silent clock-driven one in audio_null.cpp).
// The backend calls the callback on its own thread for every device buffer,
// signed 16-bit interleaved samples, until Close returns.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zv {

struct TAudioFormat {
    int SampleRate = 0;
    int Channels = 0;
    int Samples = 1024;  // sample frames per device buffer
};

// Fill `length` bytes at out; never blocks for long.
using TAudioCallback = std::function<void(uint8_t* out, int length)>;

class IAudioOutput {
  public:
    virtual ~IAudioOutput() = default;
    // Opens the device; granted receives what it took and bufferBytes its
    // buffer size. False with Error() set when it cannot.
    virtual bool Open(const TAudioFormat& wanted, TAudioFormat& granted, int& bufferBytes,
                      TAudioCallback callback) = 0;
    // Starts calling back.
    virtual void Start() = 0;
    // Stops; no callback runs once it returns. Safe to call twice.
    virtual void Close() = 0;
    // Mixes length bytes of src into dst at volume 0..128 (128: unchanged).
    virtual void Mix(uint8_t* dst, const uint8_t* src, int length, int volume) = 0;
    virtual std::string Error() const = 0;
    virtual std::string DriverName() const = 0;
};

// driver: "" leaves the choice to SDL (and to SDL_AUDIODRIVER of the environment).
std::unique_ptr<IAudioOutput> CreateSdlAudioOutput(const std::string& driver);
// Plays nothing, at the pace of a real device, so clocks and displays still run.
std::unique_ptr<IAudioOutput> CreateNullAudioOutput();

// Signed 16-bit mixing with saturation, as the devices do it.
void MixS16(uint8_t* dst, const uint8_t* src, int length, int volume);

}  // namespace zv
