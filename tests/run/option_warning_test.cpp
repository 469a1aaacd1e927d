// Options private to encoders: tried quietly on encoders that are not chosen,
// and a warning naming the encoder when the chosen one does not know them.
#include "run/run_fixture.h"

namespace zv::test {
namespace {

class PrivateOptions : public RunTest {
  protected:
    int LinesContaining(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& l : log_) n += l.find(part) != std::string::npos;
        return n;
    }
};

TEST_F(PrivateOptions, H264SettingsAreNotTriedOnOtherEncoders) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(0.3));
    // ffv1 has a "coder" option of its own that refuses this value.
    Configure({in}, dir_.file("out.mp4"),
              "vcodec=libx264\ncoder=cabac\nb_strategy=1\npreset=ultrafast\nacodec=aac\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_EQ(LinesContaining("Unable to parse option value"), 0);
    EXPECT_EQ(LinesContaining("is not an option of"), 0);
}

TEST_F(PrivateOptions, AnOptionTheChosenEncoderDoesNotKnowIsNamed) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(0.3));
    Configure({in}, dir_.file("out.avi"), "vcodec=mpeg4\ncrf=23\nacodec=libmp3lame\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_EQ(LinesContaining("Option crf=23 is not an option of encoder mpeg4; ignored"), 1);
    EXPECT_EQ(LinesContaining("libmp3lame; ignored"), 0);
}

TEST_F(PrivateOptions, NoWarningWithoutAnEncoderOfThatKind) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(0.3));
    Configure({in}, dir_.file("out.mp3"), "vn=1\ncrf=23\nacodec=libmp3lame\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_EQ(LinesContaining("is not an option of"), 0);
}

TEST_F(PrivateOptions, AValueNoEncoderTakesStillFails) {
    EXPECT_FALSE(task_->Options().SetOption("crf", "not-a-number"));
    EXPECT_TRUE(LoggedContaining("Invalid value \"not-a-number\" for option \"crf\""));
}

}  // namespace
}  // namespace zv::test
