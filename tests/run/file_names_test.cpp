// Output and input names that the libraries would take for something else,
// and file-system errors in the system's words.
#include <filesystem>
#include <string>

#include "run/run_fixture.h"

namespace zv::test {
namespace {

TEST_F(RunTest, RelativeNamesWithAColonAreFiles) {
    MakeMedia(dir_.file("x:y.mp4"), VideoAudio(0.5));
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    Configure({"x:y.mp4"}, "o:z.mkv", "vcodec=mpeg4\nacodec=mp2\n");
    RunThreaded();
    std::filesystem::current_path(old);
    Probed p = FFProbe(dir_.file("o:z.mkv"));
    ASSERT_TRUE(p.ok);
    EXPECT_NE(p.Find("video"), nullptr);
    EXPECT_NE(p.Find("audio"), nullptr);
}

// The mp4 muxer reopens its output by name to move the index to the front.
TEST_F(RunTest, AMuxerReopensANameWithAColonAsTheFile) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(0.5));
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    Configure({in}, "o:z.mp4", "vcodec=mpeg4\nacodec=aac\nmovflags=+faststart\n");
    RunThreaded();
    std::filesystem::current_path(old);
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    Probed p = FFProbe(dir_.file("o:z.mp4"));
    ASSERT_TRUE(p.ok);
    EXPECT_NE(p.Find("video"), nullptr);
}

TEST_F(RunTest, OutputInAFileInsteadOfAFolderSaysNotADirectory) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(0.3));
    const std::string plain = MakeTextFile(dir_.file("plain.txt"), "x");
    ASSERT_TRUE(task_->AddInputFile(in)) << task_->LastErrMsg();
    EXPECT_LE(task_->AddOutputFile(plain + "/out.mkv", false), 0);
    EXPECT_EQ(task_->LastErrMsg(), plain + "/out.mkv: Error number -20 occurred (Not a directory)");
}

}  // namespace
}  // namespace zv::test
