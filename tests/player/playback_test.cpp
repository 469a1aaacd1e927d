// Opening, playing, pausing, seeking and stopping files on the headless surface.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "player_fixture.h"
#include "runtime/ffapi.h"

namespace zv::test {
namespace {

// Drives a TFFPlayer through open, play, pause, seek, stop and snapshot on a headless surface,
// with small media files generated into the fixture's temporary folder. A test calls the player
// directly and then waits with WaitUntil or PumpFor, which also run the queued main-thread calls
// that bring events to the log. Results are checked against the player's own fields, the pictures
// the display captured and the logged events. The log can lag behind the fields, so tests that
// look for a state event after a call keep pumping until it arrives.
MediaSpec ShortGop(double seconds) {
    MediaSpec s = VideoAudio(seconds);
    // At 25 pictures a second, a keyframe at least every 10 pictures means one every 0.4 s, so
    // even a seek that stops at a keyframe ends close to its target.
    s.video->options["g"] = "10";
    return s;
}

TEST_F(PlayerTest, OpensPausedShowingTheFirstPicture) {
    std::string file = MakeMedia(dir.file("a.mp4"), VideoAudio(2.0));
    TPlayerRig rig(320, 240);
    auto& [display, player, log] = rig;
    ASSERT_TRUE(player.PlayFile(file, &display, true)) << player.LastErrMsg;
    EXPECT_EQ(log.fileOpens, 1);  // before PlayFile returned
    // Durations are in microseconds; the 0.1 s of slack covers streams that do not end at exactly
    // 2 s.
    EXPECT_NEAR(log.duration, 2000000, 100000);
    EXPECT_EQ(log.frameWidth, 320);
    EXPECT_EQ(log.frameHeight, 240);
    // Both conditions are needed: the picture reaches the surface and the pause reaches the log by
    // separate paths, in no fixed order.
    ASSERT_TRUE(WaitUntil([&] { return display.ShowCount() > 0 && log.Last() == psPause; }))
        << Describe(player, display, log);
    EXPECT_TRUE(player.Paused());
    EXPECT_EQ(player.PlayState, psPause);
    PumpFor(0.3);
    auto first = display.LastShown();
    PumpFor(0.3);
    EXPECT_EQ(first.Y, display.LastShown().Y);  // paused: nothing moves on
    ASSERT_EQ(first.Width, 320);
    ASSERT_EQ(first.Height, 240);
    // The reference is decoded separately from the same file. LumaDiff returns 1e9 for empty or
    // differently sized planes, so a wrong size fails here as well.
    FramePtr f0 = DecodeVideoFrame(file, 0);
    EXPECT_LT(LumaDiff(first.Y, FrameLuma(f0.get())), 1.0);
    EXPECT_EQ(display.ModeWidth(), 320);
    EXPECT_EQ(display.LastShown().Rect, (TRect{0, 0, 320, 240}));
    player.StopPlay(true);
    EXPECT_EQ(player.PlayState, psStop);
    EXPECT_FALSE(player.Playing());
    ASSERT_TRUE(WaitUntil([&] { return log.Last() == psStop; }, 5));
}

TEST_F(PlayerTest, PlaysToTheEndWithTheLastPositionAtTheDuration) {
    std::string file = MakeMedia(dir.file("b.mkv"), VideoAudio(1.5));
    TPlayerRig rig(160, 120);
    auto& [display, player, log] = rig;
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    ASSERT_TRUE(WaitUntil([&] { return log.Has(psEnd); }, 30));
    // Gives position events still queued behind psEnd time to arrive before the last one is
    // compared with the duration.
    PumpFor(0.2);
    int64_t duration = log.duration;
    ASSERT_GT(duration, 0);
    EXPECT_EQ(log.LastPosition(), duration);
    EXPECT_GT(log.PositionCount(), 5u);
    {
        // The inner block releases the lock before the WaitUntil below, whose log.Last() takes the
        // same non-recursive mutex.
        std::lock_guard<std::mutex> g(log.lock);
        EXPECT_EQ(log.states.front(), psPlay);
        // Reports may step back by up to 50 ms: after 400000, a 360000 passes and a 340000 fails.
        for (size_t i = 1; i < log.positions.size(); ++i)
            EXPECT_GE(log.positions[i], log.positions[i - 1] - 50000) << i;
    }
    EXPECT_TRUE(player.Playing());  // the end keeps the playback and its picture
    // 1.5 s holds about 37 pictures, so more than 20 shown leaves room for late ones being
    // dropped.
    EXPECT_GT(display.ShowCount(), 20);
    TPlayStats st = player.Stats();
    EXPECT_GT(st.Shown, 20);
    player.StopPlay(true);
    ASSERT_TRUE(WaitUntil([&] { return log.Last() == psStop; }, 5));
}

TEST_F(PlayerTest, SeekWhilePausedShowsTheNewPictureAndStaysPaused) {
    std::string file = MakeMedia(dir.file("c.mp4"), ShortGop(4.0));
    TPlayerRig rig(320, 240);
    auto& [display, player, log] = rig;
    ASSERT_TRUE(rig.OpenPaused(file));
    PumpFor(0.2);
    auto before = display.LastShown();
    player.SeekTo(0, true, 2000000);
    // Waits for changed content rather than a higher show count, because the old picture could
    // simply be drawn again.
    ASSERT_TRUE(WaitUntil([&] { return LumaDiff(display.LastShown().Y, before.Y) > 1.0; }, 10));
    PumpFor(0.3);
    EXPECT_TRUE(player.Paused());
    int64_t pos = -1;
    TBitmap* bmp = player.Snapshot(pos);
    ASSERT_NE(bmp, nullptr);
    // The tolerance is just over the 0.4 s keyframe distance of ShortGop.
    EXPECT_NEAR(pos, 2000000, 450000);
    auto after = display.LastShown();
    PumpFor(0.3);
    EXPECT_EQ(after.Y, display.LastShown().Y);
    player.PauseResume();
    EXPECT_FALSE(player.Paused());
    ASSERT_TRUE(WaitUntil([&] { return log.Last() == psResume; }, 5));
    player.StopPlay(true);
}

TEST_F(PlayerTest, StopWhilePausedEndsWithStop) {
    std::string file = MakeMedia(dir.file("d.mp4"), VideoAudio(2.0));
    TPlayerRig rig;
    auto& [display, player, log] = rig;
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    // Pausing only after several pictures makes this a pause of running playback, not of one still
    // starting up.
    ASSERT_TRUE(WaitUntil([&] { return display.ShowCount() > 2; }));
    player.PauseResume();
    EXPECT_TRUE(player.Paused());
    ASSERT_TRUE(WaitUntil([&] { return log.Last() == psPause; }, 5));
    player.StopPlay(true);
    EXPECT_FALSE(player.Playing());
    ASSERT_TRUE(WaitUntil([&] { return log.Last() == psStop; }, 5));
    EXPECT_EQ(player.PlayState, psStop);
    EXPECT_EQ(player.Position, -1);
}

TEST_F(PlayerTest, SeekBeyondTheEndGoesToTheDuration) {
    std::string file = MakeMedia(dir.file("e.mp4"), ShortGop(2.0));
    TPlayerRig rig;
    auto& [display, player, log] = rig;
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    ASSERT_TRUE(WaitUntil([&] { return display.ShowCount() > 0; }));
    // One minute into a two-second file: the target is limited to the duration, so playback
    // reports its end.
    player.SeekTo(0, true, 60000000);
    ASSERT_TRUE(WaitUntil([&] { return log.Has(psEnd); }, 10))
        << "position " << player.Position << " shown " << player.Stats().Shown << " last "
        << log.LastPosition() << " state " << player.PlayState;
    PumpFor(0.2);
    EXPECT_EQ(log.LastPosition(), log.duration);
    // And back to the start.
    player.SeekTo(0, true, 0);
    // The last logged position was the duration, about 2000000, so only a report made after the
    // seek can satisfy this. The lower bound excludes the -1 of an empty log.
    ASSERT_TRUE(
        WaitUntil([&] { return log.LastPosition() >= 0 && log.LastPosition() < 1000000; }, 10));
    player.StopPlay(true);
}

TEST_F(PlayerTest, AudioOnlyFilesShowTheWaveform) {
    std::string file = MakeMedia(dir.file("f.m4a"), AudioOnly("aac", 1.5));
    TPlayerRig rig(200, 100);
    auto& [display, player, log] = rig;
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    // The log starts with a width of 0, so -1 proves that the open event arrived and reported no
    // picture.
    EXPECT_EQ(log.frameWidth, -1);
    EXPECT_EQ(player.ShowAudioMode(), 1);
    ASSERT_TRUE(WaitUntil([&] { return display.CountPixels(0xffffff) > 50; }, 10));
    ASSERT_TRUE(WaitUntil([&] { return log.Has(psEnd); }, 30));
    PumpFor(0.1);
    EXPECT_EQ(log.LastPosition(), log.duration);
    player.StopPlay(true);
}

// A Matroska file whose video track names a codec nobody decodes.
std::string MakeUndecodableVideo(const TempDir& dir) {
    std::string file = MakeMedia(dir.file("g.mkv"), VideoAudio(1.5));
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = bytes.find("V_MPEG4/ISO/AVC");
    if (at == std::string::npos) throw std::runtime_error("no codec id in the file");
    // Both ids are 15 bytes long, so the element sizes and offsets in the container stay valid and
    // only the codec lookup fails.
    bytes.replace(at, 15, "V_ZZZZZ/ISO/ZZZ");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when its path is returned.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file;
}

TEST_F(PlayerTest, AFileWhoseVideoCannotBeDecodedShowsTheSpectrum) {
    std::string file = MakeUndecodableVideo(dir);
    THeadlessDisplay display(200, 100);
    TFFPlayer player;
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    EXPECT_EQ(player.ShowAudioMode(), 2);
    ASSERT_TRUE(WaitUntil([&] { return display.UpdateCount() > 10; }, 10));
    // A 440 Hz tone lights a few low rows of the scrolling spectrum.
    ASSERT_TRUE(WaitUntil([&] { return display.CountPixels(0) < 200 * 100 - 5; }, 10));
    player.StopPlay(true);
}

TEST_F(PlayerTest, SnapshotHasThePictureSizeAndContent) {
    MediaSpec spec = VideoAudio(1.0);
    // A size unlike the 320x240 surface shows that the snapshot takes the picture's dimensions and
    // not the display's.
    spec.video->width = 176;
    spec.video->height = 144;
    std::string file = MakeMedia(dir.file("h.mp4"), spec);
    TPlayerRig rig(320, 240);
    auto& [display, player, log] = rig;
    ASSERT_TRUE(rig.OpenPaused(file));
    // Starts at a value no picture has, so the 0 expected below must have been written by
    // Snapshot.
    int64_t pos = -2;
    TBitmap* bmp = player.Snapshot(pos);
    ASSERT_NE(bmp, nullptr);
    ASSERT_EQ(bmp->Width(), 176);
    ASSERT_EQ(bmp->Height(), 144);
    EXPECT_EQ(bmp->BitsPerPixel(), 24);
    EXPECT_EQ(pos, 0);
    auto shown = display.LastShown();
    // Luma of the snapshot's BGR pixels against the picture's Y plane.
    double diff = 0;
    for (int y = 0; y < 144; ++y) {
        const uint8_t* row = bmp->ScanLine(y);
        for (int x = 0; x < 176; ++x) {
            // BT.601 limited-range luma from bytes stored as blue, green, red. White gives 16 +
            // 219.859 * 255 / 256 = 235, the top of the range.
            double luma =
                16 +
                (65.738 * row[3 * x + 2] + 129.057 * row[3 * x + 1] + 25.064 * row[3 * x]) / 256;
            diff += std::abs(luma - shown.Y[y * 176 + x]);
        }
    }
    EXPECT_LT(diff / (176 * 144), 6.0);
    player.StopPlay(true);
    // After a stop, Snapshot still returns a bitmap, but one of zero width.
    EXPECT_EQ(player.Snapshot()->Width(), 0);
}

TEST_F(PlayerTest, DisableDisplayDisablesVideo) {
    std::string file = MakeMedia(dir.file("i.mp4"), VideoAudio(1.0));
    THeadlessDisplay display;
    TFFPlayer player;
    // Must be set before PlayFile, which turns it into DisableVideo while opening.
    player.DisableDisplay = true;
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    EXPECT_TRUE(player.DisableVideo);
    EXPECT_EQ(player.ShowAudioMode(), 0);
    PumpFor(0.3);
    EXPECT_EQ(display.ShowCount(), 0);
    player.StopPlay(true);
    EXPECT_TRUE(player.DisableVideo);
}

TEST_F(PlayerTest, FileOpenHandlerLeavingNoSizeTakesTheHostSize) {
    std::string file = MakeMedia(dir.file("j.mp4"), VideoAudio(1.0));
    // No open handler is attached, so nothing supplies a size. At the full height of 200 a 4:3
    // picture is 266 wide, rounded down, which leaves 17 on the left.
    THeadlessDisplay display(300, 200);
    TFFPlayer player;
    ASSERT_TRUE(player.PlayFile(file, &display, true)) << player.LastErrMsg;
    EXPECT_EQ(player.ScreenWidth, 300);
    EXPECT_EQ(player.ScreenHeight, 200);
    ASSERT_TRUE(WaitUntil([&] { return display.ShowCount() > 0; }));
    EXPECT_EQ(display.ModeWidth(), 300);
    EXPECT_EQ(display.ModeHeight(), 200);
    // 4:3 on 3:2: letter-boxed, centred.
    EXPECT_EQ(display.LastShown().Rect, (TRect{(300 - 266) / 2, 0, 266, 200}));
    player.StopPlay(true);
}

TEST_F(PlayerTest, ResizeAndAspectRatioRelayTheDisplayOut) {
    MediaSpec spec = VideoAudio(3.0);
    spec.video->width = 720;
    spec.video->height = 576;
    std::string file = MakeMedia(dir.file("k.mkv"), spec);
    // 5:4 at height 157 gives 196.25, cut to 196, with 12 to the left.
    THeadlessDisplay display(220, 157);
    TFFPlayer player;
    ASSERT_TRUE(player.PlayFile(file, &display, true)) << player.LastErrMsg;
    ASSERT_TRUE(WaitUntil([&] { return display.ShowCount() > 0; }));
    EXPECT_EQ(display.LastShown().Rect, (TRect{(220 - 196) / 2, 0, 196, 157}));  // 5:4
    player.SetAspectRatio(-1);
    // The player is paused, so the new rectangle must come from laying out the current picture
    // again, not from the next one.
    ASSERT_TRUE(WaitUntil([&] { return display.LastShown().Rect == TRect{0, 0, 220, 157}; }, 5));
    int shows = display.ShowCount();
    player.SetAspectRatio(-1);  // the same value does nothing
    PumpFor(0.2);
    EXPECT_EQ(display.ShowCount(), shows);
    // Zero returns to the picture's own 5:4: on 400x200 it is 250 wide, with (400 - 250) / 2 = 75
    // to the left.
    player.SetAspectRatio(0);
    display.Resize(400, 200);
    ASSERT_TRUE(WaitUntil([&] { return display.LastShown().Rect == TRect{75, 0, 250, 200}; }, 5));
    EXPECT_EQ(player.ScreenWidth, 400);
    player.StopPlay(true);
}

}  // namespace
}  // namespace zv::test
