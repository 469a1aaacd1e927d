// The frame rate a video stream really shows its pictures at, for sources
// whose rate changes mid-file (phones lower it in the dark, screen recorders
// when nothing moves).
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

struct AVStream;

namespace zv {

// The highest rate at which the stream shows pictures: from the demuxer's
// index when it lists every picture (MP4, MOV, 3GP, AVI), a few close
// pictures in a row counting, a single early one not; a common rate (30,
// 30000/1001, 25, ...) a little above it (1.5 %) or just below (0.5 %) is
// taken instead, and the base rate (r_frame_rate) when it is that close.
// Without such an index: the stream's base rate, else its average. {0, 1}
// when none is known.
AVRational SourceTopFrameRate(AVStream* st);

}  // namespace zv
