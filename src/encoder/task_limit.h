// How many conversions run at the same time when the machine decides: as many
// as the processors keep busy, and no more than the free memory holds.
#pragma once

#include <cstdint>

namespace zv {

class TCustomFFmpeg;

// Processors this process may run on (its affinity mask), at least 1.
int UsableProcessors();
// Bytes of memory the process could still take: the system's available memory,
// or less when its control group has a limit; -1 when unknown.
int64_t AvailableMemory();
// Pixels of the largest video picture among the task's inputs and outputs
// (0 without video).
int64_t LargestPicture(const TCustomFFmpeg& task);
// Peak memory of one running conversion whose largest picture has that many
// pixels, in bytes (measured on 1080p to 720p H.264, see docs).
int64_t TaskMemoryEstimate(int64_t pixels);
// The number at once: two per five processors (rounded), limited so that the
// running tasks take at most half of the available memory (unknown memory: no
// limit); at least 1.
int AutoTaskCount(int processors, int64_t availableMemory, int64_t taskMemory);

}  // namespace zv
