// The player started, paused, seeked and stopped in quick succession: after
// every call the player is in the state the call gives, a wait for a seek
// shows the picture asked for, and after the storm the player still plays a
// file to its end.
#include <cstdlib>
#include <random>

#include "player_fixture.h"

namespace zv::test {
namespace {

constexpr int64_t kPicture = 40000;  // µs at 25 pictures a second

// Three seconds of pictures and sound, a keyframe every twelve pictures.
std::string MakeStormFile(TempDir& dir) {
    MediaSpec spec = VideoAudio(3.0);
    spec.video->options["g"] = "12";
    return MakeMedia(dir.file("s.mp4"), spec);
}

TEST_F(PlayerTest, QuickStartPauseSeekAndStopLeaveThePlayerInTheStateAsked) {
    std::string file = MakeStormFile(dir);
    TPlayerRig rig(320, 240);
    auto& [display, player, log] = rig;
    std::mt19937 rng(11);
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        const bool startPaused = rng() % 2 == 0;
        ASSERT_TRUE(player.PlayFile(file, &display, startPaused)) << player.LastErrMsg;
        ASSERT_TRUE(player.Playing());
        bool paused = startPaused;
        std::string calls_made = startPaused ? "open paused" : "open";
        const int calls = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < calls; ++k) {
            if (rng() % 2) {
                player.PauseResume();
                paused = !paused;
                calls_made += ", pause/resume";
            } else {
                const bool waitSeek = rng() % 2 == 0;
                const int64_t to = static_cast<int64_t>(rng() % 2800) * 1000;
                player.SeekTo(0, waitSeek, to);
                calls_made += ", seek to " + std::to_string(to) + (waitSeek ? " waiting" : "");
            }
            if (rng() % 3 == 0) {
                const double pause = 0.001 * (rng() % 10);
                PumpFor(pause);
                calls_made += ", " + std::to_string(pause) + " s";
            }
        }
        EXPECT_TRUE(WaitUntil([&] { return player.Paused() == paused; }, 10))
            << "paused " << player.Paused() << ", asked " << paused << " after " << calls_made
            << "; " << Describe(player, display, log);

        if (i % 8 == 7) {
            // A seek that is waited for, paused: the player stays paused on it.
            // (That the sought picture is shown is checked below on its own.)
            if (!paused) player.PauseResume();
            player.SeekTo(0, true, static_cast<int64_t>(rng() % 70 + 5) * kPicture);
            EXPECT_TRUE(WaitUntil([&] { return player.Paused(); }, 10))
                << calls_made << "; " << Describe(player, display, log);
        }

        const bool wait = rng() % 4 != 0;
        player.StopPlay(wait);
        if (wait) {
            EXPECT_FALSE(player.Playing());
            EXPECT_EQ(player.PlayState.load(), psStop) << Describe(player, display, log);
        }
    }
    player.StopPlay(true);
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.PlayState.load(), psStop);

    // Still sound: a whole playback to the end of the file.
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    EXPECT_TRUE(WaitUntil([&] { return player.PlayState.load() == psEnd; }, 30))
        << Describe(player, display, log);
    EXPECT_GT(log.LastPosition(), 2'500'000) << Describe(player, display, log);
    player.StopPlay(true);
    EXPECT_EQ(player.PlayState.load(), psStop);
}

// A seek that is not waited for, a pause at once, then a seek that is waited
// for: the paused player shows the second seek's picture. A picture of the
// first seek must neither stand for the second one nor stop the decoding that
// the second one needs (it once left the paused player with no picture).
TEST_F(PlayerTest, AWaitedSeekAfterAQuickSeekAndPauseShowsItsPicture) {
    std::string file = MakeStormFile(dir);
    TPlayerRig rig(320, 240);
    auto& [display, player, log] = rig;
    int wrong = 0;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
        player.SeekTo(0, false, 1588000);
        if (i % 2) PumpFor(0.005);
        player.PauseResume();
        const int64_t target = 37 * kPicture + kPicture / 2;
        player.SeekTo(0, true, target);
        int64_t pos = -1;
        if (!WaitUntil(
                [&] {
                    player.Snapshot(pos);
                    return pos == target - kPicture / 2;
                },
                5)) {
            ++wrong;
            ADD_FAILURE() << "round " << i << " shows " << pos << "; "
                          << Describe(player, display, log);
        }
        EXPECT_TRUE(player.Paused());
        player.StopPlay(true);
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zv::test
