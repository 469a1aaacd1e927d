// Plays one file in real time on the headless surface and reports what the
// player showed, dropped and used:
//   play: shown N of M pictures, dropped D (P %), drift max X ms, cpu C s per media second
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "player/headless_display.h"
#include "player/player.h"
#include "runtime/loader.h"
#include "runtime/main_thread.h"
#include <sys/resource.h>

namespace {

// Sums user and system time of the whole process, so the work of every thread counts; 2 s plus
// 500000 µs gives 2.5. Just the difference of two calls is used.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    zv::SetMainThreadToCurrent();
    zv::TFFPlayer player;
    // The load is tried only when the libraries are not in the process yet; a failure ends the run
    // before anything opens.
    if (!player.AVLibLoaded() && !player.LoadAVLib(zv::TFFLoader::Instance().LibraryPath())) {
        std::fprintf(stderr, "play: %s\n", player.LastErrMsg.c_str());
        return 1;
    }
    zv::THeadlessDisplay display(960, 540);
    display.SetKeepPictures(false);
    int64_t duration = -1;
    // Set before PlayFile so the callback is in place when the file opens. The duration is in
    // microseconds and stays -1 if none is reported.
    player.OnFileOpen = [&](zv::TObject*, int64_t d, int, int, int&, int&) { duration = d; };
    player.OnState = [](zv::TObject*, zv::TPlayState) {};
    double cpu0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    if (!player.PlayFile(file, &display, false)) {
        std::fprintf(stderr, "play: %s\n", player.LastErrMsg.c_str());
        return 1;
    }
    // Guards against playback that never ends: a 10 s file (10000000) may take 25 s, one of
    // unknown length 75 s.
    double limit = (duration > 0 ? duration / 1e6 : 60) + 15;
    while (player.PlayState != zv::psEnd) {
        zv::PumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (elapsed > limit) {
            std::fprintf(stderr, "play: no end after %.0f s\n", elapsed);
            // Only leaves the loop, so a timed-out run still prints its figures and returns 0.
            break;
        }
    }
    // Read before StopPlay, so the report describes the playback and not the stopped player.
    zv::TPlayStats st = player.Stats();
    std::string driver = player.AudioDriverInUse();
    player.StopPlay(true);
    double cpu = CpuSeconds() - cpu0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Without a known duration the wall time stands in as the divisor for the CPU figure.
    double media = duration > 0 ? duration / 1e6 : wall;
    int64_t dropped = st.DroppedLate + st.SkippedDecode;
    // 3 late and 2 skipped out of 200 pictures give 2.50 %; no pictures gives 0 instead of a
    // division by zero.
    double percent = st.Pictures ? 100.0 * dropped / st.Pictures : 0;
    std::printf("audio driver: %s, wall %.2f s for %.2f media s\n",
                driver.empty() ? "(none)" : driver.c_str(), wall, media);
    std::printf(
        "play: shown %lld of %lld pictures, dropped %lld (%.2f %%), drift max %.1f ms, cpu "
        "%.3f s per media second\n",
        static_cast<long long>(st.Shown), static_cast<long long>(st.Pictures),
        static_cast<long long>(dropped), percent, st.DriftMax * 1000, cpu / media);
    return 0;
}
