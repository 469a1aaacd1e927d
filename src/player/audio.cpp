// The audio side of a playback: the device, its callback, decoding and
// conversion to signed 16-bit, synchronisation and the sample ring.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "player/playback.h"
#include "player/player.h"
#include "runtime/ffapi.h"
#include "runtime/logger.h"

namespace zv {

// The coefficient is exp(log10(0.01) / 20) = exp(-0.1), about 0.905: the share an older difference
// keeps at each call. The threshold is the time of 2048 samples, 42.7 ms at 48 kHz, and 0 when the
// rate is not positive.
void TAudioSyncFilter::Reset(int sampleRate) {
    sum_ = 0;
    coef_ = std::exp(std::log10(0.01) / 20);
    count_ = 0;
    threshold_ = sampleRate > 0 ? 2048.0 / sampleRate : 0;
}

// Returns the byte size the block should have to bring the audio clock back to the master; the
// caller does the resizing. A difference of 10 seconds or more clears the history and leaves the
// block alone.
int TAudioSyncFilter::Adjust(double diff, int size, int frameBytes, int sampleRate) {
    if (diff >= 10) {
        count_ = 0;
        sum_ = 0;
        return size;
    }
    sum_ = diff + coef_ * sum_;
    // The first 20 differences only build up the average; no block is resized on them.
    if (count_ < 20) {
        ++count_;
        return size;
    }
    // For a steady difference d the sum tends to d / (1 - coef_), so this factor gives d back.
    double avg = sum_ * (1 - coef_);
    if (std::fabs(avg) < threshold_) return size;
    // The average decides whether to correct, the latest difference by how much. At 48 kHz stereo
    // 0.05 s asks for 2400 more frames, but a block of 1024 frames is held between 921 and 1126,
    // so the correction spreads over several blocks.
    int wanted = size + static_cast<int>(std::lrint(diff * sampleRate)) * frameBytes;
    int minSize = ((size / frameBytes) * 90 / 100) * frameBytes;
    int maxSize = ((size / frameBytes) * 110 / 100) * frameBytes;
    return std::clamp(wanted, minSize, maxSize);
}

bool TPlayback::OpenAudioDevice() {
    int ch = audioCtx_->ch_layout.nb_channels;
    TAudioFormat want;
    want.SampleRate = audioCtx_->sample_rate;
    want.Channels = ch == 1 || ch == 2 ? ch : 2;
    want.Samples = 1024;
    if (want.SampleRate <= 0 || ch <= 0) {
        player_.Report("SDL_OpenAudio() failed: invalid audio format", false);
        return false;
    }
    TAudioFormat got;
    int bytes = 0;
    auto callback = [this](uint8_t* s, int l) { AudioCallback(s, l); };
    audioOut_ = CreateSdlAudioOutput(AudioDriverName(player_.AudioDriver));
    if (!audioOut_->Open(want, got, bytes, callback)) {
        // Without a sound device the file still plays, silent; said once a process.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            player_.Report(
                "SDL_OpenAudio() failed: " + audioOut_->Error() + " (playing without sound)",
                false);
        audioOut_ = CreateNullAudioOutput();
        if (!audioOut_->Open(want, got, bytes, callback)) return false;
    }
    {
        std::lock_guard<std::mutex> g(player_.statsLock_);
        player_.audioDriverInUse_ = audioOut_->DriverName();
    }
    TFFLogger::Default().LogFmt(&player_, llInfo, "using audio driver: %s",
                                audioOut_->DriverName().c_str());
    // From here on the granted format counts, not the wanted one: the resampler converts to it and
    // the clock computes with it.
    audioRate_ = got.SampleRate;
    audioChannels_ = got.Channels;
    audioHwBufSize_ = bytes;
    audioFrame_.reset(ff::av_frame_alloc());
    // AudioCallback may write 1024 bytes of silence here before a frame was ever decoded, so the
    // buffer needs its size before the device starts.
    audioBuf_.assign(65536, 0);
    return audioFrame_ != nullptr;
}

// audioClock_ is the time at the end of the decoded block, so what is not yet heard is taken off.
// At 192000 bytes per second, a clock of 10.000 s with 1920 bytes unread gives 9.990 s; a
// 4096-byte device buffer (21.3 ms) handed over 5 ms ago takes off another 16.3 ms.
double TPlayback::AudioClock() {
    int bytesPerSec = audioRate_ * 2 * audioChannels_;
    double pts = audioClock_;
    if (!bytesPerSec) return pts;
    pts -= double(audioBufSize_ - audioBufIndex_) / bytesPerSec;
    // What the device was handed last is still playing: count only its part
    // already heard, so the clock moves smoothly instead of a buffer at a time.
    int64_t end = audioCallbackEnd_;
    if (end > 0 && audioHwBufSize_ > 0) {
        double span = double(audioHwBufSize_) / bytesPerSec;
        double heard = double(ff::av_gettime_relative() - end) / 1000000.0;
        pts -= span - std::clamp(heard, 0.0, span);
    }
    return pts;
}

bool TPlayback::PrepareResampler(const AVFrame* f) {
    const int chans = f->ch_layout.nb_channels;
    if (swr_ && f->format == swrFormat_ && f->sample_rate == swrRate_ && chans == swrChannels_)
        return true;
    swr_.reset();
    AVChannelLayout out{}, in{};
    ff::av_channel_layout_default(&out, audioChannels_);
    // An unspecified order carries just a channel count, so the default layout for that count
    // stands in.
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        ff::av_channel_layout_default(&in, chans);
    else
        ff::av_channel_layout_copy(&in, &f->ch_layout);
    // The allocator frees the context itself when it fails.
    SwrContext* swr = nullptr;
    int e =
        ff::swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, audioRate_, &in,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    swr_.reset(swr);
    if (e >= 0) e = ff::swr_init(swr_.get());
    ff::av_channel_layout_uninit(&in);
    ff::av_channel_layout_uninit(&out);
    if (e < 0) {
        const char* name = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format));
        TFFLogger::Default().LogFmt(&player_, llError,
                                    "Cannot convert %s sample format to %s sample "
                                    "format",
                                    name ? name : "unknown", "s16");
        // Without a context the next frame fails the reuse test above and tries again, instead of
        // matching the remembered format.
        swr_.reset();
        return false;
    }
    swrFormat_ = f->format;
    swrRate_ = f->sample_rate;
    swrChannels_ = chans;
    return true;
}

// Leaves one converted block in audioBuf_ and returns its bytes, or -1 when there is nothing to
// play now. Frames still inside the decoder are drained before another packet is taken, since one
// packet can yield several.
int TPlayback::AudioDecodeFrame(double& ptsOut) {
    TPacketHandle pkt;
    int frameBytes = 2 * audioChannels_;
    for (;;) {
        for (;;) {
            int r = ff::avcodec_receive_frame(audioCtx_.get(), audioFrame_.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
            if (r < 0) {
                TFFLogger::Default().Log(&player_, llInfo, "avcodec_decode_audio2() failed");
                break;
            }
            AVFrame* f = audioFrame_.get();
            if (!PrepareResampler(f)) {
                ff::av_frame_unref(f);
                continue;
            }
            int outMax = ff::swr_get_out_samples(swr_.get(), f->nb_samples) + 16;
            // Room to lengthen the block by a tenth when synchronising.
            size_t need = static_cast<size_t>(outMax) * frameBytes * 11 / 10 + 2 * frameBytes;
            if (audioBuf_.size() < need) audioBuf_.resize(need);
            uint8_t* out[1] = {audioBuf_.data()};
            int n = ff::swr_convert(swr_.get(), out, outMax,
                                    const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
            // Read before the unref below, which resets the frame's fields.
            int64_t pts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
            ff::av_frame_unref(f);
            if (n < 0) {
                TFFLogger::Default().Log(&player_, llError, "av_audio_convert() failed");
                continue;
            }
            if (pts != AV_NOPTS_VALUE && audioSt_) audioClock_ = pts * av_q2d(audioSt_->time_base);
            if (audioDropUntil_ != -HUGE_VAL && pts != AV_NOPTS_VALUE && audioRate_ > 0) {
                // After an exact seek the sound starts at the asked time, as the picture does.
                double start = audioClock_;
                // With a target of 5.000 s and a block starting at 4.990 s, cut is 480 frames at
                // 48 kHz: of 1024 frames 544 remain and the clock becomes 5.000 s. A block wholly
                // before the target is skipped; the first one reaching it ends the dropping.
                int cut = static_cast<int>(std::lrint((audioDropUntil_ - start) * audioRate_));
                if (cut >= n) continue;
                if (cut > 0) {
                    std::memmove(audioBuf_.data(), audioBuf_.data() + size_t(cut) * frameBytes,
                                 size_t(n - cut) * frameBytes);
                    n -= cut;
                    audioClock_ = start + double(cut) / audioRate_;
                }
                audioDropUntil_ = -HUGE_VAL;
            }
            int bytes = n * frameBytes;
            // The resampler may hold back all samples of a short frame; the next frame is tried
            // then.
            if (bytes == 0) continue;
            ptsOut = audioClock_;
            audioClock_ = audioClock_ + double(bytes) / (frameBytes * audioRate_);
            return bytes;
        }
        if (paused_ || audioq_.Aborted()) break;
        if (!pkt) pkt.reset(ff::av_packet_alloc());
        if (!pkt) break;
        bool isFlush = false;
        // Does not block, because this runs inside the device callback; an empty queue becomes
        // silence there.
        if (audioq_.Get(pkt.get(), false, &isFlush) <= 0) break;
        if (isFlush) {
            ff::avcodec_flush_buffers(audioCtx_.get());
            // The drop target is taken over at the marker, so that it applies to what was queued
            // after the seek.
            audioDropUntil_ = dropUntil_;
            continue;
        }
        int r = ff::avcodec_send_packet(audioCtx_.get(), pkt.get());
        if (r < 0 && r != AVERROR(EAGAIN))
            TFFLogger::Default().Log(&player_, llInfo, "avcodec_decode_audio2() failed");
        ff::av_packet_unref(pkt.get());
    }
    return -1;
}

// Audio is stretched or shortened only when it is not the master itself. Shortening just returns a
// smaller size, which leaves the tail of the block unplayed.
int TPlayback::SynchronizeAudio(int size) {
    bool adjust = (syncType_ == 1 && videoStream_ >= 0) || syncType_ == 2;
    if (!adjust) return size;
    int frameBytes = 2 * audioChannels_;
    double diff = AudioClock() - MasterClock();
    int wanted = audioSync_.Adjust(diff, size, frameBytes, audioRate_);
    if (wanted > size) {
        if (audioBuf_.size() < static_cast<size_t>(wanted)) audioBuf_.resize(wanted);
        // Taken after the resize, which may move the buffer. The last frame is repeated to fill
        // the added length.
        uint8_t* last = audioBuf_.data() + size - frameBytes;
        for (int at = size; at + frameBytes <= wanted; at += frameBytes)
            std::memcpy(audioBuf_.data() + at, last, frameBytes);
    }
    return wanted;
}

void TPlayback::FeedSampleArray(const uint8_t* data, int bytes) {
    const int16_t* s = reinterpret_cast<const int16_t*>(data);
    int n = bytes / 2;
    std::lock_guard<std::mutex> g(sampleLock_);
    int index = sampleArrayIndex_;
    const int size = static_cast<int>(sampleArray_.size());
    while (n > 0) {
        // Counts single samples, not frames. In a ring of 131072, 200 samples at index 131000 go
        // in as 72 up to the end and 128 from the start.
        int len = std::min(n, size - index);
        std::memcpy(sampleArray_.data() + index, s, len * 2);
        s += len;
        index += len;
        if (index >= size) index = 0;
        n -= len;
    }
    sampleArrayIndex_ = index;
}

void TPlayback::AudioCallback(uint8_t* stream, int len) {
    player_.lastAudioCallback_ = ff::av_gettime();
    // Mix adds to what the stream holds, so it has to start as silence; muting and the early
    // return below rely on it too.
    std::memset(stream, 0, len);
    int64_t decoded = 0;
    while (len > 0) {
        if (audioBufIndex_ >= audioBufSize_) {
            double pts = 0;
            int size = AudioDecodeFrame(pts);
            if (audioq_.Aborted()) return;
            if (size < 0) {
                // A short stretch of silence, 256 stereo frames, so that decoding is tried again
                // soon. audioClock_ does not advance for it.
                std::memset(audioBuf_.data(), 0, 1024);
                size = 1024;
            } else {
                decoded += size;
                if (player_.AudioHookEnabled) {
                    int64_t us = std::llround(pts * 1000000);
                    if (startTime_ != AV_NOPTS_VALUE) us -= startTime_;
                    player_.AudioHookCall(us, audioBuf_.data(), size, audioRate_, audioChannels_);
                }
                if (showAudio_ != 0) FeedSampleArray(audioBuf_.data(), size);
                size = SynchronizeAudio(size);
            }
            audioBufSize_ = size;
            audioBufIndex_ = 0;
        }
        int index = audioBufIndex_;
        // A block rarely matches the request: of 4608 bytes a call for 4096 leaves 512, which the
        // next call plays first. Muted audio is consumed the same way, so the clock keeps running.
        int n = std::min(audioBufSize_ - index, len);
        if (!player_.Mute) audioOut_->Mix(stream, audioBuf_.data() + index, n, player_.AudioVolume);
        audioBufIndex_ = index + n;
        stream += n;
        len -= n;
    }
    audioCallbackEnd_ = ff::av_gettime_relative();
    std::lock_guard<std::mutex> g(player_.statsLock_);
    ++player_.stats_.AudioCallbacks;
    player_.stats_.AudioBytes += decoded;
}

}  // namespace zv
