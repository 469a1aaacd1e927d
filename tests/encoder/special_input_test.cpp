// A conversion task is given a pipe as its input (say, a file replaced by one
// after it was probed): the task is refused naming it, without waiting for a writer.
#include "encoder/encoder.h"
#include "encoder/encoder_fixture.h"
#include <sys/stat.h>

namespace zv::test {
namespace {

TEST_F(EncoderTest, APipeAsTheInputIsRefusedNamingIt) {
    std::string fifo = dir_.file("input.mkv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TFFEncoder enc;
    EXPECT_EQ(enc.AddTask(fifo), -1);
    EXPECT_NE(enc.LastErrMsg().find(fifo + ": Not a file but a pipe (FIFO)"), std::string::npos)
        << enc.LastErrMsg();
    EXPECT_EQ(enc.TaskCount(), 0);
    EXPECT_EQ(enc.AddTask(Clip("good.mkv", 0.3)), 0) << enc.LastErrMsg();
}

}  // namespace
}  // namespace zv::test
