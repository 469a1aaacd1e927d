// The clock of an encoded video stream whose frame rate nobody asked for: the
// pictures keep their own times where the container stores them, otherwise the
// stream runs at the source's top rate, so a source whose rate changes
// mid-file loses none of its pictures (the slow parts are repeated).
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodec;
struct AVOutputFormat;
struct AVStream;

namespace zv {

struct TSourceTiming {
    AVRational timeBase{0, 1};   // the encoder's clock
    AVRational frameRate{0, 1};  // the nominal rate: the source's top rate
    bool ownTimes = false;       // each picture is stamped with its source time
};

// Whether the container keeps each picture's own time (MP4, MOV, 3GP,
// Matroska, WebM, FLV, MPEG-TS, ASF, NUT) rather than counting pictures at one
// rate (AVI, Ogg, elementary streams, ...).
bool StoresPictureTimes(const AVOutputFormat* format);

// source: the input stream that feeds the output; fallback: the rate the
// output was set up with (the source's base rate). videoSync as the option
// `vsync`: 1 asks for a constant rate.
TSourceTiming ChooseSourceTiming(const AVOutputFormat* format, const AVCodec* codec,
                                 AVStream* source, AVRational fallback, int videoSync,
                                 bool forceFps);

}  // namespace zv
