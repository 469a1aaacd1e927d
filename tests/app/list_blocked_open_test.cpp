// Files that would block the list's loader: a pipe among the added files is
// skipped with a log line, and closing the list never waits on an open that
// does not return.
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/video_list_loader.h"
#include "list_fixture.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::test {
namespace {

TEST_F(ListTest, APipeAmongTheAddedFilesIsLoggedAndSkipped) {
    std::vector<std::string> clips = MakeClips(2);
    std::string fifo = dir.file("camera.mp4");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    AddAndWait({clips[0], fifo, clips[1]});
    ASSERT_EQ(list->RowCount(), 2);
    EXPECT_TRUE(
        log.Has("***文件打开失败: " + fifo + ", 错误: " + fifo + ": Not a file but a pipe (FIFO)"));
    EXPECT_TRUE(log.Has("添加 2 个, 跳过 1 个"));
}

std::atomic<bool> g_leaseBroken{false};
void OnLeaseBreak(int) { g_leaseBroken = true; }

// Threads of this process running a loader.
int LoaderThreads() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == TVideoListLoader::kThreadName;
    }
    return n;
}

// Runs the Qt events until done() or the limit.
bool SpinUntil(const std::function<bool()>& done, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return true;
}

// A write lease makes any other open of the file wait until the lease is given
// up: an open that blocks, on a plain file, for as long as the test wants.
TEST(ListLoader, ClosingItDoesNotWaitForAnOpenThatHangs) {
    App();
    LoadLibraries();
    TempDir dir;
    std::string file = MakeMedia(dir.file("held.mp4"), VideoAudio(0.3, "mpeg4", "aac"));
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = OnLeaseBreak;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGIO, &sa, &old), 0);
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETLEASE, F_WRLCK), 0) << "leases not available here";
    g_leaseBroken = false;
    ASSERT_EQ(LoaderThreads(), 0);

    QObject receiver;
    std::atomic<int> delivered{0};
    auto loader = std::make_unique<TVideoListLoader>(
        nullptr, &receiver, [&](std::shared_ptr<TLoadedFile>) { ++delivered; });
    loader->Add({file});
    ASSERT_TRUE(SpinUntil([] { return g_leaseBroken.load(); }, 60)) << "the open never started";

    // Should the destructor wait for the open after all, give up the lease
    // so that the test ends, and say so.
    std::mutex m;
    std::condition_variable cv;
    bool destroyed = false;
    std::atomic<bool> hadToRelease{false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> g(m);
        if (!cv.wait_for(g, std::chrono::seconds(30), [&] { return destroyed; })) {
            hadToRelease = true;
            fcntl(fd, F_SETLEASE, F_UNLCK);
        }
    });
    loader.reset();
    {
        std::lock_guard<std::mutex> g(m);
        destroyed = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_FALSE(hadToRelease) << "closing waited for the blocked open";

    // Let the left-behind open finish; it delivers nothing and its thread ends.
    fcntl(fd, F_SETLEASE, F_UNLCK);
    EXPECT_TRUE(SpinUntil([] { return LoaderThreads() == 0; }, 60));
    QApplication::processEvents();
    EXPECT_EQ(delivered.load(), 0);
    close(fd);
    sigaction(SIGIO, &old, nullptr);
}

}  // namespace
}  // namespace zv::test
