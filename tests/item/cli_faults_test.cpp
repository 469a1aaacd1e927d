// zentrava-cli convert where a user's files or arguments are unusual: a clip
// past the end, names with "%" or too long for the file system, a failing
// write, an unusable output folder, huge bitrates, and a display that is set
// but not there.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/cli_run.h"
#include "probe/probe.h"
#include "runtime/main_thread.h"
#include "support/file_limit.h"
#include "support/media.h"
#include <signal.h>
#include <sys/resource.h>

namespace zv {
namespace {

class CliFaults : public CliTest {
  protected:
    std::string Source(const std::string& name, double seconds) {
        test::MediaSpec spec = test::VideoAudio(seconds, "mpeg4", "mp2");
        return test::MakeMedia(dir_.file(name), spec);
    }
    std::vector<std::string> Outputs() const {
        return fs::exists(outDir_) ? FilesIn(outDir_) : std::vector<std::string>{};
    }
};

TEST_F(CliFaults, AClipPastTheEndFailsNamingTheDurationAndLeavesNothing) {
    std::string src = Source("five.mkv", 2.0);
    CliRun r = Cli({"convert", "--profile", "MKV", "--clip", "100-110", "-o", outDir_, src}, true);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("after the end of the file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("00:00:02"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("done"), std::string::npos) << r.out;
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(CliFaults, APictureOutputIsTheOneFileItIsNamed) {
    std::string src = Source("50%_of %d%03d.mkv", 0.5);
    CliRun r = Cli({"convert", "--profile", "MKV", "--ext", "png", "-o", outDir_, src});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> files = Outputs();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).filename().string().rfind("50%_of %d%03d_(new)_", 0), 0u)
        << files[0];
    EXPECT_NE(r.out.find(" -> " + files[0]), std::string::npos) << r.out;
    TFFDecoder probe;
    EXPECT_TRUE(probe.OpenMedia(files[0])) << probe.LastErrMsg();
}

TEST_F(CliFaults, ALongNameIsShortenedAtACharacterBoundary) {
    // A letter and 80 three-byte characters: the source's name fits, its
    // output's name would not, and the cut falls inside a character.
    std::string stem = "x";
    for (int i = 0; i < 80; ++i) stem += "长";
    std::string src = Source(stem + ".mkv", 0.3);
    CliRun r = Cli({"convert", "--profile", "MKV", "-o", outDir_, src}, true);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> files = Outputs();
    ASSERT_EQ(files.size(), 1u);
    std::string name = fs::path(files[0]).filename().string();
    EXPECT_LE(name.size(), 255u);
    size_t tail = name.find("_(new)_");
    ASSERT_NE(tail, std::string::npos) << name;
    // Whole characters only.
    EXPECT_EQ((tail - 1) % 3, 0u) << name;
    EXPECT_GT(tail, 200u);
    EXPECT_EQ(name.substr(0, tail), stem.substr(0, tail));
}

TEST_F(CliFaults, AFailedWriteRemovesThePartialOutputAndSaysSo) {
    std::string src = Source("big.mkv", 6.0);
    // The child inherits the limit: writes past 200 kB fail as on a full disk.
    test::TFileSizeLimit limit(200 * 1024);
    ASSERT_TRUE(limit.Set());
    CliRun r = Cli({"convert", "--profile", "MKV", "--vbitrate", "20M", "-o", outDir_, src}, true);
    limit.Lift();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the unfinished output was removed"), std::string::npos) << r.out;
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(CliFaults, UnusableArgumentsAndFoldersSayWhy) {
    std::string src = Source("a.mkv", 0.3);
    // An empty folder is a mistake, not the default folder.
    CliRun empty = Cli({"convert", "--profile", "MKV", "-o", "", src}, true);
    EXPECT_EQ(empty.status, 2) << empty.out;
    EXPECT_NE(empty.out.find("-o needs a folder"), std::string::npos) << empty.out;
    // A folder below a plain file cannot be made.
    std::string file = dir_.file("plain");
    std::ofstream(file) << "x";
    CliRun below = Cli({"convert", "--profile", "MKV", "-o", file + "/sub", src}, true);
    EXPECT_EQ(below.status, 1) << below.out;
    EXPECT_NE(below.out.find("cannot use the output folder " + file + "/sub: Not a directory"),
              std::string::npos)
        << below.out;
    // A bitrate past the records' range is refused, not dropped.
    CliRun huge = Cli({"convert", "--profile", "MKV", "--vbitrate", "3000000K", src}, true);
    EXPECT_EQ(huge.status, 2) << huge.out;
    EXPECT_NE(huge.out.find("out of range"), std::string::npos) << huge.out;
}

TEST_F(CliFaults, ASourceThatEndsEarlyGetsAWarningWithBothLengths) {
    std::string whole = Source("whole.mkv", 8.0);
    std::string cut = test::MakeTruncatedCopy(whole, dir_.file("cut.mkv"), 0.5);
    CliRun r = Cli({"convert", "--profile", "MKV", "-o", outDir_, cut}, true);
    EXPECT_EQ(r.status, 0) << r.out;
    size_t at = r.out.find("warning: the source ended early: the output is ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the source 8.0 s", at), std::string::npos) << r.out;
}

TEST_F(CliFaults, ADownloadCutAfterItsIndexFailsNamingItAndLeavesNothing) {
    test::MediaSpec spec = test::VideoAudio(2.0);
    spec.muxerOptions["movflags"] = "+faststart";
    std::string whole = test::MakeMedia(dir_.file("whole.mp4"), spec);
    std::string cut = test::MakeCutAfterIndex(whole, dir_.file("cut.mp4"));
    for (const char* profile : {"zv.common.mp4_h264", "zv.common.mp4_copy"}) {
        SCOPED_TRACE(profile);
        CliRun r = Cli({"convert", "--profile", profile, "-o", outDir_, cut}, true);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(cut + ": failed: Input file #0 (" + cut + ") holds no media data"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("done"), std::string::npos) << r.out;
        // The libx264 profile's "high" was never offered where it is refused.
        EXPECT_EQ(r.out.find("Unable to parse option value"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Undefined constant"), std::string::npos) << r.out;
        EXPECT_TRUE(Outputs().empty());
    }
}

TEST_F(CliFaults, AShortfallUnderASecondIsWarnedAndAWholeFileIsNot) {
    std::string whole = Source("whole.mkv", 1.0);
    std::string cut = test::MakeTruncatedCopy(whole, dir_.file("cut.mkv"), 0.5);
    CliRun r = Cli({"convert", "--profile", "MKV", "-o", outDir_, whole, cut}, true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find(whole + ": warning"), std::string::npos) << r.out;
    size_t at = r.out.find(cut + ": warning: the source ended early: the output is 0.");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Hundredths: tenths would hide most of a shortfall this small.
    EXPECT_TRUE(std::regex_search(
        r.out.substr(at), std::regex("^[^\\n]* 0\\.[0-9]{2} s long, the source 1\\.[0-9]{2} s\\n")))
        << r.out;
    EXPECT_EQ(Outputs().size(), 2u);
}

TEST_F(CliFaults, AWatermarkNeedsNoDisplay) {
    std::string src = Source("a.mkv", 0.3);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    CliRun r = Cli({"convert", "--profile", "MKV", "--watermark", "zv", "-o", outDir_, src}, true);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Outputs().size(), 1u);
}

}  // namespace
}  // namespace zv
