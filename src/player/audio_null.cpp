// Silent output: a thread asks for one device buffer per buffer duration and
// drops it, so the audio clock, the hook and the displays run as with a device.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "player/audio_output.h"

namespace zv {
namespace {

// Stands in for a sound device by calling the callback from its own thread at the pace a device
// would. Open stores the format and callback, Start launches the thread, and Close stops and joins
// it. Mixing goes through MixS16, which works on any 16-bit buffer.
class TNullAudioOutput final : public IAudioOutput {
  public:
    ~TNullAudioOutput() override { Close(); }

    bool Open(const TAudioFormat& wanted, TAudioFormat& granted, int& bufferBytes,
              TAudioCallback callback) override {
        if (wanted.SampleRate <= 0 || wanted.Channels <= 0 || wanted.Samples <= 0) {
            error_ = "invalid audio format";
            return false;
        }
        format_ = wanted;
        granted = wanted;
        bytes_ = wanted.Samples * wanted.Channels * 2;
        bufferBytes = bytes_;
        callback_ = std::move(callback);
        return true;
    }

    void Start() override {
        // A second Start does nothing while the thread exists; after Close has joined it, Start
        // works again.
        if (thread_.joinable() || !callback_) return;
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
    }

    void Close() override {
        {
            // Set under the lock, so the change can't slip in between the thread's check of stop_
            // and its wait, where the wake would be lost.
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        // Waits for a running callback to finish, so Close must not be called from within the
        // callback.
        if (thread_.joinable()) thread_.join();
    }

    void Mix(uint8_t* dst, const uint8_t* src, int length, int volume) override {
        MixS16(dst, src, length, volume);
    }

    std::string Error() const override { return error_; }
    std::string DriverName() const override { return "null"; }

  private:
    void Run() {
        std::vector<uint8_t> buffer(bytes_);
        // 1024 samples at 48000 Hz give 21333 µs. The 64-bit product keeps larger buffers from
        // overflowing an int.
        auto period = std::chrono::microseconds(static_cast<int64_t>(format_.Samples) * 1000000 /
                                                format_.SampleRate);
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> l(lock_);
        while (!stop_) {
            // The callback runs unlocked, so Close can set stop_ meanwhile.
            l.unlock();
            std::fill(buffer.begin(), buffer.end(), 0);
            callback_(buffer.data(), bytes_);
            l.lock();
            // Counted from the last due time, not from now, so the callback's own running time
            // does not add up to drift.
            next += period;
            wake_.wait_until(l, next, [this] { return stop_; });
        }
    }

    TAudioFormat format_;
    int bytes_ = 0;
    std::string error_;
    TAudioCallback callback_;
    std::thread thread_;
    std::mutex lock_;  // guards stop_
    std::condition_variable wake_;
    bool stop_ = false;
};

}  // namespace

std::unique_ptr<IAudioOutput> CreateNullAudioOutput() {
    return std::make_unique<TNullAudioOutput>();
}

void MixS16(uint8_t* dst, const uint8_t* src, int length, int volume) {
    volume = std::clamp(volume, 0, 128);
    auto* d = reinterpret_cast<int16_t*>(dst);
    auto* s = reinterpret_cast<const int16_t*>(src);
    for (int i = 0; i < length / 2; ++i) {
        // Volume 128 is full and 64 half: a sample of 1000 then adds 500. The sum is formed in int
        // and clamped, so 20000 + 20000 gives 32767 instead of wrapping.
        int v = d[i] + s[i] * volume / 128;
        d[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    }
}

}  // namespace zv
