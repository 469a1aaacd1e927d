// Cutting one source's timeline into chunks that can be encoded apart and
// joined without re-encoding: every chunk starts at a picture of the source's
// video, the one that begins an equal share of its pictures, and is encoded
// from a key frame of its own. The plan depends only on the file's packets and
// N, so every machine that reads the same file cuts it at the same points.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zv {

struct TChunkPiece {
    // µs on the source's timeline (its start time is 0): the chunk's first
    // picture, and the picture that begins the next chunk (-1 for the last).
    // The first piece starts at the start of the range (0 for the whole).
    int64_t Start = 0;
    int64_t End = -1;
};

struct TChunkPlan {
    std::vector<TChunkPiece> Pieces;
    int64_t Duration = -1;    // µs, the source's length as the container gives it
    int64_t PictureTime = 0;  // µs of one picture (from the stream's rate)
    int64_t KeyFrames = 0;    // key frames seen in the video stream
    int64_t Pictures = 0;     // pictures of the range that was cut
    std::string Error;        // why there is no plan
};

// Asked between packets while a plan reads the file: false gives up (a stop);
// it may wait (a pause).
using TPlanProceed = std::function<bool()>;

// The plan for count chunks of the source's first video stream. Pieces is
// empty with Error set when the file cannot be read, has no video, has fewer
// pictures than chunks, or proceed gave up.
TChunkPlan PlanChunks(const std::string& fileName, int count, const TPlanProceed& proceed = {});
// The same for the range [from, to) of the source (µs; to -1: its end): the
// first piece starts at from, the others at pictures inside the range, and
// Duration is to.
TChunkPlan PlanChunksIn(const std::string& fileName, int count, int64_t from, int64_t to,
                        const TPlanProceed& proceed = {});

// Where the engine is to begin and how long to run for piece k: the clip
// starts on the piece's first picture (the input seeks back to the key frame
// before it and drops the pictures ahead of it) and ends a quarter picture
// before the next piece's first. duration is -1 for the last piece.
void ChunkClip(const TChunkPlan& plan, size_t k, int64_t& start, int64_t& duration);

}  // namespace zv
