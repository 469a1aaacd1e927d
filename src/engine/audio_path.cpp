/*
 * Takes decoded audio to one encoder's frames. AudioHookAndVolume wraps a decoded frame as a
 * chunk, in 16-bit form when a hook or a volume change needs it. AudioOutput then works per
 * output: it readies the FIFO and the resampler, lets SyncSound compare the chunk with the
 * stream's clock, converts what is left and queues it in the FIFO, from which EncodeSamples cuts
 * frames. The FIFO holds the encoder's own format, and ost.syncOpts is the timestamp, in encoder
 * samples, of the first sample queued there. AudioDrain comes last, since it empties the resampler
 * and the FIFO and then ends the encoder's input.
 */
#include "engine/audio_path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/engine_util.h"
#include "engine/transcode.h"
#include "runtime/ffapi.h"
#include "runtime/logger.h"

namespace zv {

namespace {

// Layouts without a channel order cannot be rematrixed; the default order
// for the count stands in.
AVChannelLayout UsableLayout(const AVChannelLayout* in) {
    // The result is the caller's own copy and has to be released with av_channel_layout_uninit, as
    // a custom order may own heap memory.
    AVChannelLayout out{};
    if (in && in->order != AV_CHANNEL_ORDER_UNSPEC && in->nb_channels > 0) {
        ff::av_channel_layout_copy(&out, in);
    } else {
        // Six channels without an order get the default 5.1 layout; a missing layout or a count of
        // zero becomes stereo.
        ff::av_channel_layout_default(&out, in && in->nb_channels > 0 ? in->nb_channels : 2);
    }
    return out;
}

// swr_alloc_set_opts2 into a handle; what it had is freed first.
int MakeResampler(TResamplerHandle& swr, AVChannelLayout* outLayout, AVSampleFormat outFmt,
                  int outRate, AVChannelLayout* inLayout, AVSampleFormat inFmt, int inRate) {
    swr.reset();
    // Starts as null so that libswresample allocates a new context instead of reconfiguring one.
    // After a failure it is null again, which leaves the handle empty.
    SwrContext* made = nullptr;
    const int ret = ff::swr_alloc_set_opts2(&made, outLayout, outFmt, outRate, inLayout, inFmt,
                                            inRate, 0, nullptr);
    swr.reset(made);
    return ret;
}

}  // namespace

TAudioOut::~TAudioOut() {
    // av_samples_alloc puts all planes into one block that begins at plane 0, so freeing the first
    // pointer releases every plane.
    if (!convPlanes.empty() && convPlanes[0]) ff::av_freep(&convPlanes[0]);
}

// 256 is unity gain. With factor 128 a sample of 1000 gives (128000 + 128) >> 8 = 500; with 512 a
// sample of 30000 gives 60000, clamped to 32767. The product is computed in int, which holds it
// for factors from 0 to 65536. count covers all channels, not samples per channel.
void ApplyVolume(int16_t* samples, int count, int factor) {
    for (int i = 0; i < count; ++i) {
        int v = (samples[i] * factor + 128) >> 8;
        samples[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    }
}

// The chunk owns nothing: its pointers lead into the frame or into ist's 16-bit buffer, so it is
// good only while the frame lives and until the next call for the same input stream.
TAudioChunk TTranscoder::AudioHookAndVolume(TInputStream& ist, AVFrame* frame) {
    TAudioChunk chunk;
    chunk.data = frame->extended_data;
    chunk.samples = frame->nb_samples;
    chunk.fmt = static_cast<AVSampleFormat>(frame->format);
    chunk.rate = frame->sample_rate;
    chunk.layout = &frame->ch_layout;
    // With neither hook nor volume change the samples stay in the decoder's format, which spares a
    // conversion and its loss of precision.
    if (!t_.OnAudioHook && t_.VolumeFactor == 256) return chunk;

    // The hook and the volume step work on 16-bit interleaved samples.
    const int channels = frame->ch_layout.nb_channels;
    // Bytes of interleaved 16-bit sound: 1024 samples of stereo need 1024 * 2 * 2 = 4096.
    const int size = frame->nb_samples * channels * 2;
    uint8_t* samples;
    if (chunk.fmt == AV_SAMPLE_FMT_S16) {
        // The hook and the volume step write in place, and the decoder may still refer to this
        // buffer. Making it writable can move the samples to a new one, hence the pointers are
        // read again afterwards.
        if (ff::av_frame_make_writable(frame) < 0) Fail("Out of memory in do_audio_out");
        samples = frame->data[0];
        chunk.data = frame->extended_data;
    } else {
        TAudioFormatKey key{
            chunk.fmt, chunk.rate,
            frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0,
            channels};
        // The converter is kept while the input format stays the same; the key is stored only once
        // swr_init has succeeded.
        if (!ist.toS16 || !(ist.toS16Key == key)) {
            AVChannelLayout layout = UsableLayout(&frame->ch_layout);
            // Layout and rate are equal on both sides, so only the sample format changes and as
            // many samples come out as go in.
            int ret = MakeResampler(ist.toS16, &layout, AV_SAMPLE_FMT_S16, chunk.rate, &layout,
                                    chunk.fmt, chunk.rate);
            ff::av_channel_layout_uninit(&layout);
            if (ret < 0 || ff::swr_init(ist.toS16.get()) < 0)
                Fail(Format("Cannot convert %s sample format to %s sample format",
                            ff::av_get_sample_fmt_name(chunk.fmt), "s16"));
            ist.toS16Key = key;
        }
        if (ist.s16.size() < static_cast<size_t>(size)) ist.s16.resize(size);
        ist.s16Planes[0] = ist.s16.data();
        int n =
            ff::swr_convert(ist.toS16.get(), ist.s16Planes, frame->nb_samples,
                            const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (n < 0) Fail("av_audio_convert() failed");
        samples = ist.s16.data();
        chunk.data = ist.s16Planes;
        chunk.samples = n;
        chunk.fmt = AV_SAMPLE_FMT_S16;
    }
    if (t_.OnAudioHook) {
        // The turn is held to the end of this block, so it spans the whole hook call and is given
        // up before the volume step.
        auto turn = CallbackTurn();
        t_.OnAudioHook(&t_, samples, ist.pts, chunk.samples * channels * 2, chunk.rate, channels,
                       AV_SAMPLE_FMT_S16);
    }
    // Runs after the hook, which therefore gets the samples at their original level.
    if (t_.VolumeFactor != 256)
        ApplyVolume(reinterpret_cast<int16_t*>(samples), chunk.samples * channels, t_.VolumeFactor);
    return chunk;
}

void TTranscoder::EnsureResampler(TOutputStream& ost, const TAudioFormatKey& in,
                                  const AVChannelLayout* layout) {
    TAudioOut& a = ost.audio;
    // Reusing the context is more than a saving: it carries filter history and buffered input from
    // one chunk to the next.
    if (a.swr && a.swrIn == in) return;
    AVCodecContext* enc = ost.primary->enc;
    AVChannelLayout inLayout = UsableLayout(layout);
    AVChannelLayout outLayout = UsableLayout(&enc->ch_layout);
    int ret = MakeResampler(a.swr, &outLayout, enc->sample_fmt, enc->sample_rate, &inLayout, in.fmt,
                            in.rate);
    ff::av_channel_layout_uninit(&inLayout);
    ff::av_channel_layout_uninit(&outLayout);
    if (ret >= 0 && a.resample) {
        // The filter settings must stand between allocation and swr_init, which builds the filter
        // from them.
        ff::av_opt_set_int(a.swr.get(), "filter_size", 16, 0);
        ff::av_opt_set_int(a.swr.get(), "phase_shift", 10, 0);
        ff::av_opt_set_int(a.swr.get(), "linear_interp", 0, 0);
        ff::av_opt_set_double(a.swr.get(), "cutoff", 0.8, 0);
    }
    if (ret < 0 || ff::swr_init(a.swr.get()) < 0) {
        // An empty handle keeps the half-made context from passing the test at the top of this
        // method or being drained later.
        a.swr.reset();
        if (a.resample)
            Fail(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", in.channels,
                        in.rate, enc->ch_layout.nb_channels, enc->sample_rate));
        Fail(Format("Cannot convert %s sample format to %s sample format",
                    ff::av_get_sample_fmt_name(in.fmt),
                    ff::av_get_sample_fmt_name(enc->sample_fmt)));
    }
    a.swrIn = in;
}

// Growing discards the old contents, so callers ask for room first and fill the buffer afterwards.
// A request for 100 samples allocates 4096, one for 3000 allocates 6000.
void TTranscoder::EnsureConvCapacity(TOutputStream& ost, int64_t samples) {
    TAudioOut& a = ost.audio;
    if (samples <= a.convCapacity) return;
    AVCodecContext* enc = ost.primary->enc;
    const int channels = enc->ch_layout.nb_channels;
    // Grown with room to spare so that steady work does not reallocate; a
    // size past what one buffer can hold (a timestamp jump asking for hours
    // of silence) is an error, not an overflow.
    const int64_t want = std::max<int64_t>(samples * 2, 4096);
    // For stereo float, 8 bytes per sample pair, the limit is reached above 134217727 requested
    // samples, about 46 minutes at 48 kHz.
    if (samples > INT32_MAX ||
        want * ff::av_get_bytes_per_sample(enc->sample_fmt) * std::max(channels, 1) > INT32_MAX)
        Fail("Buffer sizes too large in do_audio_out");
    if (!a.convPlanes.empty() && a.convPlanes[0]) ff::av_freep(&a.convPlanes[0]);
    // Null pointers go in before the allocation so that the destructor finds nothing to free if it
    // fails.
    a.convPlanes.assign(ff::av_sample_fmt_is_planar(enc->sample_fmt) ? channels : 1, nullptr);
    const int cap = static_cast<int>(want);
    if (ff::av_samples_alloc(a.convPlanes.data(), nullptr, channels, cap, enc->sample_fmt, 0) < 0) {
        a.convCapacity = 0;
        Fail("Out of memory in do_audio_out");
    }
    a.convCapacity = cap;
}

// Audio sync: against the stream's time, samples of the chunk are dropped,
// silence is added or the resampler compensates the drift. in and inSamples
// are what is left of the chunk; false when nothing is.
bool TTranscoder::SyncSound(TOutputStream& ost, TInputStream& ist, const TAudioChunk& chunk,
                            uint8_t* const*& in, int& inSamples) {
    AVCodecContext* enc = ost.primary->enc;
    TAudioOut& a = ost.audio;
    const int encRate = enc->sample_rate;
    const int encChannels = enc->ch_layout.nb_channels;
    const int decChannels = chunk.layout->nb_channels;
    const double t = (ost.syncIst->pts - t_.StartTime) / 1000000.0;
    const int fifoSamples = ff::av_audio_fifo_size(a.fifo.get());
    if (t_.AudioSync != 0) {
        // How far the clock is ahead of the sound, in encoder samples. At t = 2 s and 48 kHz, with
        // syncOpts 95000 and 500 samples queued, it is 96000 - 95000 - 500 = 500. Positive means
        // sound is missing, negative that there is too much.
        const double delta = t * encRate - ost.syncOpts - fifoSamples;
        if (std::fabs(delta) > 50) {
            // At the start of a stream any drift above 50 samples is corrected at once; later only
            // drift beyond the threshold (in seconds) is, and smaller drift is left to the
            // resampler.
            if (ist.isStart || std::fabs(delta) > t_.AudioDriftThreshold * encRate) {
                // Dropping happens before conversion, so the drift is turned into input samples:
                // -960 at 48000 Hz is -882 at 44100 Hz.
                const int64_t idelta = static_cast<int64_t>(delta * chunk.rate / encRate);
                if (idelta < 0) {
                    const int drop = static_cast<int>(std::min<int64_t>(-idelta, inSamples));
                    if (t_.Verbose > 2)
                        Log(llVerbose,
                            Format("discarding %d audio samples", static_cast<int>(-delta)));
                    const bool planar = ff::av_sample_fmt_is_planar(chunk.fmt);
                    const int planes = planar ? decChannels : 1;
                    const int step =
                        ff::av_get_bytes_per_sample(chunk.fmt) * (planar ? 1 : decChannels);
                    a.inPlanes.resize(planes);
                    // The advanced pointers go into a separate array because the chunk's own may
                    // serve other outputs too. 882 samples of interleaved 16-bit stereo move the
                    // pointer by 882 * 4 = 3528 bytes.
                    for (int p = 0; p < planes; ++p)
                        a.inPlanes[p] = in[p] + static_cast<ptrdiff_t>(drop) * step;
                    in = a.inPlanes.data();
                    inSamples -= drop;
                    ist.isStart = false;
                    if (inSamples <= 0) return false;
                } else if (idelta > 0) {
                    if (delta > static_cast<double>(INT32_MAX))
                        Fail("Buffer sizes too large in do_audio_out");
                    // Silence goes straight into the FIFO ahead of this chunk, already in the
                    // encoder's format and rate, so it is counted by delta and not by idelta.
                    const int silence = static_cast<int>(delta);
                    if (t_.Verbose > 2)
                        Log(llVerbose, Format("adding %d audio samples of silence", silence));
                    EnsureConvCapacity(ost, silence);
                    ff::av_samples_set_silence(a.convPlanes.data(), 0, silence, encChannels,
                                               enc->sample_fmt);
                    if (ff::av_audio_fifo_write(a.fifo.get(),
                                                reinterpret_cast<void**>(a.convPlanes.data()),
                                                silence) < silence)
                        Fail("av_fifo_realloc2() failed");
                }
                ist.isStart = false;
            } else if (t_.AudioSync > 1 && a.swr) {
                const int comp = static_cast<int>(std::clamp(
                    delta, -static_cast<double>(t_.AudioSync), static_cast<double>(t_.AudioSync)));
                if (t_.Verbose > 2)
                    Log(llVerbose,
                        Format("compensating audio timestamp drift:%f compensation:%d in:%d", delta,
                               comp, encRate));
                // Spreads the correction over encRate output samples, one second of sound, and by
                // at most AudioSync samples, so no cut is heard.
                ff::swr_set_compensation(a.swr.get(), comp, encRate);
            }
        }
    } else {
        // Without sync the clock is simply believed: the chunk belongs at t, and what is queued
        // lies before it. At 2 s, 48 kHz and 500 queued samples the next frame is stamped 95500.
        ost.syncOpts = std::llround(t * encRate) - fifoSamples;
    }
    return true;
}

void TTranscoder::AudioOutput(TOutputStream& ost, TInputStream& ist, const TAudioChunk& chunk) {
    AVCodecContext* enc = ost.primary->enc;
    TAudioOut& a = ost.audio;
    EnsureFifo(ost);
    const int encRate = enc->sample_rate;
    const int encChannels = enc->ch_layout.nb_channels;
    const int decChannels = chunk.layout->nb_channels;
    // Stays set for later chunks, even if their channel count matches the encoder's again.
    if (encChannels != decChannels) a.resample = true;
    const bool convert = a.resample || chunk.fmt != enc->sample_fmt || chunk.rate != encRate;
    if (convert) {
        TAudioFormatKey key{
            chunk.fmt, chunk.rate,
            chunk.layout->order == AV_CHANNEL_ORDER_NATIVE ? chunk.layout->u.mask : 0, decChannels};
        EnsureResampler(ost, key, chunk.layout);
    }

    uint8_t* const* in = chunk.data;
    int inSamples = chunk.samples;
    if (!SyncSound(ost, ist, chunk, in, inSamples)) return;

    if (convert) {
        // An upper bound that includes input still buffered in the resampler. It is asked for
        // after SyncSound, since dropped samples and a new compensation both change it.
        const int cap = ff::swr_get_out_samples(a.swr.get(), inSamples);
        EnsureConvCapacity(ost, cap);
        const int n = ff::swr_convert(a.swr.get(), a.convPlanes.data(), a.convCapacity,
                                      const_cast<const uint8_t**>(in), inSamples);
        if (n < 0) {
            if (t_.ExitOnError) Fail("av_audio_convert() failed");
            Log(llError, "av_audio_convert() failed");
            return;
        }
        if (n > 0 && ff::av_audio_fifo_write(a.fifo.get(),
                                             reinterpret_cast<void**>(a.convPlanes.data()), n) < n)
            Fail("av_fifo_realloc2() failed");
    } else if (ff::av_audio_fifo_write(a.fifo.get(),
                                       reinterpret_cast<void**>(const_cast<uint8_t**>(in)),
                                       inSamples) < inSamples) {
        Fail("av_fifo_realloc2() failed");
    }

    const int frameSize = enc->frame_size;
    if (frameSize > 1) {
        // With frames of 1024 and 2500 samples queued, two frames go out and 452 samples wait for
        // the next chunk.
        while (ff::av_audio_fifo_size(a.fifo.get()) >= frameSize)
            EncodeSamples(ost, frameSize, false);
    } else {
        // Sample-based codecs take every chunk at once.
        const int n = ff::av_audio_fifo_size(a.fifo.get());
        if (n > 0) EncodeSamples(ost, n, false);
    }
}

// Takes nbSamples from the FIFO, stamps them and hands them to EncodeFrame. A last frame of 300
// samples for a frame size of 1024 is sent as 1024, of which 724 are silence.
void TTranscoder::EncodeSamples(TOutputStream& ost, int nbSamples, bool last) {
    AVCodecContext* enc = ost.primary->enc;
    TAudioOut& a = ost.audio;
    const int frameSize = enc->frame_size;
    const int caps = enc->codec ? enc->codec->capabilities : 0;
    int want = nbSamples;
    // A short last frame is padded with silence unless the encoder takes it as it is.
    if (last && frameSize > 1 && nbSamples < frameSize &&
        !(caps & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)))
        want = frameSize;
    if (!a.frame) a.frame.reset(ff::av_frame_alloc());
    AVFrame* f = a.frame.get();
    if (!f) Fail("Out of memory in do_audio_out");
    if (a.frameCapacity < want) {
        ff::av_frame_unref(f);
        f->format = enc->sample_fmt;
        ff::av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
        f->sample_rate = enc->sample_rate;
        // Sized for a full frame at least, so that a short first frame does not force a new buffer
        // for the next one.
        f->nb_samples = std::max(want, frameSize);
        if (ff::av_frame_get_buffer(f, 0) < 0) Fail("Out of memory in do_audio_out");
        a.frameCapacity = f->nb_samples;
    } else {
        // Normally a no-op; copies only while the encoder still holds the buffer.
        f->nb_samples = a.frameCapacity;
        // nb_samples stands at the full capacity here because a copy is sized by it; a smaller
        // count would yield a buffer shorter than frameCapacity claims.
        if (ff::av_frame_make_writable(f) < 0) Fail("Out of memory in do_audio_out");
    }
    f->nb_samples = want;
    const int got =
        ff::av_audio_fifo_read(a.fifo.get(), reinterpret_cast<void**>(f->extended_data), nbSamples);
    if (got < want)
        ff::av_samples_set_silence(f->extended_data, std::max(got, 0), want - std::max(got, 0),
                                   enc->ch_layout.nb_channels, enc->sample_fmt);
    // Timestamps never go back, whatever the input's did.
    int64_t pts = ost.syncOpts;
    // With AudioSync at 0 syncOpts is set anew from the clock for each chunk and can jump back: at
    // 47000 with nextPts 48000 the frame is stamped 48000.
    if (a.nextPts != INT64_MIN && pts < a.nextPts) pts = a.nextPts;
    f->pts = pts;
    a.nextPts = pts + want;
    EncodeFrame(ost, f);
    ost.syncOpts = pts + want;
    ost.frameNumber++;
}

void TTranscoder::EnsureFifo(TOutputStream& ost) {
    AVCodecContext* enc = ost.primary->enc;
    TAudioOut& a = ost.audio;
    if (a.fifo) return;
    // 1024 is only the first size; av_audio_fifo_write enlarges the FIFO when needed.
    a.fifo.reset(ff::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
    if (!a.fifo) Fail("av_fifo_alloc fail");
}

// Needs the FIFO, which AudioOutput makes before any resampler.
void TTranscoder::DrainResampler(TOutputStream& ost) {
    TAudioOut& a = ost.audio;
    if (!a.swr) return;
    // What the resampler still holds.
    for (;;) {
        EnsureConvCapacity(ost, 4096);
        // Null input tells libswresample to flush; it returns 0 once nothing is left.
        const int n = ff::swr_convert(a.swr.get(), a.convPlanes.data(), a.convCapacity, nullptr, 0);
        if (n <= 0) break;
        if (ff::av_audio_fifo_write(a.fifo.get(), reinterpret_cast<void**>(a.convPlanes.data()),
                                    n) < n)
            Fail("av_fifo_realloc2() failed");
    }
}

void TTranscoder::AudioDrain(TOutputStream& ost) {
    AVCodecContext* enc = ost.primary->enc;
    TAudioOut& a = ost.audio;
    // Without a FIFO no chunk ever reached this output, but the encoder is still told to finish
    // below.
    if (a.fifo) {
        DrainResampler(ost);
        const int frameSize = enc->frame_size;
        if (frameSize > 1) {
            while (ff::av_audio_fifo_size(a.fifo.get()) >= frameSize)
                EncodeSamples(ost, frameSize, false);
        }
        const int rest = ff::av_audio_fifo_size(a.fifo.get());
        // Less than a frame remains here for frame-based codecs, or all that is queued for the
        // others.
        if (rest > 0) EncodeSamples(ost, rest, true);
    }
    EncodeFrame(ost, nullptr);
}

}  // namespace zv
