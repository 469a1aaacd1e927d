#include "engine/decoder_threads.h"

#include <algorithm>

namespace zv {

int DecoderThreads(int taskThreads, bool frameThreaded, int64_t sourcePixels,
                   const std::vector<TPictureConsumer>& consumers, int cpus) {
    if (taskThreads != 0 || !frameThreaded || consumers.empty() || sourcePixels <= 0)
        return taskThreads;
    int64_t largest = 0;
    for (const TPictureConsumer& c : consumers) {
        // An encoder that works on the calling thread may outrun the decoder.
        if (!c.OwnThreads) return 0;
        largest = std::max(largest, c.Pixels);
    }
    if (largest <= 0) return 0;
    // The library's own choice for frame threads.
    const int libraryChoice = std::min(std::max(cpus, 1) + 1, 16);
    // ceil(1.5 * source / largest); three at least, for sources that cost
    // more to decode per pixel than plain H.264 does.
    const int64_t wanted =
        std::max<int64_t>(3, (3 * sourcePixels + 2 * largest - 1) / (2 * largest));
    return wanted >= libraryChoice ? 0 : static_cast<int>(wanted);
}

int EncoderThreads(int taskThreads, bool ownThreads, int runningTasks, int cpus) {
    if (taskThreads != 0 || !ownThreads || runningTasks <= 1) return taskThreads;
    const int pool = 3 * std::max(cpus, 1) / 2;
    const int share = (pool + runningTasks / 2) / runningTasks;
    return share >= pool ? 0 : std::max(share, 2);
}

}  // namespace zv
