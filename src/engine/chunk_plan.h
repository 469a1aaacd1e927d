// Cutting one source's timeline into chunks that can be encoded apart and
// joined without re-encoding: every chunk starts at a key frame of the
// source's video, the one nearest to an equal share of its length. The plan
// depends only on the file's packets and N, so every machine that reads the
// same file cuts it at the same points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv {

struct TChunkPiece {
    // µs on the source's timeline (its start time is 0): the chunk's first
    // key frame, and the key frame that begins the next chunk (-1 for the last).
    int64_t Start = 0;
    int64_t End = -1;
};

struct TChunkPlan {
    std::vector<TChunkPiece> Pieces;
    int64_t Duration = -1;    // µs, the source's length as the container gives it
    int64_t PictureTime = 0;  // µs of one picture (from the stream's rate)
    int64_t KeyFrames = 0;    // key frames seen in the video stream
    std::string Error;        // why there is no plan
};

// The plan for count chunks of the source's first video stream. Pieces is
// empty with Error set when the file cannot be read, has no video, or has
// fewer key frames than chunks.
TChunkPlan PlanChunks(const std::string& fileName, int count);
// The same for the range [from, to) of the source (µs; to -1: its end): the
// first piece starts at from, the others at key frames inside the range, and
// Duration is to.
TChunkPlan PlanChunksIn(const std::string& fileName, int count, int64_t from, int64_t to);

// Where the engine is to begin and how long to run for piece k: the clip
// starts on the key frame (a seek back lands on it) and ends a quarter
// picture before the next chunk's key frame. duration is -1 for the last piece.
void ChunkClip(const TChunkPlan& plan, size_t k, int64_t& start, int64_t& duration);

}  // namespace zv
