// How many threads a video decoder gets when the task leaves the count to the
// engine. A frame-threaded decoder holds a picture in work on each thread;
// feeding an encoder that runs a worker pool of its own (x264, x265, vpx),
// more decoder threads than it takes to stay ahead of that encoder only crowd
// the encoder's threads out of the processors' caches, and the conversion
// gets slower. The decoded pictures are the same for any count.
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

}  // namespace zv
