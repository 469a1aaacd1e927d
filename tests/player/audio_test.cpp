// Audio output: the device format, conversion to signed 16-bit, the hook and
// playing without a sound device.
#include <atomic>

#include "player_fixture.h"

namespace zv::test {
namespace {

// Atomic members let the test read the counts while the hook may be running on another thread.
// lastPts starts at -1 so that a first block at time 0 can be told from no block.
struct THookLog {
    std::atomic<int> calls{0};
    std::atomic<int> channels{0};
    std::atomic<int> rate{0};
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> lastPts{-1};
    std::atomic<bool> odd{false};
    void Attach(TCustomPlayer& p) {
        p.AudioHookEnabled = true;
        // The lambda holds a pointer to this log, so the log must not move or go away during
        // playback. The tests declare it after the player, which means it is destroyed first; they
        // therefore call StopPlay(true) before leaving the scope.
        p.OnAudioHook = [this](TObject*, int64_t pts, uint8_t*, int size, int r, int ch) {
            ++calls;
            channels = ch;
            rate = r;
            bytes += size;
            // A 16-bit frame takes 2 bytes per channel, so a stereo block must be a multiple of 4.
            // The flag stays set once a block ends in the middle of a frame.
            if (size % (2 * ch)) odd = true;
            lastPts = pts;
        };
    }
};

TEST_F(PlayerTest, DeviceChannelsAndSigned16BitSamples) {
    struct Case {
        std::string codec, ext;
        int channels, wantChannels, rate;
    } cases[] = {
        {"aac", "m4a", 1, 1, 44100},        // planar float decoder output
        {"pcm_s16le", "wav", 6, 2, 48000},  // six channels play as two
        {"pcm_s32le", "wav", 2, 2, 22050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec + " " + std::to_string(c.channels));
        std::string file =
            MakeMedia(dir.file("a" + std::to_string(c.channels) + c.codec + "." + c.ext),
                      AudioOnly(c.codec, 1.0, c.rate, c.channels));
        THeadlessDisplay display;
        TFFPlayer player;
        THookLog hook;
        hook.Attach(player);
        ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
        ASSERT_TRUE(WaitUntil([&] { return player.PlayState == psEnd; }, 20));
        // Stopping first makes the counts final before they are read.
        player.StopPlay(true);
        EXPECT_GT(hook.calls, 5);
        EXPECT_EQ(hook.channels, c.wantChannels);
        EXPECT_EQ(hook.rate, c.rate);
        EXPECT_FALSE(hook.odd);
        // About one second of signed 16-bit samples went through the hook.
        double seconds = double(hook.bytes) / (2 * c.wantChannels * c.rate);
        // The byte count also proves the downmix: stereo at 48000 is 192,000 bytes a second, while
        // six channels passed through would come out as 3 seconds.
        EXPECT_NEAR(seconds, 1.0, 0.1);
        EXPECT_GT(hook.lastPts, 800000);
        EXPECT_EQ(player.AudioDriverInUse(), "dummy");
    }
}

TEST_F(PlayerTest, WithoutASoundDevicePlaysSilent) {
    std::string file = MakeMedia(dir.file("n.mp4"), VideoAudio(1.0));
    THeadlessDisplay display;
    TFFPlayer player;
    player.AudioDriver = adDirectSound;  // not a driver on this system
    THookLog hook;
    hook.Attach(player);
    TEventLog log;
    log.Attach(player);
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    EXPECT_EQ(player.AudioDriverInUse(), "null");
    ASSERT_TRUE(WaitUntil([&] { return log.Has(psEnd); }, 20));
    // Leaves time for reports still on their way after the end state, the last position among
    // them.
    PumpFor(0.1);
    EXPECT_EQ(log.LastPosition(), log.duration);
    EXPECT_GT(hook.calls, 5);  // the audio still runs, at the device's pace
    player.StopPlay(true);
}

// Silence must come from the samples, not from leaving out the audio: reaching the end, the hook
// calls and the positions all need it to keep running.
TEST_F(PlayerTest, MuteAndVolumeKeepTheClockAndTheHookRunning) {
    std::string file = MakeMedia(dir.file("m.m4a"), AudioOnly("aac", 1.0));
    THeadlessDisplay display;
    TFFPlayer player;
    player.Mute = true;
    player.AudioVolume = 0;
    THookLog hook;
    hook.Attach(player);
    TEventLog log;
    log.Attach(player);
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    ASSERT_TRUE(WaitUntil([&] { return log.Has(psEnd); }, 20));
    EXPECT_GT(hook.calls, 5);
    EXPECT_GT(log.PositionCount(), 3u);
    player.StopPlay(true);
}

}  // namespace
}  // namespace zv::test
