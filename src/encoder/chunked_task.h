// One conversion encoded as several chunks at once inside the process: the
// source's video cut into equal shares of its pictures (chunk_plan.h), each
// chunk with its own decoder, filters and encoder on a thread of its own, the
// sound encoded once, whole, beside them, and the coded chunks joined into the
// task's output without coding them again (chunk_join.h).
#pragma once

#include <cstdint>
#include <string>

namespace zv {

class TCustomFFmpeg;
class TFFmpeg;

// The chunks setting of a task: 0 lets the machine decide (AutoChunkCount),
// 1 keeps one piece, n > 1 asks for n chunks.
inline constexpr int kChunksAuto = 0;

// The rule when the machine decides: one chunk per kProcessorsPerChunk
// processors that the batch leaves this task (processors / running tasks),
// each chunk at least kMinChunkLength of video, at most kMaxChunks, and no
// more than half the available memory holds (chunkMemory bytes each; memory
// unknown: no limit). Fewer than two is one piece.
inline constexpr int kProcessorsPerChunk = 3;
inline constexpr int64_t kMinChunkLength = 10000000;  // µs
inline constexpr int kMaxChunks = 8;
int AutoChunkCount(int processors, int runningTasks, int64_t videoDuration, int64_t availableMemory,
                   int64_t chunkMemory);

// Why the configured task stays one piece ("" when it can go in chunks):
// more than one input or output, join mode, two-pass, a clip, stream copy, a
// muxer that names its own files, a video encoder whose chunks cannot be
// joined as they are, and so on.
std::string OnePieceReason(const TCustomFFmpeg& task);

// Runs the task in chunks on its worker when the setting and the machine say
// so; false (nothing done) when it stays one piece. On return with true the
// task's output holds the joined chunks (complete, or up to the first chunk a
// stop cut short); a failed chunk raises FFmpegException after every chunk
// has stopped and every part is removed.
bool RunInChunks(TFFmpeg& task, int setting);

}  // namespace zv
