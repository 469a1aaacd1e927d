// The player's rules as plain functions: picture delays, audio adjustment,
// letter-boxing, palette conversion, mixing and the event ring.
#include <climits>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "player/audio_output.h"
#include "player/display.h"
#include "player/event_ring.h"
#include "player/playback.h"

namespace zv {
namespace {

// One clock difference in seconds and the delay it must lead to.
struct DelayCase {
    double diff;
    double expected;
};

// The pictures are 1.04 - 1.00 = 0.04 s apart. At -0.050 the picture is late and gets no delay, at
// +0.050 it is early and the delay doubles to 0.08. Differences of 0.030 are too small to correct,
// and 10.5 or -12 too large to be believed, so all four keep 0.04.
TEST(PictureDelayTest, AudioMasterAt25PicturesPerSecond) {
    const DelayCase cases[] = {
        {-0.050, 0.0}, {0.050, 0.08}, {-0.030, 0.04}, {0.030, 0.04}, {10.5, 0.04}, {-12, 0.04},
    };
    for (const auto& c : cases) {
        // Set afresh for each case, because PictureDelay takes both by reference and moves lastPts
        // on to the new picture.
        double lastPts = 1.00, lastDelay = 0.04;
        EXPECT_NEAR(PictureDelay(1.04, lastPts, lastDelay, true, c.diff), c.expected, 1e-9)
            << "diff " << c.diff;
        EXPECT_DOUBLE_EQ(lastPts, 1.04);
    }
    // Without synchronisation the delay is the time between the pictures.
    double lastPts = 1.00, lastDelay = 0.04;
    EXPECT_NEAR(PictureDelay(1.04, lastPts, lastDelay, false, -0.05), 0.04, 1e-9);
}

// A step of 11 s cannot be the time between two pictures, so the last good delay is used. It must
// not be stored either, which is why lastDelay is checked at the end.
TEST(PictureDelayTest, ATimeStampJumpReusesThePreviousDelay) {
    double lastPts = 1.0, lastDelay = 0.04;
    EXPECT_NEAR(PictureDelay(12.0, lastPts, lastDelay, false, 0), 0.04, 1e-9);
    EXPECT_NEAR(PictureDelay(11.0, lastPts, lastDelay, false, 0), 0.04, 1e-9);  // backwards
    EXPECT_NEAR(lastDelay, 0.04, 1e-9);
}

TEST(AudioSyncTest, MasterDifferencesLengthenOrShortenBlocksByATenthAtMost) {
    // At 4 bytes a frame the block of 4096 bytes holds 1024 frames.
    const int rate = 44100, frame = 4, size = 4096;
    struct Case {
        double diff;
        // The results are cut to whole frames: 4096 * 110 / 100 = 4505 becomes 4504, and 4096 * 90
        // / 100 = 3686 becomes 3684. A partial frame would shift the channels.
        int after;  // size once the average has settled
    } cases[] = {{0.050, size * 110 / 100 / frame * frame},
                 {-0.050, size * 90 / 100 / frame * frame},
                 {0.040, size},
                 {-0.040, size}};
    for (const auto& c : cases) {
        TAudioSyncFilter f;
        f.Reset(rate);
        // 2048 / 44100 is about 46.4 ms, so the cases at 50 ms lie above the threshold and those
        // at 40 ms below it.
        EXPECT_NEAR(f.Threshold(), 2048.0 / rate, 1e-12);
        // The first 20 measurements only fill the averaging filter.
        for (int i = 0; i < 20; ++i) ASSERT_EQ(f.Adjust(c.diff, size, frame, rate), size);
        // Results are ignored while the average is still moving towards the constant difference;
        // the five calls after this check the settled size.
        for (int i = 0; i < 20; ++i) f.Adjust(c.diff, size, frame, rate);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(f.Adjust(c.diff, size, frame, rate), c.after) << c.diff;
    }
}

TEST(AudioSyncTest, TenSecondsOrMoreResetsTheFilter) {
    TAudioSyncFilter f;
    f.Reset(48000);
    for (int i = 0; i < 25; ++i) f.Adjust(0.05, 4096, 4, 48000);
    // 25 calls were made, so the count stops at 20, the number needed before blocks are adjusted.
    EXPECT_EQ(f.Count(), 20);
    // The block comes back unchanged, and the count of 0 means that averaging has to begin again.
    EXPECT_EQ(f.Adjust(10.0, 4096, 4, 48000), 4096);
    EXPECT_EQ(f.Count(), 0);
}

// Row one: 720/576 * 16/15 = 4/3, and 157 * 4/3 = 209 is cut to the even width 208, leaving (220 -
// 208) / 2 = 6 on the left. With aspect 2.0 the full height would need 314 columns, so the width
// of 220 decides: height 110, top (157 - 110) / 2 = 23. Property 0 takes the picture's own shape
// and -1 that of the surface.
TEST(LetterBoxTest, AspectRules) {
    struct Case {
        double property;
        int sw, sh, pw, ph, sarNum, sarDen;
        TRect expected;
    } cases[] = {
        {0, 220, 157, 720, 576, 16, 15, {6, 0, 208, 157}},
        {-1, 220, 157, 720, 576, 16, 15, {0, 0, 220, 157}},
        {-1, 221, 157, 720, 576, 16, 15, {0, 0, 220, 157}},  // one column less
        {2.0, 220, 157, 720, 576, 16, 15, {0, 23, 220, 110}},
        {0, 320, 240, 320, 240, 0, 1, {0, 0, 320, 240}},   // unknown pixel aspect: square
        {0, 100, 400, 640, 360, 1, 1, {0, 172, 100, 56}},  // too wide: as wide as the surface
    };
    for (const auto& c : cases) {
        double a = DisplayAspect(c.property, c.sw, c.sh, c.pw, c.ph, c.sarNum, c.sarDen);
        EXPECT_EQ(LetterBox(a, c.sw, c.sh), c.expected) << c.property << " " << c.sw;
    }
    // The last two arguments move the result: 6 + 10 = 16 and 0 + 20 = 20.
    EXPECT_EQ(LetterBox(4.0 / 3, 220, 157, 10, 20), (TRect{16, 20, 208, 157}));
}

// The result packs alpha, Y, U and V from the high byte down. Greys have both colour parts at 128
// (0x80); the red case tells U from V, as 90 and 240 would show up swapped.
TEST(SubtitlePaletteTest, Bt601StudioRange) {
    EXPECT_EQ(RgbaToAyuv(0xff000000u), 0xff108080u);  // black: Y 16
    EXPECT_EQ(RgbaToAyuv(0x80ffffffu), 0x80eb8080u);  // white: Y 235, alpha kept
    uint32_t red = RgbaToAyuv(0xffff0000u);
    EXPECT_EQ((red >> 16) & 0xff, 81u);
    EXPECT_EQ((red >> 8) & 0xff, 90u);
    EXPECT_EQ(red & 0xff, 240u);
}

TEST(MixTest, VolumeZeroIsSilenceAndFullVolumeLeavesSamples) {
    std::vector<int16_t> src = {1000, -2000, 32767, -32768};
    std::vector<int16_t> out(src.size(), 0);
    // The length is in bytes: 8 bytes are the four samples.
    MixS16(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(src.data()), 8, 0);
    EXPECT_EQ(out, std::vector<int16_t>(4, 0));
    MixS16(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(src.data()), 8, 128);
    EXPECT_EQ(out, src);
    // Mixing adds to what the buffer holds. A second pass doubles 1000 to 2000, but 32767 and
    // -32768 have no room and must stay at the limits instead of wrapping round.
    MixS16(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(src.data()), 8, 128);
    EXPECT_EQ(out[2], 32767);  // saturates
    EXPECT_EQ(out[3], -32768);
}

// Positions 1 to 5 become one entry holding 5, then comes the state, then 6 to 9 become one entry
// holding 9. Merging across the state would report a position on the wrong side of it.
TEST(EventRingTest, PositionsCollapseStatesKeepTheirPlace) {
    TEventRing ring;
    auto pos = [](int64_t p) {
        TRingEntry e;
        e.Kind = rkPosition;
        e.Position = p;
        return e;
    };
    TRingEntry state;
    state.Kind = rkState;
    state.State = 1;
    for (int i = 1; i <= 5; ++i) ring.Post(pos(i));
    ring.Post(state);
    for (int i = 6; i <= 9; ++i) ring.Post(pos(i));
    EXPECT_TRUE(ring.Signal().IsSet());
    TRingEntry e;
    ASSERT_TRUE(ring.Take(e));
    EXPECT_EQ(e.Kind, rkPosition);
    EXPECT_EQ(e.Position, 5);
    ASSERT_TRUE(ring.Take(e));
    EXPECT_EQ(e.Kind, rkState);
    ASSERT_TRUE(ring.Take(e));
    EXPECT_EQ(e.Position, 9);
    // The signal was set while entries waited and is cleared by taking the last one, so a waiting
    // reader is not woken for an empty ring.
    EXPECT_FALSE(ring.Signal().IsSet());
    EXPECT_FALSE(ring.Take(e));
    // Taken events are not merged into: the next position is an event of its own.
    ring.Post(pos(10));
    ASSERT_TRUE(ring.Take(e));
    EXPECT_EQ(e.Position, 10);
}

TEST(EventRingTest, AFullRingDropsTheOldest) {
    TEventRing ring;
    for (int i = 0; i < 12; ++i) {
        TRingEntry e;
        // Kinds alternate so that no two neighbours merge and each of the 12 posts takes a place
        // of its own.
        e.Kind = i % 2 ? rkState : rkPosition;
        e.Position = i;
        ring.Post(e);
    }
    std::vector<int64_t> got;
    TRingEntry e;
    while (ring.Take(e)) got.push_back(e.Position);
    // Nine entries are kept: 0, 1 and 2 were pushed out, and 3 to 11 remain in order.
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got.front(), 3);
    EXPECT_EQ(got.back(), 11);
}

// INT64_MIN stands for nothing reported yet, so the first position is due. A refused position
// leaves the last one alone: 1012000 is compared with 1000000, not with 1008000, which is just 4
// ms earlier.
TEST(PositionReportTest, TenMillisecondsApart) {
    int64_t last = INT64_MIN;
    EXPECT_TRUE(PositionReportDue(1000000, last));
    EXPECT_FALSE(PositionReportDue(1008000, last));  // 8 ms later
    EXPECT_TRUE(PositionReportDue(1012000, last));   // 12 ms after the reported one
    EXPECT_EQ(last, 1012000);
}

}  // namespace
}  // namespace zv
