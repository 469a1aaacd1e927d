// zentrava-cli convert --join and --profile given more than once: one output
// of several files, several outputs of each file.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "item/cli_run.h"
#include "probe/probe.h"
#include "runtime/main_thread.h"
#include "support/media.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Derives straight from testing::Test, so each test names its own output folder under dir_, apart
// from the sources; listing that folder then yields outputs only.
class CliJoin : public ::testing::Test {
  protected:
    // The path is relative, so the tests must run from the folder that holds the program. A fatal
    // failure here keeps the test body from running.
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
        ASSERT_TRUE(fs::exists("./zentrava-cli")) << "zentrava-cli is built beside the tests";
    }
    std::string Source(const std::string& name, double seconds, int width, int height, int fps,
                       bool sound) {
        test::MediaSpec spec;
        spec.seconds = seconds;
        spec.video = test::Video("mpeg4", width, height, fps);
        if (sound) spec.audio.push_back(test::Audio("aac", 48000, 1));
        return test::MakeMedia(dir_.file(name), spec);
    }
    test::TempDir dir_;
};

TEST_F(CliJoin, TheFilesInTheirOrderMakeOneOutputNamedAfterTheFirst) {
    const std::string a = Source("第一 段.mp4", 1.0, 320, 240, 25, true);
    // The odd one out: another size, frame rate and container, and no sound, between two files
    // that have sound.
    const std::string b = Source("b.mkv", 1.0, 480, 270, 30, false);
    const std::string c = Source("c.mp4", 0.5, 320, 240, 25, true);
    const std::string out = dir_.file("out");
    CliRun r =
        Cli({"convert", "--join", "--profile", "MP4", "--size", "320x240", "-o", out, a, b, c});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> files = FilesIn(out);
    ASSERT_EQ(files.size(), 1u);
    // rfind with position 0 matches only at the start of the name, so whatever follows "_(new)_"
    // is left open.
    EXPECT_EQ(fs::path(files[0]).filename().string().rfind("第一 段_(new)_", 0), 0u) << files[0];
    EXPECT_NE(r.out.find(a + " -> " + files[0]), std::string::npos) << r.out;

    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(files[0])) << probe.LastErrMsg();
    // Duration is in microseconds. The parts add up to 1.0 + 1.0 + 0.5 = 2.5 s, and losing even
    // the shortest would give 2.0, well outside the 0.15 tolerance.
    EXPECT_NEAR(probe.ReadStreamInfo().Duration / 1e6, 2.5, 0.15);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
    int pictures = 0;
    test::ForEachVideoFrame(files[0], [&](const AVFrame& f, double) {
        // Checked on every picture, since a part that was not scaled would show its own size only
        // in its stretch of the output.
        ++pictures;
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
    });
    // 2.5 * 24 is 60, so at least 61 pictures are needed; 25 a second would give about 62.
    EXPECT_GT(pictures, 2.5 * 24);
}

TEST_F(CliJoin, EachProfileGivenIsAnOutputOfEveryFile) {
    const std::string a = Source("a.mp4", 1.0, 320, 240, 25, true);
    const std::string b = Source("b.mp4", 1.0, 320, 240, 25, true);
    const std::string out = dir_.file("out");
    CliRun r = Cli(
        {"convert", "--profile", "MP4", "--profile", "MP3", "--abitrate", "96K", "-o", out, a, b});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> files = FilesIn(out);
    ASSERT_EQ(files.size(), 4u);
    int mp3 = 0;
    for (const std::string& f : files) {
        EXPECT_NE(r.out.find(" -> " + f), std::string::npos) << r.out;
        TFFDecoder probe;
        ASSERT_TRUE(probe.OpenMedia(f)) << probe.LastErrMsg();
        // About 1.0 s each: two files joined by mistake would give 2.0.
        EXPECT_NEAR(probe.ReadStreamInfo().Duration / 1e6, 1.0, 0.15) << f;
        if (fs::path(f).extension() == ".mp3") {
            ++mp3;
            EXPECT_EQ(probe.VideoStreamCount(), 0) << f;
        }
    }
    // Two of the four outputs, whatever order the folder lists them in.
    EXPECT_EQ(mp3, 2);
}

TEST_F(CliJoin, UsageErrors) {
    const std::string a = Source("a.mp4", 0.5, 160, 120, 25, true);
    const std::string out = dir_.file("out");
    // One file is no join; a join writes one output, whole.
    EXPECT_EQ(Cli({"convert", "--join", "--profile", "MP4", "-o", out, a}).status, 2);
    // Naming the same file twice satisfies the two-file minimum, so the refusal must come from the
    // second profile.
    EXPECT_EQ(
        Cli({"convert", "--join", "--profile", "MP4", "--profile", "MP3", "-o", out, a, a}).status,
        2);
    EXPECT_EQ(
        Cli({"convert", "--join", "--profile", "MP4", "--clip", "0-1", "-o", out, a, a}).status, 2);
    EXPECT_EQ(Cli({"convert", "--join=yes", "--profile", "MP4", "-o", out, a, a}).status, 2);
    // One good profile does not save the command when another is unknown.
    EXPECT_EQ(
        Cli({"convert", "--profile", "MP4", "--profile", "no such profile", "-o", out, a}).status,
        2);
    // A missing file joins nothing.
    CliRun missing =
        Cli({"convert", "--join", "--profile", "MP4", "-o", out, a, dir_.file("gone.mp4")}, true);
    // The arguments are well formed, so this is a failed run (1), not a usage error (2).
    EXPECT_EQ(missing.status, 1) << missing.out;
    // The folder may never have been made, so its existence is tested before listing it. All the
    // commands above share it, so this covers them too.
    EXPECT_TRUE(!fs::exists(out) || FilesIn(out).empty());
}

}  // namespace
}  // namespace zv
