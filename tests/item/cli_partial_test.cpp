// zentrava-cli convert and the names of its outputs: a conversion killed in
// the middle leaves nothing under a final name, a failed one whose partial
// output cannot be removed says where it is left, and outputs converted into
// the source's own folder never take the source's or each other's names.

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/cli_run.h"
#include "item/frozen_folder.h"
#include "probe/probe.h"
#include "runtime/main_thread.h"
#include "runtime/output_file.h"
#include "support/file_limit.h"
#include "support/media.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace zv {
namespace {

// Reads the program's lines until one shows a file at least a tenth of the
// way through; false when the output ends first.
bool WaitForATenth(int fd, std::string& seen) {
    static const std::regex tenth(R"(\s[1-9][0-9]%)");
    return ReadLinesUntil(fd, seen,
                          [](const std::string& line) { return std::regex_search(line, tenth); });
}

class CliPartial : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        fs::create_directories(outDir_);
    }
    std::vector<std::string> VisibleFiles() const {
        std::vector<std::string> files;
        for (const std::string& f : FilesIn(outDir_))
            if (fs::path(f).filename().string()[0] != '.') files.push_back(f);
        return files;
    }
    std::string Source(const std::string& name, double seconds) {
        test::MediaSpec spec = test::VideoAudio(seconds, "mpeg4", "mp2");
        return test::MakeMedia(dir_.file(name), spec);
    }
};

TEST_F(CliPartial, AKilledConversionLeavesNoFileUnderItsFinalName) {
    // Long enough that a report past a tenth comes before the end on a fast, idle machine.
    const std::string src = Source("long.mkv", 40.0);
    int fd = -1;
    pid_t pid = Spawn(
        {"convert", "--profile", "MP4", "--size", "1920x1080", "--chunks", "1", "-o", outDir_, src},
        fd, true);
    ASSERT_GT(pid, 0);
    std::string seen;
    const bool started = WaitForATenth(fd, seen);
    kill(pid, SIGKILL);
    close(fd);
    EXPECT_EQ(Wait(pid), 128 + SIGKILL);
    ASSERT_TRUE(started) << seen;
    std::vector<std::string> files = FilesIn(outDir_);
    ASSERT_EQ(files.size(), 1u) << seen;
    const std::string name = fs::path(files[0]).filename().string();
    // Recognisable as unfinished, named after its source, with the extension last.
    EXPECT_TRUE(IsPartialFileName(name)) << name;
    EXPECT_EQ(name.rfind("long_(new)_", 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(".partial.mp4")) << name;
    EXPECT_GT(fs::file_size(files[0]), 0u);

    // The next conversion leaves it alone and finishes under a name of its own;
    // one in chunks clears the parts the killed process left.
    const auto size = fs::file_size(files[0]);
    CliRun again = Cli(
        {"convert", "--profile", "MP4", "--chunks", "2", "-o", outDir_, Source("short.mkv", 2.0)});
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(FilesIn(outDir_).size(), 2u) << "a parts folder is left";
    files = VisibleFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(fs::exists(outDir_ + "/" + name));
    EXPECT_EQ(fs::file_size(outDir_ + "/" + name), size);
    for (const std::string& f : files) {
        if (f.ends_with(name)) continue;
        EXPECT_FALSE(IsPartialFileName(fs::path(f).filename().string())) << f;
        EXPECT_NE(again.out.find(" -> " + f), std::string::npos) << again.out;
    }
}

TEST_F(CliPartial, TheNextRunInChunksClearsThePartsOfAKilledOne) {
    const std::string src = Source("long.mkv", 40.0);
    int fd = -1;
    pid_t pid = Spawn(
        {"convert", "--profile", "MP4", "--size", "1920x1080", "--chunks", "2", "-o", outDir_, src},
        fd, true);
    ASSERT_GT(pid, 0);
    std::string seen;
    ASSERT_TRUE(WaitForATenth(fd, seen)) << seen;
    kill(pid, SIGKILL);
    close(fd);
    EXPECT_EQ(Wait(pid), 128 + SIGKILL);
    // A killed process cannot remove its hidden parts folder.
    ASSERT_EQ(FilesIn(outDir_).size(), 2u);
    ASSERT_EQ(VisibleFiles().size(), 1u);

    CliRun again = Cli(
        {"convert", "--profile", "MP4", "--chunks", "2", "-o", outDir_, Source("short.mkv", 2.0)});
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(FilesIn(outDir_).size(), 2u) << "the killed run's parts are still there";
    EXPECT_EQ(VisibleFiles().size(), 2u);
}

TEST_F(CliPartial, AFailedConversionSaysWhereItsUnremovablePartialIsLeft) {
    const std::string src = Source("big.mkv", 8.0);
    // Writes past 6 MB fail as on a full disk, about a third of the way in.
    test::TFileSizeLimit limit(6 * 1024 * 1024);
    ASSERT_TRUE(limit.Set());
    int fd = -1;
    pid_t pid = Spawn({"convert", "--profile", "MKV", "--size", "1920x1080", "--vbitrate", "20M",
                       "-o", outDir_, src},
                      fd, true);
    limit.Lift();
    ASSERT_GT(pid, 0);
    // Once it writes, its folder takes no more removals: frozen as soon as the
    // output has bytes, well before the write that fails.
    bool started = false;
    for (int i = 0; i < 6000 && !started; ++i) {
        for (const std::string& f : FilesIn(outDir_)) {
            std::error_code ec;
            if (fs::file_size(f, ec) > 0 && !ec) started = true;
        }
        if (!started) usleep(5000);
    }
    std::unique_ptr<FrozenFolder> frozen;
    if (started) frozen = std::make_unique<FrozenFolder>(outDir_);
    std::string seen;
    std::string rest = ReadAll(fd);
    const int status = Wait(pid);
    ASSERT_TRUE(started) << seen << rest;
    if (!frozen->Frozen()) GTEST_SKIP() << "this file system cannot make a folder read-only";
    EXPECT_EQ(status, 1) << seen << rest;
    std::vector<std::string> files = FilesIn(outDir_);
    ASSERT_EQ(files.size(), 1u) << rest;
    EXPECT_TRUE(IsPartialFileName(fs::path(files[0]).filename().string())) << files[0];
    EXPECT_NE(rest.find("failed"), std::string::npos) << rest;
    EXPECT_NE(rest.find("the unfinished output could not be removed: it is left as " + files[0]),
              std::string::npos)
        << rest;
    EXPECT_EQ(rest.find("was removed"), std::string::npos) << rest;
}

TEST_F(CliPartial, OutputsInTheSourcesFolderTakeNoNameThatExists) {
    const std::string src = Source("same.mkv", 0.5);
    const auto size = fs::file_size(src);
    CliRun r = Cli({"convert", "--profile", "MKV", "-o", dir_.path(), src, src});
    ASSERT_EQ(r.status, 0) << r.out;
    std::set<std::string> names;
    for (const std::string& f : FilesIn(dir_.path())) {
        if (fs::is_directory(f)) continue;
        names.insert(fs::path(f).filename().string());
        EXPECT_FALSE(IsPartialFileName(fs::path(f).filename().string())) << f;
    }
    ASSERT_EQ(names.size(), 3u) << r.out;
    EXPECT_TRUE(names.count("same.mkv"));
    EXPECT_EQ(fs::file_size(src), size);
    for (const std::string& n : names) {
        if (n == "same.mkv") continue;
        EXPECT_EQ(n.rfind("same_(new)_", 0), 0u) << n;
        TFFDecoder probe;
        EXPECT_TRUE(probe.OpenMedia(dir_.file(n))) << n << ": " << probe.LastErrMsg();
    }
}

}  // namespace
}  // namespace zv
