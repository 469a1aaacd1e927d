// zentrava-cli convert and profiles on inputs that are not what they seem: a
// pipe among the files, a relative name that looks like a protocol, an
// extension that is a path, and a catalog that cannot be read.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/cli_run.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace {

class CliInputs : public CliTest {
  protected:
    std::string Source(const std::string& path) {
        return test::MakeMedia(path, test::VideoAudio(0.4, "mpeg4", "mp2"));
    }
    std::vector<std::string> Outputs() const {
        return fs::exists(outDir_) ? FilesIn(outDir_) : std::vector<std::string>{};
    }
};

TEST_F(CliInputs, APipeAmongTheFilesIsSkippedNamingItAndTheRestConverts) {
    std::string good = Source(dir_.file("good.mkv"));
    std::string fifo = dir_.file("pipe.mkv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CliRun r = Cli({"convert", "--profile", "MKV", "-o", outDir_, fifo, good}, true);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(fifo + ": cannot open: " + fifo + ": Not a file but a pipe (FIFO)"),
              std::string::npos)
        << r.out;
    std::vector<std::string> files = Outputs();
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_EQ(fs::path(files[0]).filename().string().rfind("good_(new)_", 0), 0u) << files[0];

    // With a writer that never writes, the open would pass and the reading wait for ever.
    int w = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(w, 0);
    r = Cli({"convert", "--profile", "MKV", "-o", outDir_, fifo}, true);
    close(w);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(fifo + ": cannot open: " + fifo + ": Not a file but a pipe (FIFO)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Outputs().size(), 1u);
}

TEST_F(CliInputs, ARelativeNameWithAColonIsTheFileOfThatName) {
    std::string work = dir_.file("work");
    fs::create_directory(work);
    Source(work + "/file:y.mkv");
    test::MakeMedia(work + "/y.mkv", test::AudioOnly("mp2", 0.4));
    CliRun r = CliIn(work, {"convert", "--profile", "MKV", "-o", outDir_, "file:y.mkv"}, true);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> files = Outputs();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).filename().string().rfind("file:y_(new)_", 0), 0u) << files[0];
    // The video file was read, not the audio-only y.mkv of the file protocol.
    test::FramePtr frame = test::DecodeVideoFrame(files[0]);
    EXPECT_NE(frame, nullptr);
}

TEST_F(CliInputs, AnExtensionThatIsAPathIsRefusedAndNothingIsWritten) {
    std::string good = Source(dir_.file("good.mkv"));
    for (const std::string ext : {"../../x", "mkv/..", ".mkv\\x"}) {
        CliRun r = Cli({"convert", "--profile", "MKV", "--ext", ext, "-o", outDir_, good}, true);
        EXPECT_EQ(r.status, 1) << ext << ": " << r.out;
        EXPECT_NE(r.out.find("is not a file extension"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(Outputs().empty());
    std::vector<std::string> beside = FilesIn(dir_.path());  // nothing beside the source either
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{good, outDir_}));
}

// A copy of the program beside a broken catalog: both commands fail alike.
TEST_F(CliInputs, AnUnreadableCatalogGivesOneExitCodeToEveryCommand) {
    std::string prog = dir_.file("prog");
    fs::create_directories(prog + "/Profile");
    fs::copy_file("./zentrava-cli", prog + "/zentrava-cli");
    test::MakeTextFile(prog + "/Profile/general.xml", "<profiles><name>x</name");
    std::string good = Source(dir_.file("good.mkv"));
    const std::string copy = prog + "/zentrava-cli";
    CliRun profiles = CliIn(prog, {"profiles"}, true, copy);
    CliRun convert = CliIn(prog, {"convert", "--profile", "MKV", "-o", outDir_, good}, true, copy);
    EXPECT_EQ(profiles.status, 1) << profiles.out;
    EXPECT_EQ(convert.status, 1) << convert.out;
    for (const CliRun* r : {&profiles, &convert}) {
        EXPECT_NE(r->out.find("cannot read the profile catalog: " + prog + "/Profile/general.xml"),
                  std::string::npos)
            << r->out;
    }
    EXPECT_TRUE(Outputs().empty());
    // A usage error keeps its own code.
    EXPECT_EQ(CliIn(prog, {"profiles", "--frobnicate"}, true, copy).status, 2);
}

}  // namespace
}  // namespace zv
