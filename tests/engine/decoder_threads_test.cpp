// The video decoder's and encoder's thread counts when the task leaves them to
// the engine.

#include "engine/decoder_threads.h"

#include <vector>

#include <gtest/gtest.h>

namespace zv::test {
namespace {

// Checks two thread-count choices against tables: one for the decoder, from the source size and
// the encoders it feeds, and one for an encoder, from how many conversions run at once. In both, a
// count other than 0 set by the task comes back unchanged, and a result of 0 leaves the number to
// the library. The constants are picture areas in pixels, so sizes are compared by area: 1080p has
// 2.25 times the pixels of 720p.
constexpr int64_t k180p = 320 * 180, k720p = 1280 * 720, k1080p = 1920 * 1080, k2160p = 3840 * 2160;

struct Case {
    const char* name;
    int taskThreads;
    bool frameThreaded;
    int64_t source;
    // Each entry pairs an output's area with whether its encoder works off the calling thread; a
    // single false among them is enough for an expected 0.
    std::vector<TPictureConsumer> consumers;
    int cpus;
    int expected;
};

TEST(DecoderThreads, FollowsTheTaskOrTheEncodersItFeeds) {
    const std::vector<Case> cases = {
        {"the task's one thread stays", 1, true, k1080p, {{k720p, true}}, 15, 1},
        {"a count the task fixes stays", 6, true, k1080p, {{k720p, true}}, 15, 6},
        {"no frame threads: the library's choice", 0, false, k1080p, {{k720p, true}}, 15, 0},
        {"nothing encoded from it", 0, true, k1080p, {}, 15, 0},
        {"an encoder on the calling thread", 0, true, k1080p, {{k720p, false}}, 15, 0},
        {"one such encoder among pooled ones",
         0,
         true,
         k1080p,
         {{k720p, true}, {k720p, false}},
         15,
         0},
        {"1080p to 720p", 0, true, k1080p, {{k720p, true}}, 15, 4},
        {"the same size: three at least", 0, true, k1080p, {{k1080p, true}}, 15, 3},
        {"2160p to 1080p", 0, true, k2160p, {{k1080p, true}}, 15, 6},
        {"the largest output counts", 0, true, k1080p, {{k720p, true}, {k1080p, true}}, 15, 3},
        {"a small output needs the library's full count", 0, true, k1080p, {{k180p, true}}, 15, 0},
        {"as many as the library would take on two processors",
         0,
         true,
         k1080p,
         {{k720p, true}},
         2,
         0},
        {"three processors", 0, true, k1080p, {{k1080p, true}}, 3, 3},
        {"a source of unknown size", 0, true, 0, {{k720p, true}}, 15, 0},
        {"an output of unknown size", 0, true, k1080p, {{0, true}}, 15, 0},
    };
    // A row that fails does not end the loop, so one run names each wrong row.
    for (const Case& c : cases)
        EXPECT_EQ(DecoderThreads(c.taskThreads, c.frameThreaded, c.source, c.consumers, c.cpus),
                  c.expected)
            << c.name;
}

TEST(EncoderThreads, ShareTheProcessorsWhenSeveralConversionsRun) {
    struct EncoderCase {
        const char* name;
        int taskThreads;
        bool ownThreads;
        int running;
        int cpus;
        int expected;
    };
    // The shares may add up to more threads than processors: six conversions on 15 get 4 each, 24
    // in all, and two get 11 each, 22 in all.
    const std::vector<EncoderCase> cases = {
        {"alone: the library's choice", 0, true, 1, 15, 0},
        {"a count the task fixes stays", 3, true, 6, 15, 3},
        {"the task's one thread stays", 1, true, 6, 15, 1},
        {"no pool of its own: the library's choice", 0, false, 6, 15, 0},
        {"six at once on 15 processors", 0, true, 6, 15, 4},
        {"four at once on 15 processors", 0, true, 4, 15, 6},
        {"two at once on 15 processors", 0, true, 2, 15, 11},
        {"thirty at once: two at least", 0, true, 30, 15, 2},
        {"two at once on one processor: the library's one", 0, true, 2, 1, 0},
        {"two at once on two processors", 0, true, 2, 2, 2},
    };
    for (const EncoderCase& c : cases)
        EXPECT_EQ(EncoderThreads(c.taskThreads, c.ownThreads, c.running, c.cpus), c.expected)
            << c.name;
}

}  // namespace
}  // namespace zv::test
