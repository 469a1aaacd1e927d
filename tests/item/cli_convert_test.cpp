// zentrava-cli convert as a user runs it: a Chinese file name with blanks, a
// clip, a crop and a watermark, the result inspected frame by frame; the exit
// codes; and Ctrl-C in the middle of a conversion.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

int Luma(const AVFrame* f, int x, int y) { return f->data[0][y * f->linesize[0] + x]; }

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
    const std::vector<std::string> common = {"convert",     "--profile",  "MP4",  "--size",
                                             "320x240",     "--clip",     "1-3",  "--crop",
                                             "25,25,25,25", "--vbitrate", "2000K"};
    std::vector<std::string> with = common;
    with.insert(with.end(),
                {"--watermark", "水印 Zentrava", "--wm-pos", "10,80", "-o", withDir, src});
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
    EXPECT_EQ(Cli({"convert", "--profile", "MP4", "--threads", "-1", "x.mp4"}).status, 2);

    std::string src = Source("ok.mp4", 0.5);
    std::string outDir = dir_.file("out");
    EXPECT_EQ(Cli({"convert", "--profile", "MP4", "--size", "160x120", "-o", outDir, src}).status,
              0);
    EXPECT_EQ(Cli({"convert", "--profile", "MP4", "--size", "160x120", "--threads", "1", "-o",
                   dir_.file("one thread"), src})
                  .status,
              0);
    // One good file and one missing: the good one converts, the run fails.
    CliRun mixed = Cli({"convert", "--profile", "MP4", "--size", "160x120", "-o", outDir, src,
                        dir_.file("missing.mp4")});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(FilesIn(outDir).size(), 2u);
    // An engine option that the engine refuses fails that file.
    EXPECT_EQ(Cli({"convert", "--profile", "MP4", "--opt", "aspect=abc", "-o", outDir, src}).status,
              1);
}

TEST_F(CliConvert, JobsLimitsTheFilesAtOnceAndTheOthersSayTheyWait) {
    EXPECT_EQ(Cli({"convert", "--profile", "MP4", "--jobs", "0", "x.mp4"}).status, 2);
    EXPECT_EQ(Cli({"convert", "--profile", "MP4", "--jobs", "two", "x.mp4"}).status, 2);
    EXPECT_NE(Cli({"convert", "--help"}).out.find("--jobs N|auto"), std::string::npos);
    std::string a = Source("a.mp4", 1.0), b = Source("b.mp4", 1.0);
    std::string outDir = dir_.file("out");
    CliRun r = Cli(
        {"convert", "--profile", "MP4", "--size", "160x120", "--jobs", "1", "-o", outDir, a, b});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("1 at a time; the others wait their turn"), std::string::npos) << r.out;
    // Piped: a line per file and step. The second file waits, then converts.
    std::istringstream lines(r.out);
    std::string line;
    bool bWaited = false, bProgressBeforeWaiting = false, bDone = false;
    while (std::getline(lines, line)) {
        if (line.rfind("b.mp4", 0) != 0) continue;
        if (line.find("waiting") != std::string::npos) {
            bWaited = true;
        } else if (line.find("done") != std::string::npos) {
            bDone = true;
        } else if (!bWaited) {
            bProgressBeforeWaiting = true;
        }
    }
    EXPECT_TRUE(bWaited) << r.out;
    EXPECT_FALSE(bProgressBeforeWaiting) << r.out;
    EXPECT_TRUE(bDone) << r.out;
    EXPECT_EQ(FilesIn(outDir).size(), 2u);
    // auto is the default, said out loud.
    CliRun autoRun = Cli({"convert", "--profile", "MP4", "--size", "160x120", "--jobs", "auto",
                          "-o", dir_.file("auto"), a});
    EXPECT_EQ(autoRun.status, 0) << autoRun.out;
}

TEST_F(CliConvert, CtrlCStopsCleanly) {
    std::string src = Source("long.mp4", 8.0);
    std::string outDir = dir_.file("out");
    int fd = -1;
    pid_t pid = Spawn({"convert", "--profile", "MP4", "--size", "1920x1080", "--jobs", "2", "-o",
                       outDir, src, src},
                      fd);
    ASSERT_GT(pid, 0);
    // Interrupted once both files are a tenth of the way through, so that
    // each output has pictures to keep.
    std::string seen;
    const std::regex tenth(R"(\s[1-9][0-9]%)");
    int started = 0;
    ReadLinesUntil(fd, seen, [&](const std::string& line) {
        if (std::regex_search(line, tenth)) ++started;
        return started == 2;
    });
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

// A write lease held by the test makes another process's open of that file
// wait until the lease is given up (or the kernel's lease-break time runs
// out): a plain file that does not answer. SIGIO tells the holder that an
// open is waiting.
std::atomic<int> g_leaseBreaks{0};
void OnLeaseBreak(int) { ++g_leaseBreaks; }

class TLeases {
  public:
    TLeases() {
        struct sigaction sa {};
        sa.sa_handler = OnLeaseBreak;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGIO, &sa, &old_);
        g_leaseBreaks = 0;
    }
    ~TLeases() {
        for (int fd : fds_) close(fd);
        sigaction(SIGIO, &old_, nullptr);
    }
    // Holds a write lease on path; the descriptor, or -1.
    int Hold(const std::string& path) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
            close(fd);
            return -1;
        }
        fds_.push_back(fd);
        return fd;
    }
    static void Release(int fd) { fcntl(fd, F_SETLEASE, F_UNLCK); }

  private:
    struct sigaction old_ {};
    std::vector<int> fds_;
};

// A spawned zentrava-cli watched without blocking; killed when a failed
// assertion leaves the test before it exited, so that it never waits on.
class TWatchedChild {
  public:
    explicit TWatchedChild(pid_t pid) : pid_(pid) {}
    ~TWatchedChild() {
        if (!exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    TWatchedChild(const TWatchedChild&) = delete;
    TWatchedChild& operator=(const TWatchedChild&) = delete;

    // Whether it has exited (reaped on the first call that sees it).
    bool Exited() {
        if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }
    void WaitExit() {
        while (!Exited()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // What the last Exited() saw, without looking again.
    bool SeenExited() const { return exited_; }
    // The wait status once exited.
    int Status() const { return status_; }

  private:
    pid_t pid_;
    int status_ = 0;
    bool exited_ = false;
};

TEST_F(CliConvert, CtrlCWhileOpeningTheFilesLeavesNoEmptyOutputs) {
    std::string good = Source("好.mp4", 0.5);
    test::MediaSpec spec;
    spec.seconds = 0.3;
    spec.video = test::Video("mpeg4", 64, 48, 25);
    std::string slow = test::MakeMedia(dir_.file("慢 文件.ts"), spec);
    std::string copy = dir_.file("copy.ts");
    fs::copy_file(slow, copy);
    std::string outDir = dir_.file("out");
    TLeases leases;
    int first = leases.Hold(slow);
    ASSERT_GE(first, 0) << "leases not available here";

    int fd = -1;
    pid_t pid = Spawn({"convert", "--profile", "MKV", "-o", outDir, good, slow}, fd);
    ASSERT_GT(pid, 0);
    TWatchedChild child(pid);
    // The probe's opening waits on the lease. Meanwhile a copy under a lease
    // of its own takes the name, so that the second opening of the name (the
    // task's) waits, after the first file's output has been opened.
    while (!child.Exited() && g_leaseBreaks == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(child.SeenExited()) << ReadAll(fd);
    int second = leases.Hold(copy);
    ASSERT_GE(second, 0);
    ASSERT_EQ(rename(copy.c_str(), slow.c_str()), 0);
    TLeases::Release(first);

    while (!child.Exited() && (!fs::exists(outDir) || fs::is_empty(outDir)))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(child.SeenExited()) << ReadAll(fd);
    kill(pid, SIGINT);
    // Given up, the lease lets an opening that did not see the signal go on.
    TLeases::Release(second);
    child.WaitExit();
    std::string out = ReadAll(fd);
    const int st = child.Status();
    ASSERT_TRUE(WIFEXITED(st)) << "died of signal " << WTERMSIG(st) << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(st), 130) << out;
    EXPECT_TRUE(FilesIn(outDir).empty()) << FilesIn(outDir).at(0);
}

// Whether process pid has path open.
bool HasOpen(pid_t pid, const std::string& path) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ec2;
        if (fs::read_symlink(e.path(), ec2) == path) return true;
    }
    return false;
}

// An opening that does not answer (here: waiting on the test's lease) ends
// at the first Ctrl-C, and nothing is written. (A named pipe, the other file
// that never answers, is refused before any opening.)
TEST_F(CliConvert, CtrlCEndsAnOpeningThatDoesNotAnswer) {
    std::string good = Source("好.mp4", 0.5);
    std::string mute = Source("无声 文件.mp4", 0.5);
    TLeases leases;
    int held = leases.Hold(mute);
    ASSERT_GE(held, 0) << "leases not available here";
    std::string outDir = dir_.file("out");
    int fd = -1;
    pid_t pid = Spawn({"convert", "--profile", "MKV", "-o", outDir, good, mute}, fd, true);
    ASSERT_GT(pid, 0);
    TWatchedChild child(pid);
    while (!child.Exited() && g_leaseBreaks == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(child.SeenExited()) << ReadAll(fd);
    ASSERT_TRUE(HasOpen(pid, good));  // the first file was read; the second waits
    kill(pid, SIGINT);
    // The lease stays: only the signal can end the wait (else the kernel's
    // lease-break time does, and the file converts).
    child.WaitExit();
    std::string out = ReadAll(fd);
    const int st = child.Status();
    ASSERT_TRUE(WIFEXITED(st)) << "died of signal " << WTERMSIG(st) << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(st), 130) << out;
    EXPECT_NE(out.find("nothing written"), std::string::npos) << out;
    EXPECT_TRUE(!fs::exists(outDir) || FilesIn(outDir).empty());
}

}  // namespace
}  // namespace zv
