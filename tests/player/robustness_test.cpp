// Bad files end in a clear error state, and quick sequences of operations
// neither hang nor leak.
#include <random>

#include "player_fixture.h"

namespace zv::test {
namespace {

// Gives the player damaged, missing and unplayable input, then puts it through a long
// pseudo-random run of operations. A failed open has to return false and explain itself in
// LastErrMsg, while a partly readable file has to reach psEnd and then stop. The bad files share
// one player, so each failure must leave it fit for the next open.
TEST_F(PlayerTest, BadFilesFailToOpenOrPlayToTheirEnd) {
    std::string good = MakeMedia(dir.file("good.mp4"), VideoAudio(2.0));
    std::string goodTs = MakeMedia(dir.file("good.ts"), VideoAudio(2.0));
    struct Case {
        std::string file;
        bool mayOpen;  // the readable part still plays
    } cases[] = {
        {MakeTextFile(dir.file("empty.mp4"), ""), false},
        {MakeRandomBytesFile(dir.file("noise.mkv"), 20000), false},
        {MakeTruncatedCopy(good, dir.file("cut.mp4"), 0.5), true},
        {MakeTruncatedCopy(goodTs, dir.file("cut.ts"), 0.4), true},
        {MakeCorruptCopy(goodTs, dir.file("damaged.ts"), 0.5, 8192), true},
        {MakeCorruptCopy(good, dir.file("damaged.mp4"), 0.3, 8192), true},
        {dir.file("missing.mp4"), false},
    };
    TPlayerRig rig;
    auto& [display, player, log] = rig;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Cleared so that the text checked below belongs to this file and not to an earlier case.
        player.LastErrMsg.clear();
        bool opened = player.PlayFile(c.file, &display, false);
        if (!opened) {
            EXPECT_NE(player.LastErrMsg.find(c.file), std::string::npos) << player.LastErrMsg;
            EXPECT_FALSE(player.Playing());
            continue;
        }
        // mayOpen permits an open but does not demand one: a damaged file that fails with a proper
        // message has already passed above.
        EXPECT_TRUE(c.mayOpen);
        // Polls the player's state, because the shared log still holds psEnd from earlier files
        // and log.Has(psEnd) would be true at once.
        EXPECT_TRUE(WaitUntil([&] { return player.PlayState == psEnd; }, 20));
        player.StopPlay(true);
        EXPECT_FALSE(player.Playing());
        EXPECT_EQ(player.PlayState, psStop);
    }
}

TEST_F(PlayerTest, NoStreamToPlay) {
    std::string file = MakeMedia(dir.file("v.mp4"), VideoAudio(1.0));
    THeadlessDisplay display;
    TFFPlayer player;
    player.DisableAudio = true;
    player.DisableVideo = true;
    EXPECT_FALSE(player.PlayFile(file, &display, false));
    EXPECT_EQ(player.LastErrMsg, file + ": could not open codecs, no stream to play.");
}

TEST(PlayerLibrariesTest, PlayFileWithoutLibrariesFails) {
    TFFPlayer player;
    // Loaded libraries stay for the whole process, so this case can only run before any PlayerTest
    // has loaded them.
    if (player.AVLibLoaded()) GTEST_SKIP() << "libraries loaded by an earlier test";
    THeadlessDisplay display;
    EXPECT_FALSE(player.PlayFile("x.mp4", &display, false));
    EXPECT_EQ(player.LastErrMsg, "libav or libsdl not loaded.");
}

TEST_F(PlayerTest, StartPauseSeekStopAndDestroyInQuickSuccession) {
    MediaSpec spec = VideoAudio(3.0);
    spec.video->options["g"] = "12";
    std::string file = MakeMedia(dir.file("s.mp4"), spec);
    std::string audio = MakeMedia(dir.file("s.m4a"), AudioOnly("aac", 2.0));
    THeadlessDisplay display;
    auto player = std::make_unique<TFFPlayer>();
    TEventLog log;
    log.Attach(*player);
    // A fixed seed repeats the same choices on each run; only the thread timing varies.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const std::string& f = i % 5 == 4 ? audio : file;
        ASSERT_TRUE(player->PlayFile(f, &display, rng() % 2 == 0)) << player->LastErrMsg;
        if (rng() % 2) PumpFor(0.001 * (rng() % 30));
        player->PauseResume();
        // Targets run from 0 to 2.999 s, so some lie past the end of the two-second audio file.
        player->SeekTo(0, rng() % 3 == 0, (rng() % 3000) * 1000);
        if (rng() % 3 == 0) player->PauseResume();
        if (rng() % 4 == 0) player->Snapshot();
        if (rng() % 2) PumpFor(0.001 * (rng() % 20));
        if (i % 10 == 9) {
            // Destroyed while playing: stops and waits by itself.
            player.reset();
            player = std::make_unique<TFFPlayer>();
            // The handlers went away with the old player, so the new one needs its own.
            log.Attach(*player);
            continue;
        }
        // About one stop in four does not wait, so the next PlayFile can meet a playback that is
        // still closing.
        player->StopPlay(rng() % 4 != 0);
    }
    // The last round, i = 199, replaced the player, so this stops one that has never opened a
    // file.
    player->StopPlay(true);
    EXPECT_FALSE(player->Playing());
    // The log is declared after the player and would be destroyed first, while the player's
    // handlers still point to it; the reset ends the player earlier.
    player.reset();
}

}  // namespace
}  // namespace zv::test
