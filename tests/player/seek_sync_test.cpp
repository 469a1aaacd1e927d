// Exact seeks (the picture at the asked time, not the keyframe before it) and
// the audio/video sync of what is heard against what is shown.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include "player_fixture.h"
#include "probe/probe.h"
#include "runtime/ffapi.h"
#include "runtime/logger.h"

namespace zv::test {
namespace {

// 25 pictures a second with a keyframe every 4 s: a keyframe seek lands far
// from most targets.
MediaSpec LongGop(double seconds) {
    MediaSpec s = VideoAudio(seconds);
    s.video->options["g"] = "100";
    // Equal minimum and maximum distances, with scene-cut detection off, fix the keyframes at
    // pictures 0, 100, 200 and so on.
    s.video->options["keyint_min"] = "100";
    s.video->options["sc_threshold"] = "0";
    return s;
}

// One seek and its expected result. A picture lasts 40000 us, so index is target / 40000 rounded
// down: 3010000 gives 75.
struct SeekCase {
    bool paused;
    int64_t target;  // microseconds
    int index;       // the picture that covers the target
};

// GoogleTest finds this by its name and argument types and uses it to describe the parameter in
// failure messages.
void PrintTo(const SeekCase& c, std::ostream* os) {
    *os << (c.paused ? "paused" : "playing") << " to " << c.target << " us";
}

class ExactSeekTest : public PlayerTest, public ::testing::WithParamInterface<SeekCase> {};

// Seeks in a file with sparse keyframes and compares the result with a separately decoded picture.
// The paused cases check content and timestamp; the playing cases can only check the range of
// positions reported afterwards.
TEST_P(ExactSeekTest, ShowsThePictureAtTheAskedTime) {
    const SeekCase c = GetParam();
    std::string file = MakeMedia(dir.file("gop.mp4"), LongGop(6.0));
    TPlayerRig rig(320, 240);
    auto& [display, player, log] = rig;
    ASSERT_TRUE(player.PlayFile(file, &display, c.paused)) << player.LastErrMsg;
    ASSERT_TRUE(WaitUntil([&] { return display.ShowCount() > 0; }));
    if (c.paused) {
        // Waits for the pause to be announced, so that the seek acts on a settled player and not
        // on one still opening.
        ASSERT_TRUE(WaitUntil([&] { return log.Last() == psPause; }));
    }
    FramePtr want = DecodeVideoFrame(file, c.index);
    std::vector<uint8_t> wantY = FrameLuma(want.get());
    player.SeekTo(0, true, c.target);
    if (c.paused) {
        ASSERT_TRUE(WaitUntil([&] { return LumaDiff(display.LastShown().Y, wantY) < 1.0; }, 10))
            << "shown luma differs by " << LumaDiff(display.LastShown().Y, wantY);
        int64_t pos = -1;
        player.Snapshot(pos);
        // The position is the start of the picture and not the asked time: a seek to 3010000
        // reports 75 * 40000 = 3000000.
        EXPECT_EQ(pos, c.index * 40000);
        PumpFor(0.3);
        EXPECT_TRUE(player.Paused());
        EXPECT_LT(LumaDiff(display.LastShown().Y, wantY), 1.0);  // and it stays
    } else {
        // Playing on from the target: once the reports from before the seek
        // are out, positions start at the target's picture, not the keyframe's.
        PumpFor(0.15);
        // Reports logged up to here may predate the seek; only those from this index on are
        // judged.
        size_t before = log.PositionCount();
        ASSERT_TRUE(WaitUntil([&] { return log.PositionCount() > before + 2; }, 10));
        std::lock_guard<std::mutex> g(log.lock);
        // The smallest later position is used, so a single report from the run-up between keyframe
        // and target is enough to fail.
        int64_t first = INT64_MAX;
        for (size_t i = before; i < log.positions.size(); ++i)
            first = std::min(first, log.positions[i]);
        // For the target 2520000 the preceding keyframe is at 0, so showing the pictures decoded
        // on the way would give values far below 63 * 40000.
        EXPECT_GE(first, c.index * 40000);
        EXPECT_LT(first, c.target + 600000);
    }
    player.StopPlay(true);
}

INSTANTIATE_TEST_SUITE_P(Targets, ExactSeekTest,
                         ::testing::Values(SeekCase{true, 2520000, 63},   // on a picture
                                           SeekCase{true, 3010000, 75},   // inside one
                                           SeekCase{true, 4500000, 112},  // past a keyframe
                                           SeekCase{true, 380000, 9}, SeekCase{false, 2520000, 63},
                                           SeekCase{false, 5000000, 125}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                             // Builds names such as PausedTo2520ms. GoogleTest needs them unique
                             // and made only of letters, digits and underscores.
                             return std::string(info.param.paused ? "Paused" : "Playing") + "To" +
                                    std::to_string(info.param.target / 1000) + "ms";
                         });

// Two seconds hold pictures 0 to 49, and the last starts at 1960000. The target 1990000 lies after
// that start, so no picture at or past the target ever arrives and the player has to settle for
// the last one.
TEST_F(PlayerTest, ASeekPastTheLastPictureShowsTheLastPicture) {
    std::string file = MakeMedia(dir.file("tail.mp4"), LongGop(2.0));
    TPlayerRig rig(320, 240);
    auto& [display, player, log] = rig;
    ASSERT_TRUE(rig.OpenPaused(file));
    FramePtr last = DecodeVideoFrame(file, 49);
    std::vector<uint8_t> lastY = FrameLuma(last.get());
    player.SeekTo(0, true, 1990000);
    ASSERT_TRUE(WaitUntil([&] { return LumaDiff(display.LastShown().Y, lastY) < 1.0; }, 10));
    player.StopPlay(true);
}

// Records when each picture is put on the surface and how bright it is.
class TTimedDisplay : public THeadlessDisplay {
  public:
    using THeadlessDisplay::THeadlessDisplay;
    // The base class runs first, so that LastShown() already returns this picture when its
    // brightness is averaged.
    void ShowPicture(TYuvPicture& picture, const TRect& rect) override {
        THeadlessDisplay::ShowPicture(picture, rect);
        TShown s = LastShown();
        double sum = 0;
        for (uint8_t v : s.Y) sum += v;
        std::lock_guard<std::mutex> g(lock);
        shows.push_back({Now(), s.Y.empty() ? 0 : sum / s.Y.size()});
    }
    // The audio hook reads this same steady clock, which is what makes picture times and sound
    // times comparable.
    static double Now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    struct TShow {
        double Wall, Luma;
    };
    // Guards shows, which is filled while pictures are being shown and read by the test.
    std::mutex lock;
    std::vector<TShow> shows;
};

TEST_F(PlayerTest, WhatIsShownIsWhatIsHeard) {
    // Dark pictures that turn white at each whole second: the wall time a
    // white picture appears is set against the wall time the sound of that
    // second went to the device.
    MediaSpec spec = VideoAudio(5.0);
    spec.video->source = "color=c=black";
    // The first 0.3 s of each second is white, second 0 included, so the first change from dark to
    // white falls at 1 s.
    spec.video->filters = "drawbox=c=white:t=fill:enable='lt(mod(t,1),0.3)'";
    std::string file = MakeMedia(dir.file("flash.mp4"), spec);
    TTimedDisplay display(160, 120);
    TFFPlayer player;
    TEventLog log;
    log.Attach(player);
    struct THeard {
        double Wall;
        int64_t Pts, Length;
    };
    std::mutex heardLock;
    std::vector<THeard> heard;
    player.AudioHookEnabled = true;
    player.OnAudioHook = [&](TObject*, int64_t pts, uint8_t*, int size, int rate, int channels) {
        // Length of the block in microseconds, at two bytes a sample: 4096 bytes in two channels
        // are 1024 samples, or 21333 us at 48000 Hz.
        int64_t len = int64_t(size) / (2 * channels) * 1000000 / rate;
        std::lock_guard<std::mutex> g(heardLock);
        heard.push_back({TTimedDisplay::Now(), pts, len});
    };
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    ASSERT_TRUE(WaitUntil([&] { return log.Has(psEnd); }, 30));
    // Playback is stopped before the two lists are evaluated, so nothing is added to them any
    // more.
    player.StopPlay(true);

    std::vector<double> offsets;
    std::lock_guard<std::mutex> g1(display.lock);
    std::lock_guard<std::mutex> g2(heardLock);
    int second = 1;
    for (size_t i = 1; i < display.shows.size() && second <= 4; ++i) {
        // Only a step from dark to bright counts. The threshold of 100 lies well between black and
        // white luma, and starting at i = 1 ensures a previous picture.
        if (!(display.shows[i - 1].Luma < 100 && display.shows[i].Luma > 100)) continue;
        const int64_t at = second * int64_t(1000000);
        // Finds the block that contains the whole second. The interval is half open, so a second
        // on the border of two adjoining blocks belongs to the later one.
        for (const THeard& h : heard)
            if (h.Pts <= at && at < h.Pts + h.Length) {
                offsets.push_back(display.shows[i].Wall - h.Wall);
                break;
            }
        ++second;
    }
    ASSERT_GE(offsets.size(), 3u);
    std::sort(offsets.begin(), offsets.end());
    // The median keeps one late picture or delayed audio block from deciding the result.
    double median = offsets[offsets.size() / 2];
    // A picture and its sound meet within a device buffer and a refresh or two;
    // an audio clock off by 0.3 s puts them 0.3 s apart.
    EXPECT_LT(std::fabs(median), 0.15) << "picture minus sound: " << median << " s";
}

TEST_F(PlayerTest, FrameStepsGoOnePictureForwardAndBack) {
    std::string file = MakeMedia(dir.file("step.mp4"), LongGop(3.0));
    TPlayerRig rig(320, 240);
    auto& [display, player, log] = rig;
    ASSERT_TRUE(rig.OpenPaused(file));
    PumpFor(0.2);
    // Reads the timestamp of the current picture through Snapshot, which tells single steps apart
    // more exactly than the position events.
    auto shownAt = [&] {
        int64_t pos = -1;
        player.Snapshot(pos);
        return pos;
    };
    ASSERT_EQ(shownAt(), 0);
    // Forward, forward, forward, back: pictures 1, 2, 3, then 2 again.
    for (int want : {1, 2, 3}) {
        player.StepFrame(true);
        ASSERT_TRUE(WaitUntil([&] { return shownAt() == want * 40000; }, 10))
            << "step to " << want << " shows " << shownAt();
        // Gives a step that runs on too far the time to show itself before the position is checked
        // again.
        PumpFor(0.2);
        EXPECT_EQ(shownAt(), want * 40000) << "a step shows one picture";
        EXPECT_TRUE(player.Paused());
    }
    player.StepFrame(false);
    ASSERT_TRUE(WaitUntil([&] { return shownAt() == 2 * 40000; }, 10)) << shownAt();
    // The step back is also checked by content, so a right timestamp on a wrong picture would
    // fail.
    FramePtr want = DecodeVideoFrame(file, 2);
    EXPECT_LT(LumaDiff(display.LastShown().Y, FrameLuma(want.get())), 1.0);
    EXPECT_TRUE(player.Paused());
    // While playing, a step pauses on the next picture.
    player.PauseResume();
    PumpFor(0.3);
    player.StepFrame(true);
    ASSERT_TRUE(WaitUntil([&] { return player.Paused(); }, 5));
    PumpFor(0.3);
    // The picture reached depends on timing, so the test only requires that it no longer changes.
    int64_t at = shownAt();
    PumpFor(0.3);
    EXPECT_EQ(shownAt(), at);
    player.StopPlay(true);
}

TEST_F(PlayerTest, TheFilesInformationIsCopiedAtItsOpen) {
    std::string file = MakeMedia(dir.file("info.mp4"), VideoAudio(1.0));
    THeadlessDisplay display;
    TFFPlayer player;
    ASSERT_TRUE(player.PlayFile(file, &display, true)) << player.LastErrMsg;
    // Taken while the file is open and compared again after the stop, which shows that the text
    // outlives the playback.
    std::string info = player.OpenInfoText();
    EXPECT_NE(info.find("File Name: "), std::string::npos) << info;
    EXPECT_NE(info.find("Format Name: mov,mp4"), std::string::npos) << info;
    EXPECT_NE(info.find("Duration: "), std::string::npos) << info;
    // The player's decoder holds no container while the read thread demuxes it.
    EXPECT_EQ(player.Decoder->InfoText(), "");
    player.StopPlay(true);
    EXPECT_EQ(player.OpenInfoText(), info);  // kept for the window after the end
}

TEST_F(PlayerTest, TurnedPicturesShowUpright) {
    MediaSpec spec = VideoAudio(1.0);
    std::string stored = MakeMedia(dir.file("stored.mp4"), spec);  // 320x240
    for (int turn : {90, 180, 270}) {
        std::string file = CopyWithDisplayMatrix(stored, dir.file("turned.mp4"), turn);
        // A square surface has room for both the upright and the sideways shape without favouring
        // either.
        TPlayerRig rig(400, 400);
        auto& [display, player, log] = rig;
        ASSERT_TRUE(rig.OpenPaused(file));
        // Quarter turns swap width and height; a half turn keeps them.
        const bool quarter = turn != 180;
        EXPECT_EQ(log.frameWidth, quarter ? 240 : 320) << turn;
        EXPECT_EQ(log.frameHeight, quarter ? 320 : 240) << turn;
        auto shown = display.LastShown();
        EXPECT_EQ(shown.Width, quarter ? 240 : 320) << turn;
        EXPECT_EQ(shown.Height, quarter ? 320 : 240) << turn;
        // The stored picture's top-left corner lands where the turn puts it.
        FramePtr f = DecodeVideoFrame(stored, 0);
        const int w = f->width, h = f->height;
        auto storedAt = [&](int x, int y) { return int(f->data[0][y * f->linesize[0] + x]); };
        auto shownAt = [&](int x, int y) { return int(shown.Y[y * shown.Width + x]); };
        double diff = 0;
        int n = 0;
        // Samples every 16th pixel, starting 8 in from the edges: 19 columns by 14 rows, 266
        // points for a 320x240 picture.
        for (int y = 8; y < h - 8; y += 16)
            for (int x = 8; x < w - 8; x += 16) {
                int sx = x, sy = y;  // where stored (x, y) is shown
                // Clockwise: the stored corner (0, 0) goes to (239, 0), the top right of the
                // 240x320 result. For 270 degrees it goes to (0, 319), the bottom left.
                if (turn == 90) sx = h - 1 - y, sy = x;
                if (turn == 180) sx = w - 1 - x, sy = h - 1 - y;
                if (turn == 270) sx = y, sy = w - 1 - x;
                diff += std::abs(storedAt(x, y) - shownAt(sx, sy));
                ++n;
            }
        // A mean of up to 6 levels allows for small processing differences; a wrong turn would
        // compare unrelated parts of the picture.
        EXPECT_LT(diff / n, 6.0) << turn;
        player.StopPlay(true);
    }
}

// Peak signal-to-noise ratio in dB, higher being closer. The vector a is packed by width while b
// is stepped by its line size, so a must have b's dimensions. A mean square error of 650.25 gives
// 20 dB; identical planes return 99 instead of dividing by zero.
double LumaPsnr(const std::vector<uint8_t>& a, const AVFrame* b) {
    double se = 0;
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x) {
            double d = double(a[y * b->width + x]) - b->data[0][y * b->linesize[0] + x];
            se += d * d;
        }
    double mse = se / (double(b->width) * b->height);
    return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(PlayerTest, HdrPicturesShowInStandardRange) {
    MediaSpec sdrSpec;
    sdrSpec.seconds = 0.5;
    sdrSpec.video = SdrOriginal();
    std::string sdr = MakeMedia(dir.file("sdr.mkv"), sdrSpec);
    FramePtr want = DecodeVideoFrame(sdr, 0);
    // Covers both common HDR transfer curves, PQ and HLG, against the same SDR reference.
    for (int trc : {int(AVCOL_TRC_SMPTE2084), int(AVCOL_TRC_ARIB_STD_B67)}) {
        MediaSpec spec;
        spec.seconds = 0.5;
        spec.video = HdrVideo(trc);
        std::string file = MakeMedia(dir.file("hdr.mkv"), spec);
        TPlayerRig rig(320, 180);
        auto& [display, player, log] = rig;
        ASSERT_TRUE(rig.OpenPaused(file));
        auto shown = display.LastShown();
        // The sizes must match before LumaPsnr indexes the shown plane with the reference's
        // dimensions.
        ASSERT_EQ(shown.Width, want->width);
        ASSERT_EQ(shown.Height, want->height);
        const double mapped = LumaPsnr(shown.Y, want.get());
        // As stored, the HDR values are dim and grey next to the original.
        FramePtr stored = DecodeVideoFrame(file, 0);
        double storedSe = 0;
        for (int y = 0; y < want->height; ++y)
            for (int x = 0; x < want->width; ++x) {
                // 10-bit samples, shown as 8 bits.
                const uint16_t* row =
                    reinterpret_cast<const uint16_t*>(stored->data[0] + y * stored->linesize[0]);
                // Dropping two bits brings 10-bit samples to the 8-bit scale: 940 becomes 235.
                double d = double(row[x] >> 2) - want->data[0][y * want->linesize[0] + x];
                storedSe += d * d;
            }
        const double untouched =
            10 * std::log10(255.0 * 255.0 * want->width * want->height / std::max(storedSe, 1.0));
        std::printf("transfer %d: shown against the SDR original %.1f dB (as stored %.1f dB)\n",
                    trc, mapped, untouched);
        EXPECT_GE(mapped, 20.0) << trc;
        // The fixed floor alone could be met by a picture left as stored; the 3 dB margin requires
        // the conversion to bring it measurably closer.
        EXPECT_GE(mapped, untouched + 3.0) << trc;
        player.StopPlay(true);
    }
}

TEST_F(PlayerTest, BitmapSubtitlesShowForTheirTimeAndThenGo) {
    // A black picture: whatever is bright on it is the subtitle. Events show
    // from 0.2 s of each second for 0.5 s.
    MediaSpec spec = VideoAudio(3.0);
    spec.video->source = "color=c=black";
    spec.subtitles.push_back(SubtitleSpec{});
    std::string file = MakeMedia(dir.file("subs.mkv"), spec);
    THeadlessDisplay display(320, 240);
    TFFPlayer player;
    struct TSample {
        int64_t Pts;
        int Bright;
    };
    // Needs no lock: the position handler runs on the main thread, which is this test's thread
    // while it pumps in WaitUntil.
    std::vector<TSample> samples;
    player.OnPosition = [&](TObject*, int64_t pts) {
        auto shown = display.LastShown();
        int bright = 0;
        // Black has a luma of about 16, so values above 80 can only come from the subtitle.
        for (uint8_t y : shown.Y) bright += y > 80;
        samples.push_back({pts, bright});
    };
    player.OnState = [](TObject*, TPlayState) {};
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    ASSERT_TRUE(WaitUntil([&] { return player.PlayState == psEnd; }, 30));
    player.StopPlay(true);
    int during = 0, shownDuring = 0, after = 0, shownAfter = 0;
    for (const TSample& s : samples) {
        const int64_t inSecond = s.Pts % 1000000;
        // The windows stay 0.1 s clear of the subtitle's start at 0.2 s and its end at 0.7 s,
        // since a report and its picture may differ slightly. 1450000 counts as during, 2900000 as
        // after, and 1750000 is ignored.
        if (inSecond >= 300000 && inSecond <= 600000) {
            ++during;
            shownDuring += s.Bright > 20;
        } else if (inSecond >= 800000 || inSecond <= 100000) {
            ++after;
            shownAfter += s.Bright > 20;
        }
    }
    ASSERT_GT(during, 5);
    ASSERT_GT(after, 5);
    // Integer arithmetic: of 25 samples during the subtitle at least 22 must be bright, and of 25
    // after it at most 2 may be.
    EXPECT_GE(shownDuring, during * 9 / 10) << "the subtitle is missing while it is due";
    EXPECT_LE(shownAfter, after / 10) << "the subtitle stays after its end";
}

TEST_F(PlayerTest, TheLastOfQuickSeeksWins) {
    // A drag of the bar asks for many seeks at once: the picture shown is the last one's.
    std::string file = MakeMedia(dir.file("quick.mp4"), LongGop(6.0));
    TPlayerRig rig(320, 240);
    auto& [display, player, log] = rig;
    ASSERT_TRUE(rig.OpenPaused(file));
    // The requests follow each other without any waiting, and the last target lies before the one
    // preceding it, so a leftover earlier seek would show a different picture.
    for (int64_t t : {1000000, 4600000, 2000000, 5200000, 3080000}) player.SeekTo(0, false, t);
    FramePtr want = DecodeVideoFrame(file, 77);  // 3.08 s
    std::vector<uint8_t> wantY = FrameLuma(want.get());
    ASSERT_TRUE(WaitUntil([&] { return LumaDiff(display.LastShown().Y, wantY) < 1.0; }, 10));
    // Leaves time for a superseded seek to come through late and replace the picture.
    PumpFor(0.3);
    int64_t pos = -1;
    player.Snapshot(pos);
    EXPECT_EQ(pos, 77 * 40000);
    EXPECT_TRUE(player.Paused());
    player.StopPlay(true);
}

TEST_F(PlayerTest, DriversAreLoggedAndTheEndOfTheFileOnce) {
    std::mutex lock;
    std::vector<std::string> lines;
    auto& logger = TFFLogger::Default();
    // The default logger is shared by the whole process, so its settings are saved here and put
    // back after playback.
    const TLogLevel level = logger.LogLevel();
    const bool inMain = logger.TriggerEventInMainThread;
    logger.SetLogLevel(llInfo);
    // Messages then arrive directly on whichever thread logs them, which is why the lines need
    // their own mutex.
    logger.TriggerEventInMainThread = false;
    logger.OnLog = [&](TObject*, uint32_t, TLogLevel, const std::string& msg) {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(msg);
    };
    std::string file = MakeMedia(dir.file("end.mp4"), LongGop(1.0));
    TPlayerRig rig;
    auto& [display, player, log] = rig;
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    ASSERT_TRUE(WaitUntil([&] { return log.Has(psEnd); }, 20));
    // Seeks after the end read to the end again: it is not logged again.
    for (int64_t t : {500000, 900000}) {
        player.SeekTo(0, true, t);
        PumpFor(0.8);
    }
    // Playback is stopped before the handler is removed, so the messages of its closing are still
    // collected.
    player.StopPlay(true);
    logger.OnLog = nullptr;
    logger.TriggerEventInMainThread = inMain;
    logger.SetLogLevel(level);
    // Counts the lines that contain the text, so prefixes or further details in a message do not
    // matter.
    auto count = [&](const std::string& text) {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const auto& l : lines) n += l.find(text) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("using audio driver: "), 1);
    EXPECT_EQ(count("using video driver: default"), 1);
    // The end is reached on the first run and again after the seeks, yet a single line is expected
    // for the open file.
    EXPECT_EQ(count("reach end of file"), 1);
}

}  // namespace
}  // namespace zv::test
