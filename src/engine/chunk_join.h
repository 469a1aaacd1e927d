// Joining the coded chunks of one source into the final output without
// re-encoding their pictures: the chunks are checked against the source's
// plan first (all there, each the length of its piece, all coded alike), then
// their video packets are written one after the other, moved to their
// place on the source's timeline, beside the sound encoded once, whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/chunk_plan.h"

namespace zv {

// Empty when chunks[k] is the coded piece k of the plan for each k: one
// video stream and no sound, its length within a picture of its piece's,
// and every chunk coded alike (codec, picture size, format, headers).
// Otherwise what is wrong, naming the chunk.
std::string CheckChunks(const TChunkPlan& plan, const std::vector<std::string>& chunks);

// Writes out (its container from its name) from the chunks' pictures and
// the sound and subtitle streams of sound, with sound's metadata and
// chapters. chunks may be the first pieces of the plan only (a stopped
// conversion); until >= 0 (µs) then drops the sound after the last picture.
// Writes a temporary file beside out and puts it in place at the end; on
// failure nothing of it is left and error says why.
bool JoinChunks(const TChunkPlan& plan, const std::vector<std::string>& chunks,
                const std::string& sound, const std::string& out, std::string& error,
                int64_t until = -1);

}  // namespace zv
