// The SDL2 audio device.
#include <cstring>
#include <mutex>

#include "player/audio_output.h"
#include "runtime/ffapi.h"

namespace zv {
namespace {

// SDL keeps its error text in thread-local storage that it frees only for
// threads it started itself; ours give it back after each call into SDL.
struct TSdlThreadState {
    ~TSdlThreadState() {
        if (ff::SDL_TLSCleanup) ff::SDL_TLSCleanup();
    }
};

class TSdlAudioOutput final : public IAudioOutput {
  public:
    explicit TSdlAudioOutput(std::string driver) : driver_(std::move(driver)) {}
    ~TSdlAudioOutput() override { Close(); }

    bool Open(const TAudioFormat& wanted, TAudioFormat& granted, int& bufferBytes,
              TAudioCallback callback) override {
        TSdlThreadState state;
        if (!ff::SDL_InitSubSystem) {
            error_ = "SDL is not loaded";
            return false;
        }
        // The driver hint is read when the audio subsystem starts; while a
        // device is open elsewhere in the process, that one's driver stays.
        // A chosen driver wins over SDL_AUDIODRIVER of the environment.
        if (!driver_.empty())
            ff::SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver_.c_str(), SDL_HINT_OVERRIDE);
        else
            ff::SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        if (ff::SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error_ = ff::SDL_GetError();
            return false;
        }
        subsystem_ = true;
        callback_ = std::move(callback);
        SDL_AudioSpec want;
        std::memset(&want, 0, sizeof want);
        want.freq = wanted.SampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(wanted.Channels);
        want.silence = 0;
        want.samples = static_cast<Uint16>(wanted.Samples);
        want.callback = &TSdlAudioOutput::Trampoline;
        want.userdata = this;
        SDL_AudioSpec have;
        std::memset(&have, 0, sizeof have);
        device_ = ff::SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            error_ = ff::SDL_GetError();
            ff::SDL_QuitSubSystem(SDL_INIT_AUDIO);
            subsystem_ = false;
            return false;
        }
        const char* name = ff::SDL_GetCurrentAudioDriver();
        driverName_ = name ? name : "";
        granted.SampleRate = have.freq;
        granted.Channels = have.channels;
        granted.Samples = have.samples;
        bufferBytes = static_cast<int>(have.size);
        return true;
    }

    void Start() override {
        if (device_) ff::SDL_PauseAudioDevice(device_, 0);
    }

    void Close() override {
        TSdlThreadState state;
        if (device_) {
            // Returns once the callback has finished and will not run again.
            ff::SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        if (subsystem_) {
            ff::SDL_QuitSubSystem(SDL_INIT_AUDIO);
            subsystem_ = false;
        }
    }

    void Mix(uint8_t* dst, const uint8_t* src, int length, int volume) override {
        ff::SDL_MixAudioFormat(dst, src, AUDIO_S16SYS, static_cast<Uint32>(length), volume);
    }

    std::string Error() const override { return error_; }
    std::string DriverName() const override { return driverName_; }

  private:
    static void Trampoline(void* self, Uint8* stream, int length) {
        static_cast<TSdlAudioOutput*>(self)->callback_(stream, length);
    }

    std::string driver_;
    std::string driverName_;
    std::string error_;
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    TAudioCallback callback_;  // set before the device opens, read by SDL's thread
};

}  // namespace

std::unique_ptr<IAudioOutput> CreateSdlAudioOutput(const std::string& driver) {
    return std::make_unique<TSdlAudioOutput>(driver);
}

}  // namespace zv
