// A run stopped after its header but before its first packet leaves nothing:
// a file of a header alone is refused by readers, so it goes like an empty one.
#include <filesystem>

#include "run/run_fixture.h"
#include "runtime/output_file.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

struct StopCase {
    const char* name;
    const char* extension;
    const char* options;
    bool serial;
};

class StoppedBeforeMedia : public RunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedBeforeMedia, LeavesNoFileUnderEitherName) {
    const StopCase& c = GetParam();
    const std::string in = MakeMedia(dir_.file("in.mkv"), VideoAudio(2.0, "mpeg4", "mp2"));
    const std::string out = dir_.file(std::string("out.") + c.extension);
    task_->SerialLoop = c.serial;
    Configure({in}, out, c.options);
    // Stopped before the worker runs: the set-up writes the header, the loop
    // then reads nothing.
    ASSERT_NE(task_->StartRun(true, tpNormal), nullptr);
    task_->StopRun(false);
    WaitTerminated();
    EXPECT_FALSE(task_->Finished());
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_FALSE(fs::exists(out)) << fs::file_size(out) << " bytes left";
    EXPECT_FALSE(fs::exists(PartialFileName(out)));
    EXPECT_TRUE(task_->LeftOutputs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, StoppedBeforeMedia,
    ::testing::Values(StopCase{"MatroskaStages", "mkv", "vcodec=mpeg4\nacodec=mp2\n", false},
                      StopCase{"MatroskaSerial", "mkv", "vcodec=mpeg4\nacodec=mp2\n", true},
                      StopCase{"Avi", "avi", "vcodec=mpeg4\nacodec=libmp3lame\n", false},
                      StopCase{"Mp4Copy", "mp4", "vcodec=copy\nacodec=aac\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The other side of the rule: a stopped run that wrote packets keeps its
// output under the final name, and the file plays.
TEST_F(RunTest, AStopAfterTheFirstPacketsKeepsTheOutput) {
    const std::string in = MakeMedia(dir_.file("in.mkv"), VideoAudio(20.0, "mpeg4", "mp2"));
    const std::string out = dir_.file("out.mkv");
    Configure({in}, out, "vcodec=mpeg4\nacodec=mp2\n");
    StartAndWaitForFrames(1);
    task_->StopRun(true);
    WaitTerminated();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_FALSE(fs::exists(PartialFileName(out)));
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.Find("video"), nullptr);
    EXPECT_GE(p.Find("video")->frames, 1);
}

}  // namespace
}  // namespace zv::test
