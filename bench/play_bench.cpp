// Plays one file in real time on the headless surface and reports what the
// player showed, dropped and used:
//   play: shown N of M pictures, dropped D (P %), drift max X ms, cpu C s per media second
// With --seek T1,T2,... it opens the file paused and seeks to each time instead:
//   seek: asked T s, shown S s, took W ms
// and with --seek-pictures DIR saves each shown picture as DIR/seek_N.ppm at
// the picture's own size (bench/play.sh turns them into PNG).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/headless_display.h"
#include "player/player.h"
#include "runtime/loader.h"
#include "runtime/main_thread.h"
#include <sys/resource.h>

namespace {

// User plus system time of the whole process, so the work of every thread counts. Only the
// difference of two readings is used.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Writes a binary PPM, whose rows are packed RGB without padding, so each scan line is rebuilt in
// a buffer of exactly width * 3 bytes.
bool SavePpm(zv::TBitmap& bmp, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", bmp.Width(), bmp.Height());
    std::vector<uint8_t> row(static_cast<size_t>(bmp.Width()) * 3);
    for (int y = 0; y < bmp.Height(); ++y) {
        const uint8_t* s = bmp.ScanLine(y);
        for (int x = 0; x < bmp.Width(); ++x) {  // the bitmap is BGR
            // Swaps the outer bytes: a stored pixel 10, 20, 30 is written as 30, 20, 10.
            row[x * 3] = s[x * 3 + 2];
            row[x * 3 + 1] = s[x * 3 + 1];
            row[x * 3 + 2] = s[x * 3];
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed save.
    return std::fclose(f) == 0;
}

// Opens the file paused and seeks to each time, as a user clicking the bar.
int Seeks(zv::TFFPlayer& player, const std::string& file, const std::vector<double>& times,
          const std::string& dir) {
    zv::THeadlessDisplay display(960, 540);
    display.SetKeepPictures(false);
    player.OnState = [](zv::TObject*, zv::TPlayState) {};
    if (!player.PlayFile(file, &display, true)) {
        std::fprintf(stderr, "play: %s\n", player.LastErrMsg.c_str());
        return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    // The opening picture has to be on the display before the first seek, or it would be taken for
    // that seek's result. After 20 s the seeks start anyway.
    while (display.ShowCount() == 0 && Since(t0) < 20) {
        zv::PumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double total = 0;
    int n = 0;
    for (double t : times) {
        ++n;
        // Counted before the seek is asked for, so a picture that arrives at once is still
        // noticed.
        int shows = display.ShowCount();
        auto s0 = std::chrono::steady_clock::now();
        // Seconds become microseconds; adding 0.5 rounds instead of cutting off, so 1.2 s gives
        // 1200000 even if the product falls a hair short.
        player.SeekTo(0, true, static_cast<int64_t>(t * 1e6 + 0.5));
        // The short sleep keeps the polling error far below the millisecond that is printed. A
        // seek that shows nothing ends after 20 s and still enters the mean with about 20000 ms.
        while (display.ShowCount() == shows && Since(s0) < 20) {
            zv::PumpMainThread();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Taken before the snapshot and the saving of the picture, so neither adds to the seek
        // time.
        double took = Since(s0) * 1000;
        total += took;
        int64_t pos = -1;
        zv::TBitmap* bmp = player.Snapshot(pos);
        std::printf("seek: asked %.3f s, shown %.3f s, took %.0f ms\n", t, pos / 1e6, took);
        if (!dir.empty() && bmp && bmp->Width() > 0) {
            std::string path = dir + "/seek_" + std::to_string(n) + ".ppm";
            if (!SavePpm(*bmp, path)) std::fprintf(stderr, "play: cannot write %s\n", path.c_str());
        }
    }
    // The display is local to this function while the player belongs to the caller, so playback
    // has to stop before the display goes.
    player.StopPlay(true);
    if (n) std::printf("seek: %d seeks, mean %.0f ms\n", n, total / n);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, dir;
    std::vector<double> seeks;
    // The last plain argument wins as the file. Empty pieces of the time list are skipped, so
    // "1,,2" gives two seeks.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seek" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string t; std::getline(list, t, ',');)
                if (!t.empty()) seeks.push_back(std::strtod(t.c_str(), nullptr));
        } else if (a == "--seek-pictures" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            file = a;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: %s FILE [--seek T1,T2,... [--seek-pictures DIR]]\n", argv[0]);
        return 2;
    }
    // Comes before the player is made and before anything is pumped, since the loops below pump
    // from this thread.
    zv::SetMainThreadToCurrent();
    zv::TFFPlayer player;
    if (!player.AVLibLoaded() && !player.LoadAVLib(zv::TFFLoader::Instance().LibraryPath())) {
        std::fprintf(stderr, "play: %s\n", player.LastErrMsg.c_str());
        return 1;
    }
    if (!seeks.empty()) return Seeks(player, file, seeks, dir);
    zv::THeadlessDisplay display(960, 540);
    display.SetKeepPictures(false);
    int64_t duration = -1;
    // Set before PlayFile so that the opening can report the length, in microseconds. It stays -1
    // when none is reported.
    player.OnFileOpen = [&](zv::TObject*, int64_t d, int, int, int&, int&) { duration = d; };
    player.OnState = [](zv::TObject*, zv::TPlayState) {};
    // Both clocks start before PlayFile, so opening the file is part of the CPU and wall figures.
    double cpu0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    if (!player.PlayFile(file, &display, false)) {
        std::fprintf(stderr, "play: %s\n", player.LastErrMsg.c_str());
        return 1;
    }
    // A 90 s file may take 105 s; one of unknown length gets 75 s. Past the limit the loop gives
    // up, but the report is still printed.
    double limit = (duration > 0 ? duration / 1e6 : 60) + 15;
    while (player.PlayState != zv::psEnd) {
        zv::PumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (elapsed > limit) {
            std::fprintf(stderr, "play: no end after %.0f s\n", elapsed);
            break;
        }
    }
    // Read before StopPlay, so the figures do not depend on what stopping resets.
    zv::TPlayStats st = player.Stats();
    std::string driver = player.AudioDriverInUse();
    player.StopPlay(true);
    // Read after StopPlay, so the cost of shutting down is included.
    double cpu = CpuSeconds() - cpu0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // With no known length the wall time stands in, which also keeps the division by media below
    // away from zero.
    double media = duration > 0 ? duration / 1e6 : wall;
    // Pictures dropped late and pictures skipped in decoding count together: 3 and 2 out of 250
    // give 5 dropped, 2.00 %.
    int64_t dropped = st.DroppedLate + st.SkippedDecode;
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
