// Cut points of chunked encoding: at the pictures that begin equal shares of
// the pictures, in order, the same for the same file wherever it lies, and refused
// when the file cannot be cut that many times.

#include "engine/chunk_plan.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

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

TEST_F(ChunkPlan, CutsAtThePicturesThatBeginEqualShares) {
    const std::string src = Source("six.mp4");
    struct Case {
        int count;
        std::vector<int64_t> starts;  // µs
    } cases[] = {
        {1, {0}},
        {2, {0, 3000000}},  // between key frames (2.88 and 3.36 s)
        {3, {0, 2000000, 4000000}},
        {4, {0, 1520000, 3000000, 4520000}},  // 37.5 pictures a share, rounded
        {7, {0, 840000, 1720000, 2560000, 3440000, 4280000, 5160000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TChunkPlan plan = PlanChunks(src, c.count);
        ASSERT_EQ(plan.Pieces.size(), static_cast<size_t>(c.count)) << plan.Error;
        EXPECT_EQ(plan.KeyFrames, 13);
        EXPECT_EQ(plan.Pictures, 150);
        EXPECT_EQ(plan.PictureTime, 40000);
        for (size_t k = 0; k < plan.Pieces.size(); ++k) {
            EXPECT_EQ(plan.Pieces[k].Start, c.starts[k]) << "chunk " << k;
            // Each chunk ends where the next begins; the last runs to the end.
            EXPECT_EQ(plan.Pieces[k].End, k + 1 < c.starts.size() ? c.starts[k + 1] : -1);
        }
        // The engine's clip: from the first picture to a quarter picture before the next piece.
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
    // As many chunks as pictures: one picture each.
    TChunkPlan plan = PlanChunks(src, 150);
    ASSERT_EQ(plan.Pieces.size(), 150u) << plan.Error;
    for (size_t k = 0; k < plan.Pieces.size(); ++k)
        EXPECT_EQ(plan.Pieces[k].Start, static_cast<int64_t>(k) * 40000);
}

TEST_F(ChunkPlan, ARangeIsCutIntoEqualSharesOfItsPictures) {
    const std::string src = Source("six.mp4");
    // 1.5 s to 4.5 s: 76 pictures with the one shown at 1.5 s (from 1.48 s),
    // cut at 25 and 51 of them.
    TChunkPlan plan = PlanChunksIn(src, 3, 1500000, 4500000);
    ASSERT_EQ(plan.Pieces.size(), 3u) << plan.Error;
    EXPECT_EQ(plan.Pictures, 76);
    EXPECT_EQ(plan.Duration, 4500000);
    const int64_t starts[] = {1500000, 2480000, 3520000};
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(plan.Pieces[k].Start, starts[k]) << k;
    EXPECT_EQ(plan.Pieces[2].End, -1);
}

TEST_F(ChunkPlan, AStopWhileReadingGivesUpAndAPauseHolds) {
    const std::string src = Source("six.mp4");
    int asked = 0;
    TChunkPlan plan = PlanChunks(src, 3, [&] { return ++asked < 20; });
    EXPECT_TRUE(plan.Pieces.empty());
    EXPECT_EQ(asked, 20);  // no packet read after the stop
    EXPECT_NE(plan.Error.find("stopped"), std::string::npos) << plan.Error;
    // A proceed that holds (a pause) and then lets go reads the whole file.
    asked = 0;
    plan = PlanChunks(src, 3, [&] {
        if (++asked == 5) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
    });
    EXPECT_EQ(plan.Pieces.size(), 3u) << plan.Error;
    EXPECT_GE(asked, 150);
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
        {src, 151, "the video has 150 pictures, too few for 151 chunks"},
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
