// An output is written under its temporary name and gets its final name only
// when it is complete; no output replaces a file that exists.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "run/run_fixture.h"
#include "runtime/output_file.h"
#include "runtime/unicode_io.h"
#include <sys/stat.h>

namespace zv::test {
namespace {

namespace fs = std::filesystem;

// Takes the file as raw bytes, so that two reads can be compared exactly. A file that cannot be
// opened gives an empty string and no error.
std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Bare names without the folder, in a set, so a test can compare the whole folder at once: a
// temporary file left behind fails the comparison just as a missing output does.
std::set<std::string> NamesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// One output name with its options. The label becomes part of the test's name, so it may hold only
// letters, digits and underscores and must differ from case to case.
struct FinalCase {
    const char* label;
    std::string name;
    const char* options;
    bool moving = true;  // a picture has no length to check
};

class FinalNames : public RunTest, public ::testing::WithParamInterface<FinalCase> {};

// mp4 faststart reopens its output by name at the end; a name that is not
// UTF-8 goes through the program's own I/O.
TEST_P(FinalNames, AFinishedOutputHasOnlyItsFinalName) {
    const std::string in = MakeMedia(dir_.file("in.mkv"), VideoAudio(0.5, "mpeg4", "mp2"));
    const std::string out = dir_.file(GetParam().name);
    Configure({in}, out, GetParam().options);
    RunThreaded();
    EXPECT_TRUE(task_->Finished());
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(task_->LeftOutputs().empty());
    // The source and the output are all that may be there; a leftover temporary name would be a
    // third entry.
    EXPECT_EQ(NamesIn(dir_.path()), (std::set<std::string>{"in.mkv", GetParam().name}));
    // The checks above have already run for such a name; only the probing is left out.
    if (NeedsWrapping(out)) return;  // ffprobe takes no such name
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    EXPECT_NE(p.Find("video"), nullptr);
    if (GetParam().moving) {
        EXPECT_NEAR(p.duration, 0.5, 0.1);
    }
}

// The escape in the third name ends at the dot, which is no hex digit, so the name holds the
// single byte FF, a byte that UTF-8 does not use.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FinalNames,
    ::testing::Values(FinalCase{"Mkv", "out.mkv", "vcodec=mpeg4\nacodec=mp2\n"},
                      FinalCase{"Mp4Faststart", "out.mp4",
                                "vcodec=mpeg4\nacodec=aac\nmovflags=+faststart\n"},
                      FinalCase{"NotUtf8Faststart", "out\xff.mp4",
                                "vcodec=mpeg4\nacodec=aac\nmovflags=+faststart\n"},
                      FinalCase{"Picture", "still.png", "vcodec=png\nan=1\nupdate=1\n", false}),
    [](const ::testing::TestParamInfo<FinalCase>& info) { return info.param.label; });

TEST_F(RunTest, AFileUrlIsWrittenBesideTheFileItNames) {
    const std::string in = MakeMedia(dir_.file("in.mkv"), VideoAudio(0.3, "mpeg4", "mp2"));
    MakeTextFile(dir_.file("taken.mkv"), "x");
    // The existing file is found behind the file: prefix too. The same task must then still accept
    // another output.
    EXPECT_EQ(task_->AddOutputFile("file:" + dir_.file("taken.mkv")), -1);
    Configure({in}, "file:" + dir_.file("url.mkv"), "vcodec=mpeg4\nacodec=mp2\n");
    // The temporary name is the one worked out from the bare path, without the prefix, and it is
    // set before the run starts.
    EXPECT_EQ(task_->OutputFiles[0]->PartialName, PartialFileName(dir_.file("url.mkv")));
    RunThreaded();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_EQ(NamesIn(dir_.path()), (std::set<std::string>{"in.mkv", "taken.mkv", "url.mkv"}));
    EXPECT_TRUE(FFProbe(dir_.file("url.mkv")).ok);
}

TEST_F(RunTest, AnExistingFileOrTheSourceIsNeverReplaced) {
    const std::string in = MakeMedia(dir_.file("in.mkv"), VideoAudio(0.3, "mpeg4", "mp2"));
    const std::string mine = MakeTextFile(dir_.file("mine.mkv"), "not a video");
    // Kept to show at the end that the refused attempt left the source's bytes alone.
    const std::string source = Read(in);
    ASSERT_TRUE(task_->AddInputFile(in)) << task_->LastErrMsg();
    // One file that has nothing to do with the task and one that is its own input: both are
    // refused with the same result and the same words.
    for (const std::string& out : {mine, in}) {
        SetOptions("vcodec=mpeg4\nacodec=mp2\n");
        EXPECT_EQ(task_->AddOutputFile(out), -1) << out;
        EXPECT_NE(task_->LastErrMsg().find(out + ": "), std::string::npos) << task_->LastErrMsg();
        EXPECT_NE(task_->LastErrMsg().find("File exists"), std::string::npos)
            << task_->LastErrMsg();
    }
    // Nor through a link that points somewhere.
    fs::create_symlink(dir_.file("nowhere.mkv"), dir_.file("link.mkv"));
    // The link's target does not exist, so a check that follows links would find nothing in the
    // way, and opening the name for writing would create the target. The next line shows that it
    // was not created.
    EXPECT_EQ(task_->AddOutputFile(dir_.file("link.mkv")), -1);
    EXPECT_FALSE(fs::exists(dir_.file("nowhere.mkv")));
    // The files are compared after the release, so the check covers the clean-up as well as the
    // refusals.
    task_->ReleaseTask();
    EXPECT_EQ(Read(mine), "not a video");
    EXPECT_EQ(Read(in), source);
    EXPECT_EQ(NamesIn(dir_.path()), (std::set<std::string>{"in.mkv", "mine.mkv", "link.mkv"}));
}

TEST_F(RunTest, ADeviceIsWrittenToAsItIs) {
    // Noted before the run, to compare the device number afterwards.
    struct stat before;
    ASSERT_EQ(stat("/dev/null", &before), 0);
    const std::string in = MakeMedia(dir_.file("in.mkv"), VideoAudio(0.3, "mpeg4", "mp2"));
    // The format is given because this name has no extension to choose it by.
    Configure({in}, "/dev/null", "f=matroska\nvcodec=mpeg4\nacodec=mp2\n");
    // An empty temporary name means that there is nothing to rename at the end.
    EXPECT_TRUE(task_->OutputFiles[0]->PartialName.empty());
    RunThreaded();
    EXPECT_TRUE(task_->Finished());
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    struct stat after;
    ASSERT_EQ(stat("/dev/null", &after), 0);
    // A rename over the device, possible for root, would leave a plain file here and fail this
    // check.
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

TEST_F(RunTest, AFailedRunLeavesItsOutputOnlyUnderItsTemporaryName) {
    const std::string in = MakeMedia(dir_.file("in.mkv"), VideoAudio(4.0, "mpeg4", "mp2"));
    const std::string out = dir_.file("out.mkv");
    Configure({in}, out, "vcodec=mpeg4\nacodec=mp2\n");
    // Short enough for a report to come between frame 10 and the end of the source, which has
    // about 100 frames (4 s at 25 fps).
    task_->ProgressInterval = 1000;
    // The fixture's handler is copied, as the next assignment replaces it, and it is still called
    // first on each report.
    auto old = task_->OnProgress;
    task_->OnProgress = [old](TCustomFFmpeg* t, int f, int frame, int fps, float q, float br,
                              int64_t s, int64_t tm, int64_t tot) {
        old(t, f, frame, fps, q, br, s, tm, tot);
        // Reports may skip frame numbers, hence "at least 10" and not "equal to 10". The exception
        // breaks the run off in the middle.
        if (f != -1 && frame >= 10) throw std::runtime_error("the disk went away");
    };
    RunThreaded();
    EXPECT_TRUE(task_->Error());
    EXPECT_FALSE(fs::exists(out));
    const std::string partial = PartialFileName(out);
    ASSERT_TRUE(fs::exists(partial));
    EXPECT_GT(fs::file_size(partial), 0u);
    std::vector<TLeftOutput> left = task_->LeftOutputs();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].FileName, out);
    EXPECT_EQ(left[0].PartialName, partial);
    // Broken off before it was finalised, unlike the output whose name was taken during the run,
    // which counts as complete.
    EXPECT_FALSE(left[0].Complete);
    // A new configuration forgets it.
    task_->ResetTask();
    EXPECT_TRUE(task_->LeftOutputs().empty());
}

TEST_F(RunTest, AStoppedRunIsFinalisedUnderItsFinalName) {
    const std::string in = MakeMedia(dir_.file("in.mkv"), VideoAudio(20.0, "mpeg4", "mp2"));
    const std::string out = dir_.file("out.mkv");
    Configure({in}, out, "vcodec=mpeg4\nacodec=mp2\n");
    // 25 frames are about 1 s of the 20 s source, so the stop comes long before the end; the
    // bounds on the duration below follow from this.
    StartAndWaitForFrames(25);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::exists(PartialFileName(out)));
    task_->StopRun(true);
    WaitTerminated();
    // A stop is an outcome of its own: neither finished nor an error, yet the output is closed
    // properly and renamed.
    EXPECT_FALSE(task_->Finished());
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_FALSE(fs::exists(PartialFileName(out)));
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    EXPECT_GT(p.duration, 0.5);
    EXPECT_LT(p.duration, 20.0);
}

TEST_F(RunTest, ANameTakenDuringTheRunIsNotReplaced) {
    const std::string in = MakeMedia(dir_.file("in.mkv"), VideoAudio(20.0, "mpeg4", "mp2"));
    const std::string out = dir_.file("out.mkv");
    Configure({in}, out, "vcodec=mpeg4\nacodec=mp2\n");
    StartAndWaitForFrames(25);
    // The name was free when the output was added, so only a check at the final rename can notice
    // this file.
    MakeTextFile(out, "someone else's");
    task_->StopRun(true);
    WaitTerminated();
    EXPECT_EQ(Read(out), "someone else's");
    const std::string partial = PartialFileName(out);
    // The encoding itself went well; the error is about the name alone, and its message says where
    // the output was kept.
    EXPECT_TRUE(task_->Error());
    EXPECT_NE(task_->ErrorMessage().find("kept as " + partial), std::string::npos)
        << task_->ErrorMessage();
    // Complete, only without its name.
    EXPECT_TRUE(FFProbe(partial).ok);
    std::vector<TLeftOutput> left = task_->LeftOutputs();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].Complete);
}

}  // namespace
}  // namespace zv::test
