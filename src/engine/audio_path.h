// Audio between the decoder and one audio encoder: hook and volume per decoded
// chunk, conversion on libswresample, drift correction, framing into encoder
// frames through a sample FIFO.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/handles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct SwrContext;
struct AVAudioFifo;
struct AVFrame;

namespace zv {

// What a resampler was made for; a change of the decoder's output rebuilds it.
struct TAudioFormatKey {
    AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
    int rate = 0;
    uint64_t layoutMask = 0;
    int channels = 0;
    bool operator==(const TAudioFormatKey&) const = default;
};

// One decoded chunk as the outputs see it.
struct TAudioChunk {
    uint8_t* const* data = nullptr;  // one pointer per plane
    int samples = 0;
    AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
    int rate = 0;
    const AVChannelLayout* layout = nullptr;
};

// Per encoding audio output stream.
struct TAudioOut {
    bool resample = false;  // rate or channels differ, or compensation wanted
    TResamplerHandle swr;
    TAudioFormatKey swrIn;             // the input the resampler (or converter) was made for
    TAudioFifoHandle fifo;             // in the encoder's format and layout
    TFrameHandle frame;                // reused encoder input
    std::vector<uint8_t*> convPlanes;  // conversion output, grown only
    int convCapacity = 0;              // samples per plane in convPlanes
    std::vector<uint8_t*> inPlanes;    // the chunk after dropped samples
    int frameCapacity = 0;             // samples the reused frame holds
    int64_t nextPts = INT64_MIN;       // frames are never stamped earlier than this
    ~TAudioOut();
};

// Scales 16-bit samples: s := (s * factor + 128) >> 8, clamped.
void ApplyVolume(int16_t* samples, int count, int factor);

}  // namespace zv
