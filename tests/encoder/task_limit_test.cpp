// How many tasks run at once when the machine decides: by processors, capped
// by memory, never below one; and the figures it is fed.

#include "encoder/task_limit.h"

#include <cstdint>

#include "encoder/encoder_fixture.h"

namespace zv::test {
namespace {

constexpr int64_t kGiB = 1LL << 30;
constexpr int64_t kMiB = 1LL << 20;

TEST(TaskLimit, AutoCountFollowsProcessorsAndMemory) {
    struct Case {
        int processors;
        int64_t available;
        int64_t perTask;
        int expected;
    } cases[] = {
        {15, 22 * kGiB, 640 * kMiB, 6},  // this kind of machine: the processors decide
        {16, -1, 640 * kMiB, 6},         // memory unknown: processors alone
        {64, 256 * kGiB, 640 * kMiB, 26},
        {64, 8 * kGiB, 640 * kMiB, 6},    // half of 8 GiB holds six
        {15, 3 * kGiB, 640 * kMiB, 2},    // half of 3 GiB holds two
        {15, 100 * kMiB, 640 * kMiB, 1},  // never below one
        {8, 22 * kGiB, 640 * kMiB, 3},
        {4, 22 * kGiB, 640 * kMiB, 2},
        {2, 22 * kGiB, 640 * kMiB, 1},
        {1, 22 * kGiB, 640 * kMiB, 1},
        {0, -1, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoTaskCount(c.processors, c.available, c.perTask), c.expected)
            << c.processors << " processors, " << c.available / kMiB << " MiB available, "
            << c.perTask / kMiB << " MiB a task";
}

TEST(TaskLimit, MemoryEstimateGrowsWithThePicture) {
    const int64_t none = TaskMemoryEstimate(0);
    const int64_t hd = TaskMemoryEstimate(1280 * 720);
    const int64_t fullHd = TaskMemoryEstimate(1920 * 1080);
    const int64_t uhd = TaskMemoryEstimate(3840 * 2160);
    EXPECT_GT(none, 0);
    EXPECT_LT(none, hd);
    EXPECT_LT(hd, fullHd);
    EXPECT_LT(fullHd, uhd);
    // A 1080p conversion took 0.5 to 0.65 GB here.
    EXPECT_GE(fullHd, 500 * kMiB);
    EXPECT_LE(fullHd, 800 * kMiB);
}

TEST(TaskLimit, MachineFigures) {
    EXPECT_GE(UsableProcessors(), 1);
    const int64_t available = AvailableMemory();
    // Any machine that runs these tests has some memory left, and not more
    // than a petabyte.
    EXPECT_GT(available, 16 * kMiB);
    EXPECT_LT(available, (1LL << 50));
}

class TaskLimitOfTasks : public EncoderTest {};

TEST_F(TaskLimitOfTasks, LargestPictureOfTheTasksSetsTheLimit) {
    const std::string small = Clip("small.mkv", 0.2, 25, 160, 120);
    const std::string large = Clip("large.mkv", 0.2, 25, 640, 480);
    TFFEncoder enc;
    EXPECT_GE(enc.AutoTaskLimit(), 1);
    int a = enc.AddTask(small);
    int b = enc.AddTask(large);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(LargestPicture(*enc.Task(a)), 160 * 120);
    EXPECT_EQ(LargestPicture(*enc.Task(b)), 640 * 480);
    const int expected =
        AutoTaskCount(UsableProcessors(), AvailableMemory(), TaskMemoryEstimate(640 * 480));
    // The available memory moves a little between the two readings.
    EXPECT_NEAR(enc.AutoTaskLimit(), expected, 1);
    EXPECT_GE(enc.AutoTaskLimit(), 1);
    EXPECT_LE(enc.AutoTaskLimit(), UsableProcessors());
}

}  // namespace
}  // namespace zv::test
