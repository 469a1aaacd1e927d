// Shared set-up of the player tests: loaded libraries, a temp folder, and
// waits that keep serving the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "player/headless_display.h"
#include "player/player.h"
#include "runtime/loader.h"
#include "runtime/main_thread.h"
#include "support/media.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zv::test {

// Mean absolute difference of two luma planes of the same size.
inline double LumaDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) d += std::abs(int(a[i]) - int(b[i]));
    return d / a.size();
}

// The luma plane of a picture, row by row without padding.
inline std::vector<uint8_t> FrameLuma(const AVFrame* f) {
    std::vector<uint8_t> y(static_cast<size_t>(f->width) * f->height);
    for (int r = 0; r < f->height; ++r)
        std::memcpy(y.data() + r * f->width, f->data[0] + r * f->linesize[0], f->width);
    return y;
}

// Waits up to `seconds` for done(), running the main thread's calls meanwhile.
inline bool WaitUntil(const std::function<bool()>& done, double seconds = 20) {
    // The steady clock keeps the limit right even if the system time is changed during a wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // The condition is tested before the limit and before any pumping, so a condition that
        // already holds returns true even with 0 seconds, and no queued call runs in that case.
        if (std::chrono::steady_clock::now() > end) return false;
        PumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The condition never holds, so this serves the main thread for the whole time; the false result
// is expected and dropped.
inline void PumpFor(double seconds) {
    WaitUntil([] { return false; }, seconds);
}

// Records every event of a player (delivered on the main thread).
struct TEventLog {
    // Taken by the handlers and by each reader below. It is not recursive, so code that holds it
    // must not call States(), Has() or the other readers.
    std::mutex lock;
    std::vector<int64_t> positions;
    std::vector<TPlayState> states;
    int fileOpens = 0;
    // Stays at -2 until a file-open event writes the reported duration.
    int64_t duration = -2;
    int frameWidth = 0, frameHeight = 0;

    // Attaching clears nothing: a log moved on to another player keeps the earlier events and adds
    // to them.
    void Attach(TCustomPlayer& p) {
        p.OnPosition = [this](TObject*, int64_t pts) {
            std::lock_guard<std::mutex> g(lock);
            positions.push_back(pts);
        };
        p.OnState = [this](TObject*, TPlayState s) {
            std::lock_guard<std::mutex> g(lock);
            states.push_back(s);
        };
        // The two unnamed references are left as the player passed them, so the log watches the
        // opening without changing it.
        p.OnFileOpen = [this](TObject*, int64_t d, int w, int h, int&, int&) {
            std::lock_guard<std::mutex> g(lock);
            ++fileOpens;
            duration = d;
            frameWidth = w;
            frameHeight = h;
        };
    }
    std::string States() {
        std::lock_guard<std::mutex> g(lock);
        std::string t;
        for (auto x : states) t += std::to_string(int(x)) + " ";
        return t;
    }
    // Searches the whole history, so a state that was passed long ago still counts; Last() gives
    // the newest one.
    bool Has(TPlayState s) {
        std::lock_guard<std::mutex> g(lock);
        for (auto x : states)
            if (x == s) return true;
        return false;
    }
    // With no event yet the result is -1 cast to the state type, just as LastPosition() gives -1
    // for an empty list.
    TPlayState Last() {
        std::lock_guard<std::mutex> g(lock);
        return states.empty() ? TPlayState(-1) : states.back();
    }
    int64_t LastPosition() {
        std::lock_guard<std::mutex> g(lock);
        return positions.empty() ? -1 : positions.back();
    }
    size_t PositionCount() {
        std::lock_guard<std::mutex> g(lock);
        return positions.size();
    }
};

// What a player and its surface did, for failure messages.
inline std::string Describe(TCustomPlayer& p, THeadlessDisplay& d, TEventLog& log) {
    // Read once, so that the decoded and refresh-shown numbers below come from the same copy.
    TPlayStats st = p.Stats();
    return "state " + std::to_string(int(p.PlayState.load())) + " states [" + log.States() +
           "] shown " + std::to_string(d.ShowCount()) + " allocs " +
           std::to_string(d.AllocCount()) + " decoded " + std::to_string(st.Pictures) +
           " refresh-shown " + std::to_string(st.Shown) + " paused " + std::to_string(p.Paused()) +
           " position " + std::to_string(p.Position.load());
}

// A headless surface, a player and its event log, as most tests set them up
// (declared in this order, so the player ends before its surface).
struct TPlayerRig {
    explicit TPlayerRig(int width = 320, int height = 240) : display(width, height) {
        log.Attach(player);
    }
    THeadlessDisplay display;
    TFFPlayer player;
    TEventLog log;

    // Opens file paused and waits until its first picture is shown and the
    // pause announced.
    ::testing::AssertionResult OpenPaused(const std::string& file, double seconds = 20) {
        if (!player.PlayFile(file, &display, true))
            return ::testing::AssertionFailure() << "not opened: " << player.LastErrMsg;
        if (!WaitUntil([&] { return display.ShowCount() > 0 && log.Last() == psPause; }, seconds))
            return ::testing::AssertionFailure()
                   << "no first picture paused; " << Describe(player, display, log);
        return ::testing::AssertionSuccess();
    }
};

inline void LoadPlayerLibraries() {
    LoadLibraries();
    // The exception leaves SetUp(), which makes gtest fail the test without running its body.
    if (!TFFLoader::Instance().LoadLibs(kPlayerLibs))
        throw std::runtime_error(TFFLoader::Instance().LastError());
}

class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Makes the test's own thread the main thread, since that is where WaitUntil() pumps the
        // queued calls.
        SetMainThreadToCurrent();
        LoadPlayerLibraries();
    }
    TempDir dir;
};

}  // namespace zv::test
