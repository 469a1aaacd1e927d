// zentrava-cli convert as a user runs it: a Chinese file name with blanks, a
// clip, a crop and a watermark, the result inspected frame by frame; the exit
// codes; and Ctrl-C in the middle of a conversion.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "probe/decoder.h"
#include "runtime/main_thread.h"
#include "support/media.h"

extern char** environ;

namespace zv {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status = -1;
    std::string out;
};

// Starts ./zentrava-cli with exactly these arguments (no shell), stdout piped.
pid_t Spawn(const std::vector<std::string>& args, int& readFd) {
    std::vector<std::string> all = {"./zentrava-cli"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    readFd = fds[0];
    return pid;
}

int Wait(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string ReadAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

CliRun Cli(const std::vector<std::string>& args) {
    int fd = -1;
    pid_t pid = Spawn(args, fd);
    CliRun r;
    if (pid < 0) return r;
    r.out = ReadAll(fd);
    r.status = Wait(pid);
    return r;
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().string());
    return files;
}

int Luma(const AVFrame* f, int x, int y) {
    return f->data[0][y * f->linesize[0] + x];
}

// Mean absolute luma difference between a and b over a rectangle.
double Mad(const AVFrame* a, const AVFrame* b, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += std::abs(Luma(a, x, y) - Luma(b, x, y));
    return sum / ((x1 - x0) * (y1 - y0));
}

class CliConvert : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
        ASSERT_TRUE(fs::exists("./zentrava-cli")) << "zentrava-cli is built beside the tests";
    }
    std::string Source(const std::string& name, double seconds) {
        test::MediaSpec spec;
        spec.seconds = seconds;
        spec.video = test::Video("libx264", 320, 240, 25);
        spec.audio.push_back(test::Audio("aac"));
        return test::MakeMedia(dir_.file(name), spec);
    }
    test::TempDir dir_;
};

TEST_F(CliConvert, ChineseNameWithClipCropAndWatermark) {
    std::string src = Source("源 文件 测试.mp4", 4.0);
    std::string withDir = dir_.file("带 水印"), plainDir = dir_.file("plain");
    const std::vector<std::string> common = {"convert", "--profile", "MP4", "--size", "320x240",
                                             "--clip",    "1-3",   "--crop", "25,25,25,25",
                                             "--vbitrate", "2000K"};
    std::vector<std::string> with = common;
    with.insert(with.end(), {"--watermark", "水印 Zentrava", "--wm-pos", "10,80", "-o", withDir, src});
    std::vector<std::string> plain = common;
    plain.insert(plain.end(), {"-o", plainDir, src});

    CliRun r = Cli(with);
    ASSERT_EQ(r.status, 0) << r.out;
    CliRun p = Cli(plain);
    ASSERT_EQ(p.status, 0) << p.out;

    auto files = FilesIn(withDir);
    ASSERT_EQ(files.size(), 1u);
    const std::string out = files[0];
    EXPECT_TRUE(std::regex_match(fs::path(out).filename().string(),
                                 std::regex(R"(源 文件 测试_\(new\)_[A-Za-y]{4}\.mp4)")))
        << out;
    // It says where the output went.
    EXPECT_NE(r.out.find(src + " -> " + out), std::string::npos) << r.out;

    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(out)) << probe.LastErrMsg();
    EXPECT_NEAR(probe.ReadStreamInfo().Duration / 1e6, 2.0, 0.2);

    const std::string plainOut = FilesIn(plainDir).at(0);
    // The first frame already carries the text, at 10 % / 80 % of the
    // output picture: (32, 192) on 320x240.
    for (int frame : {0, 30}) {
        test::FramePtr a = test::DecodeVideoFrame(out, frame);
        test::FramePtr b = test::DecodeVideoFrame(plainOut, frame);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->width, 320);
        ASSERT_EQ(a->height, 240);
        double inText = Mad(a.get(), b.get(), 32, 192, 160, 216);
        double above = Mad(a.get(), b.get(), 0, 0, 320, 150);
        EXPECT_GT(inText, 4 * above + 10) << "frame " << frame;
        // The text's own letters are white.
        int bright = 0;
        for (int y = 192; y < 216; ++y)
            for (int x = 32; x < 160; ++x) bright += Luma(a.get(), x, y) > 230;
        EXPECT_GT(bright, 50) << "frame " << frame;
    }

    // The crop: the output is the middle half of the source picture (at the
    // clip's start, 1 s in), scaled back up, not the whole picture.
    test::FramePtr o = test::DecodeVideoFrame(plainOut, 0);
    test::FramePtr s = test::DecodeVideoFrame(src, 25);
    double middle = 0, whole = 0;
    int n = 0;
    for (int y = 0; y < 150; y += 2) {
        for (int x = 0; x < 320; x += 2) {
            middle += std::abs(Luma(o.get(), x, y) - Luma(s.get(), 80 + x / 2, 60 + y / 2));
            whole += std::abs(Luma(o.get(), x, y) - Luma(s.get(), x, y));
            ++n;
        }
    }
    EXPECT_LT(middle / n, whole / n / 2) << "middle " << middle / n << ", whole " << whole / n;
}

TEST_F(CliConvert, ExitCodes) {
    EXPECT_EQ(Cli({"convert", "--help"}).status, 0);
    CliRun help = Cli({"convert", "--help"});
    EXPECT_NE(help.out.find("--watermark TEXT"), std::string::npos);
    EXPECT_EQ(Cli({"convert", "--profile", "MP4"}).status, 2);
    EXPECT_EQ(Cli({"convert", "--profile", "no such profile", "x.mp4"}).status, 2);
    EXPECT_EQ(Cli({"convert", "--profile", "MP4", "--crop", "1,2,3", "x.mp4"}).status, 2);
    EXPECT_EQ(Cli({"convert", "--bogus"}).status, 2);

    std::string src = Source("ok.mp4", 0.5);
    std::string outDir = dir_.file("out");
    EXPECT_EQ(Cli({"convert", "--profile", "MP4", "--size", "160x120", "-o", outDir, src}).status, 0);
    // One good file and one missing: the good one converts, the run fails.
    CliRun mixed = Cli({"convert", "--profile", "MP4", "--size", "160x120", "-o", outDir, src,
                     dir_.file("missing.mp4")});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(FilesIn(outDir).size(), 2u);
    // An engine option that the engine refuses fails that file.
    EXPECT_EQ(Cli({"convert", "--profile", "MP4", "--opt", "aspect=abc", "-o", outDir, src}).status, 1);
}

TEST_F(CliConvert, CtrlCStopsCleanly) {
    std::string src = Source("long.mp4", 8.0);
    std::string outDir = dir_.file("out");
    int fd = -1;
    pid_t pid = Spawn({"convert", "--profile", "MP4", "--size", "1920x1080", "-o", outDir, src, src},
                      fd);
    ASSERT_GT(pid, 0);
    // Interrupted once both files are a tenth of the way through, so that
    // each output has pictures to keep.
    std::string seen, line;
    std::regex tenth(R"(\s[1-9][0-9]%)");
    int started = 0;
    char c;
    while (started < 2 && read(fd, &c, 1) == 1) {
        seen += c;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (std::regex_search(line, tenth)) ++started;
        line.clear();
    }
    kill(pid, SIGINT);
    std::string rest = ReadAll(fd);
    EXPECT_EQ(Wait(pid), 130) << seen << rest;
    auto files = FilesIn(outDir);
    ASSERT_EQ(files.size(), 2u) << rest;
    for (const std::string& f : files) {
        TFFDecoder probe;
        ASSERT_TRUE(probe.OpenMedia(f)) << f << ": " << probe.LastErrMsg();
        int64_t d = probe.ReadStreamInfo().Duration;
        EXPECT_GT(d, 0) << f;
        EXPECT_LT(d, 8000000) << f;
    }
    EXPECT_NE(rest.find("stopped"), std::string::npos) << rest;
}

}  // namespace
}  // namespace zv
