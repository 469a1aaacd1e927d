// How many threads a video decoder gets when the task leaves the count to the
// engine. A frame-threaded decoder holds a picture in work on each thread;
// feeding an encoder that runs a worker pool of its own (x264, x265, vpx),
// more decoder threads than it takes to stay ahead of that encoder only crowd
// the encoder's threads out of the processors' caches, and the conversion
// gets slower. The decoded pictures are the same for any count.
// The encoders with such pools get their share of the processors when several
// conversions run at once (EncoderThreads).
#pragma once

#include <cstdint>
#include <vector>

namespace zv {

// One encoder that takes the decoded pictures.
struct TPictureConsumer {
    int64_t Pixels = 0;       // of its output picture
    bool OwnThreads = false;  // runs its own worker pool
};

// The decoder's thread count: taskThreads when the task fixes one, else 0 (the
// library's choice, one per processor and one more, at most 16) unless every
// consumer runs its own pool; then about one and a half threads per time the
// source picture is larger than the largest output, at least three.
int DecoderThreads(int taskThreads, bool frameThreaded, int64_t sourcePixels,
                   const std::vector<TPictureConsumer>& consumers, int cpus);

// The thread count of an encoder: taskThreads when the task fixes one;
// otherwise 0 (the library's choice) unless the encoder runs its own pool and
// runningTasks conversions run at the same time: then its share of the
// library's one and a half threads per processor, two at least. Each
// encoder's own choice would fill the machine alone, and every thread of the
// pool keeps pictures in work (x264 at 720p: 0.15 GB more with 22 threads than
// with 8), for no gain in speed.
int EncoderThreads(int taskThreads, bool ownThreads, int runningTasks, int cpus);

}  // namespace zv
