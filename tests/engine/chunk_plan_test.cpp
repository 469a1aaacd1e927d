// Cut points of chunked encoding: at key frames, near equal shares of the
// length, in order, the same for the same file wherever it lies, and refused
// when the file cannot be cut that many times.

#include "engine/chunk_plan.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "runtime/main_thread.h"
#include "support/media.h"

namespace zv {
namespace {

class ChunkPlan : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
    }
    // 6 s at 25 pictures a second with a key frame every 12 pictures (0.48 s).
    std::string Source(const std::string& name) {
        test::MediaSpec spec = test::VideoAudio(6.0);
        spec.video->options["x264-params"] = "keyint=12:min-keyint=12:scenecut=0";
        return test::MakeMedia(dir_.file(name), spec);
    }
    test::TempDir dir_;
};

TEST_F(ChunkPlan, CutsAtTheKeyFramesNearestToEqualShares) {
    const std::string src = Source("six.mp4");
    struct Case {
        int count;
        std::vector<int64_t> starts;  // µs
    } cases[] = {
        {1, {0}},
        {2, {0, 2880000}},           // 3.0 s: 2.88 is nearer than 3.36
        {3, {0, 1920000, 3840000}},  // 2.0 and 4.0 s
        {4, {0, 1440000, 2880000, 4320000}},
        {13,
         {0, 480000, 960000, 1440000, 1920000, 2400000, 2880000, 3360000, 3840000, 4320000, 4800000,
          5280000, 5760000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TChunkPlan plan = PlanChunks(src, c.count);
        ASSERT_EQ(plan.Pieces.size(), static_cast<size_t>(c.count)) << plan.Error;
        EXPECT_EQ(plan.KeyFrames, 13);
        EXPECT_EQ(plan.PictureTime, 40000);
        for (size_t k = 0; k < plan.Pieces.size(); ++k) {
            EXPECT_EQ(plan.Pieces[k].Start, c.starts[k]) << "chunk " << k;
            // Each chunk ends where the next begins; the last runs to the end.
            EXPECT_EQ(plan.Pieces[k].End, k + 1 < c.starts.size() ? c.starts[k + 1] : -1);
        }
        // The engine's clip: from the key frame to a quarter picture before the next.
        for (size_t k = 0; k < plan.Pieces.size(); ++k) {
            int64_t start = -1, duration = 0;
            ChunkClip(plan, k, start, duration);
            EXPECT_EQ(start, c.starts[k]);
            if (k + 1 < plan.Pieces.size())
                EXPECT_EQ(start + duration, c.starts[k + 1] - 10000);
            else
                EXPECT_EQ(duration, -1);
        }
    }
}

TEST_F(ChunkPlan, TheSameFileGivesTheSamePlanWhereverItLies) {
    const std::string src = Source("a.mkv");
    std::filesystem::create_directories(dir_.file("elsewhere"));
    const std::string copy = dir_.file("elsewhere/renamed.mkv");
    std::filesystem::copy_file(src, copy);
    for (int n : {2, 3, 5}) {
        TChunkPlan a = PlanChunks(src, n), b = PlanChunks(copy, n);
        ASSERT_EQ(a.Pieces.size(), static_cast<size_t>(n)) << a.Error;
        ASSERT_EQ(b.Pieces.size(), a.Pieces.size());
        for (size_t k = 0; k < a.Pieces.size(); ++k) {
            EXPECT_EQ(a.Pieces[k].Start, b.Pieces[k].Start);
            EXPECT_EQ(a.Pieces[k].End, b.Pieces[k].End);
        }
    }
}

TEST_F(ChunkPlan, RefusesWhatCannotBeCut) {
    const std::string src = Source("six.mp4");
    const std::string sound = test::MakeMedia(dir_.file("tone.m4a"), test::AudioOnly("aac", 1.0));
    struct Case {
        std::string file;
        int count;
        std::string error;
    } cases[] = {
        {src, 14, "the video has 13 key frames, too few for 14 chunks"},
        {src, 0, "the number of chunks must be at least 1"},
        {sound, 2, "no video stream to cut into chunks"},
        {dir_.file("missing.mp4"), 2, "No such file or directory"},
    };
    for (const Case& c : cases) {
        TChunkPlan plan = PlanChunks(c.file, c.count);
        EXPECT_TRUE(plan.Pieces.empty()) << c.file;
        EXPECT_NE(plan.Error.find(c.error), std::string::npos) << plan.Error;
    }
}

}  // namespace
}  // namespace zv
