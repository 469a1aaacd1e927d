// A source that ends early: the read error is logged and kept, and the run
// tells where its output ends, so that the owner can say it is shorter.
#include "run/run_fixture.h"

namespace zv::test {
namespace {

class EarlyEnd : public RunTest {};

TEST_F(EarlyEnd, ATruncatedSourceIsSaidAndItsOutputTimeKnown) {
    const std::string made = MakeMedia(dir_.file("made.mp4"), VideoAudio(4.0));
    // The index first, as players write for streaming: the cut file still opens.
    const std::string whole = dir_.file("whole.mp4");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + made + "' -c copy -movflags +faststart '" +
                           whole + "'")
                              .c_str()),
              0);
    const std::string cut = MakeTruncatedCopy(whole, dir_.file("cut.mp4"), 0.5);
    Configure({cut}, dir_.file("out.avi"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    // The container still claims the whole length; the output has about half.
    EXPECT_NEAR(task_->TotalDuration / 1e6, 4.0, 0.1);
    EXPECT_GT(task_->OutputDuration(), 0);
    EXPECT_LT(task_->OutputDuration() / 1e6, 3.0);
    // The file ends without a read error, but well before its stated length.
    EXPECT_NE(task_->InputError().find("before its length of 4.0"), std::string::npos)
        << task_->InputError();
    EXPECT_TRUE(LoggedContaining("Input file #0 (" + cut + ") ends at "));
}

TEST_F(EarlyEnd, AWholeSourceHasNoReadError) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\nacodec=libmp3lame\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_EQ(task_->InputError(), "");
    EXPECT_NEAR(task_->OutputDuration() / 1e6, 1.0, 0.1);
    EXPECT_FALSE(LoggedContaining("Error while reading input file"));
    EXPECT_FALSE(LoggedContaining("before its length"));
}

}  // namespace
}  // namespace zv::test
