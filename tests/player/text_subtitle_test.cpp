// Text subtitles (subrip, ass, mov_text): the text of their events, its
// layout, and that the player draws each event on the picture while it is due.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>

#include "player/subtitle_text.h"
#include "player_fixture.h"

namespace zv::test {
namespace {

// One ASS event text with the plain text and the place on the picture that it must come down to.
struct PlainCase {
    const char* ass;
    const char* text;
    TTextPlace place;
};

TEST(SubtitleTextTest, OverrideTagsAreLeftOutAndBreaksKept) {
    // Besides the plain cases, these rows fix the edge cases. A hard break (\N) stays a line
    // break, while a soft one (\n) and \h each become a space. Breaks and blanks at either end are
    // trimmed, and drawing commands between \p1 and \p0 vanish. The first alignment tag decides,
    // so {\an2}{\an8} stays at the bottom. \a uses the legacy numbering, in which 6 is a top
    // place. A brace that is never closed is ordinary text.
    const PlainCase cases[] = {
        {"Line 1", "Line 1", TTextPlace::Bottom},
        {"{\\i1}italic{\\i0} and {\\b1}bold{\\b0}", "italic and bold", TTextPlace::Bottom},
        {"first\\Nsecond", "first\nsecond", TTextPlace::Bottom},
        {"soft\\nbreak\\hspace", "soft break space", TTextPlace::Bottom},
        {"{\\an8}top", "top", TTextPlace::Top},
        {"{\\an5\\fs20}middle", "middle", TTextPlace::Middle},
        {"{\\a6}legacy top", "legacy top", TTextPlace::Top},
        {"{\\pos(10,20)\\c&H00FFFF&}第一行\\N字幕", "第一行\n字幕", TTextPlace::Bottom},
        {"{\\p1}m 0 0 l 100 0 100 100{\\p0}after drawing", "after drawing", TTextPlace::Bottom},
        {"\\N  padded  \\N", "padded", TTextPlace::Bottom},
        {"{\\an2}{\\an8}first alignment wins", "first alignment wins", TTextPlace::Bottom},
        {"unclosed {brace", "unclosed {brace", TTextPlace::Bottom},
    };
    for (const PlainCase& c : cases) {
        TSubtitleText t = PlainSubtitleText(c.ass);
        EXPECT_EQ(t.Text, c.text) << c.ass;
        EXPECT_EQ(int(t.Place), int(c.place)) << c.ass;
    }
}

TEST(SubtitleTextTest, EventTextIsTheLastField) {
    // Eight commas stand before the text here, and the one in "Hello, world" belongs to the text.
    // So the fields must be counted from the front; a search for the last comma would give "
    // world".
    EXPECT_EQ(AssEventText("0,0,Default,,0,0,0,,Hello, world"), "Hello, world");
    // The Dialogue form carries a start and an end time, so nine commas come before the text
    // instead of eight. The line end is cut off as well.
    EXPECT_EQ(AssEventText("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi, there\r\n"),
              "Hi, there");
    // With too few fields, or with no event at all, the answer is an empty text rather than a
    // piece of the header.
    EXPECT_EQ(AssEventText("0,0,Default"), "");
    EXPECT_EQ(AssEventText(nullptr), "");
}

TEST(SubtitleTextTest, ChineseAndLatinHaveGlyphs) {
    // The last sign is the ideographic full stop, so punctuation is asked for along with Latin
    // letters and Chinese characters.
    for (char32_t c : {U'A', U'z', U'中', U'字', U'幕', U'。'})
        EXPECT_TRUE(SubtitleFontCovers(c)) << "no font has U+" << std::hex << uint32_t(c);
}

TEST(SubtitleTextTest, LongTextWrapsInsideThePictureAtItsBottom) {
    // The Latin text can break at its spaces. The Chinese one has none, so it wraps only if a line
    // may also break between characters.
    const std::string latin =
        "A rather long subtitle line that cannot fit on one line of a small picture";
    const std::string chinese = "这是一行很长的中文字幕，它在小画面上放不下，必须换行显示出来";
    for (const std::string& s : {latin, chinese}) {
        TTextImage one, image;
        // The one-line picture is the measure for wrapping: two lines are about twice its height,
        // so anything above one and a half times must hold more than one line.
        ASSERT_TRUE(RenderSubtitleText({TTextPlace::Bottom, "Short"}, 320, 240, one));
        ASSERT_TRUE(RenderSubtitleText({TTextPlace::Bottom, s}, 320, 240, image)) << s;
        EXPECT_GE(image.X, 0);
        EXPECT_LE(image.X + image.W, 320);
        EXPECT_GT(image.H, one.H * 3 / 2) << "not wrapped: " << s;
        EXPECT_GT(image.Y, 240 / 2);
        EXPECT_LE(image.Y + image.H, 240);
        int ink = 0;
        // Counts the pixels that are more than half covered, so that an empty or nearly
        // transparent image of the right size does not pass.
        for (uint8_t v : image.Fill) ink += v > 128;
        EXPECT_GT(ink, 200) << s;
        // The edge surrounds the text.
        for (size_t i = 0; i < image.Fill.size(); ++i) {
            // The blending lays the dark edge down first and the text over it, so the edge must
            // cover at least as much as the text at each pixel.
            ASSERT_GE(image.Edge[i], image.Fill[i]);
        }
    }
    TTextImage top;
    ASSERT_TRUE(RenderSubtitleText({TTextPlace::Top, "Top"}, 1920, 1080, top));
    EXPECT_LT(top.Y + top.H, 1080 / 3);
    // 1080 / 16 is 67 pixels: a text of a fixed small size would fail here although it fits the
    // 240-line picture above.
    EXPECT_GE(top.H, 1080 / 16);  // sized on the picture
    TTextImage none;
    // An empty text gives false, which tells the caller that there is nothing to blend.
    EXPECT_FALSE(RenderSubtitleText({TTextPlace::Bottom, ""}, 320, 240, none));
}

TEST(SubtitleTextTest, BlendingDrawsWhiteTextWithADarkEdge) {
    TYuvPicture pic(320, 240);
    for (int p = 0; p < 3; ++p) {
        const int h = p ? 120 : 240, w = p ? 160 : 320;
        // Luma starts at a middle 128, which counts neither as white nor as dark below. Chroma
        // starts at 200, well away from the neutral 128, so that a change towards grey can be
        // seen.
        for (int y = 0; y < h; ++y) std::memset(pic.Plane(p) + y * pic.Pitch(p), p ? 200 : 128, w);
    }
    TTextImage image;
    ASSERT_TRUE(RenderSubtitleText({TTextPlace::Bottom, "中文 Text"}, 320, 240, image));
    BlendTextImage(pic, image);
    int white = 0, dark = 0, outside = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t v = pic.Plane(0)[y * pic.Pitch(0) + x];
            const bool in =
                x >= image.X && x < image.X + image.W && y >= image.Y && y < image.Y + image.H;
            white += v > 220;
            dark += v < 40;
            // Not one pixel outside the image's box may change, not even by a rounding step.
            outside += !in && v != 128;
        }
    EXPECT_GT(white, 150);
    EXPECT_GT(dark, 150);
    EXPECT_EQ(outside, 0);
    // Under solid text the chroma is grey.
    bool grey = false;
    // Goes in steps of two because a chroma sample serves 2 x 2 pixels. One sample near 128 under
    // a fully covered pixel is enough, since at the rim of a stroke the sample also takes in
    // uncovered pixels and keeps part of its colour.
    for (int y = image.Y; y < image.Y + image.H - 1; y += 2)
        for (int x = image.X; x < image.X + image.W - 1; x += 2)
            if (image.Fill[(y - image.Y) * image.W + (x - image.X)] == 255)
                grey = grey || pic.Plane(1)[(y / 2) * pic.Pitch(1) + x / 2] < 140;
    EXPECT_TRUE(grey);
}

TEST(SubtitleTextTest, BlendFactorsFollowTheEdgeThenTextRule) {
    // A hand-made 5 x 3 box at an odd place over a picture of varied values;
    // each pixel against the rule written out: edge to 16, then text to 235.
    TTextImage image;
    // The box covers x 3 to 7 and y 1 to 3, so some chroma samples lie half in and half out of it.
    image.X = 3;
    image.Y = 1;
    image.W = 5;
    image.H = 3;
    const uint8_t fill[15] = {0, 255, 128, 0, 40, 255, 0, 200, 10, 0, 0, 90, 255, 1, 0};
    const uint8_t edge[15] = {0, 255, 255, 60, 200, 255, 0, 255, 30, 0, 255, 90, 255, 1, 0};
    image.Fill.assign(fill, fill + 15);
    image.Edge.assign(edge, edge + 15);
    TYuvPicture pic(10, 6), ref(10, 6);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 3 : 6); ++y)
            for (int x = 0; x < (p ? 5 : 10); ++x) {
                // The sum can pass 255 and then wraps in the cast: at x 9, y 5 of the luma plane
                // it is 418, stored as 162. Both pictures get the same value, so ref keeps what
                // pic held before the blending.
                const auto v = static_cast<uint8_t>(30 + 37 * x + 11 * y + 50 * p);
                pic.Plane(p)[y * pic.Pitch(p) + x] = v;
                ref.Plane(p)[y * ref.Pitch(p) + x] = v;
            }
    BlendTextImage(pic, image);
    auto cover = [&](int x, int y, int& f) {
        const int i = (y - image.Y) * image.W + (x - image.X);
        f = fill[i];
        // The share hidden by edge and text together. For edge 200 and fill 40 it is 255 - 55 *
        // 215 / 255 = 209 in whole numbers.
        return 255 - (255 - edge[i]) * (255 - f) / 255;
    };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            int want = ref.Plane(0)[y * ref.Pitch(0) + x];
            if (x >= image.X && x < image.X + image.W && y >= image.Y && y < image.Y + image.H) {
                int f;
                const int a = cover(x, y, f);
                // The pixel at x 7, y 1 holds 44 and has a joint cover of 209 and a fill of 40.
                // The edge takes it to about 21.1, and the text then lifts that to 55.
                const double under = ((255 - a) * want + a * 16) / 255.0;
                want = static_cast<int>(std::lround(((255 - f) * under + f * 235) / 255.0));
            }
            EXPECT_NEAR(pic.Plane(0)[y * pic.Pitch(0) + x], want, 1) << x << "," << y;
        }
    for (int p = 1; p <= 2; ++p)
        for (int cy = 0; cy < 3; ++cy)
            for (int cx = 0; cx < 5; ++cx) {
                // The cover is averaged over the pixels inside the box, not over all four. The
                // sample at cx 3, cy 0 has two of them, with covers 60 and 209, so a is 269 / 2 =
                // 134. In plane 1 that takes the old 191 to 158.
                int sum = 0, n = 0;
                for (int y = 2 * cy; y < 2 * cy + 2; ++y)
                    for (int x = 2 * cx; x < 2 * cx + 2; ++x)
                        if (x >= image.X && x < image.X + image.W && y >= image.Y &&
                            y < image.Y + image.H) {
                            int f;
                            sum += cover(x, y, f);
                            ++n;
                        }
                const int old = ref.Plane(p)[cy * ref.Pitch(p) + cx];
                const int a = n ? sum / n : 0;
                const int want =
                    static_cast<int>(std::lround((255 - a) * old / 255.0 + a * 128 / 255.0));
                EXPECT_NEAR(pic.Plane(p)[cy * pic.Pitch(p) + cx], want, 1)
                    << p << ":" << cx << "," << cy;
            }
}

struct PlayCase {
    const char* name;
    const char* codec;
    const char* file;
    const char* text;
    bool top;
};

// GoogleTest finds this by the type of its argument and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

class TextSubtitlePlayTest : public PlayerTest, public ::testing::WithParamInterface<PlayCase> {};

// Bright pixels in the upper and lower thirds of a shown picture.
struct TInk {
    int Upper = 0, Lower = 0;
};

TInk InkOf(const THeadlessDisplay::TShown& shown) {
    TInk ink;
    for (int y = 0; y < shown.Height; ++y)
        for (int x = 0; x < shown.Width; ++x) {
            // Shown.Y is read with the width as its row length, without padding. Values up to 80
            // are taken as the black picture.
            if (shown.Y[static_cast<size_t>(y) * shown.Width + x] <= 80) continue;
            if (y < shown.Height / 3) ++ink.Upper;
            if (y >= shown.Height * 2 / 3) ++ink.Lower;
        }
    return ink;
}

TEST_P(TextSubtitlePlayTest, EachEventShowsWhileDueAndGoesAfterItsEnd) {
    const PlayCase c = GetParam();
    // A black picture: whatever is bright is the subtitle. Events show from
    // 0.2 s of each second for 0.5 s.
    MediaSpec spec = VideoAudio(3.0);
    spec.video->source = "color=c=black";
    SubtitleSpec sub;
    sub.codec = c.codec;
    sub.text = c.text;
    spec.subtitles.push_back(sub);
    std::string file = MakeMedia(dir.file(c.file), spec);
    THeadlessDisplay display(320, 240);
    TFFPlayer player;
    struct TSample {
        int64_t Pts;
        TInk Ink;
    };
    std::vector<TSample> samples;
    THeadlessDisplay::TShown due;
    player.OnPosition = [&](TObject*, int64_t pts) {
        auto shown = display.LastShown();
        samples.push_back({pts, InkOf(shown)});
        // Keeps a picture from the middle of an event, well away from its start and its end.
        if (pts % 1000000 >= 450000 && pts % 1000000 < 500000) due = shown;
    };
    player.OnState = [](TObject*, TPlayState) {};
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    ASSERT_TRUE(WaitUntil([&] { return player.PlayState == psEnd; }, 30));
    // Stopped and waited for before the samples are read, as a report arriving later would add to
    // the vector being walked.
    player.StopPlay(true);
    // ZV_TEST_PICTURES=DIR keeps a picture with the subtitle (raw YUV 4:2:0) to look at.
    if (const char* keep = std::getenv("ZV_TEST_PICTURES"); keep && !due.Y.empty()) {
        // Raw YUV carries no header, so the file name has to give the size needed to view it.
        std::ofstream out(std::string(keep) + "/" + c.name + "_" + std::to_string(due.Width) + "x" +
                              std::to_string(due.Height) + ".yuv",
                          std::ios::binary);
        for (const auto* plane : {&due.Y, &due.U, &due.V})
            out.write(reinterpret_cast<const char*>(plane->data()),
                      static_cast<std::streamsize>(plane->size()));
    }
    int during = 0, shownDuring = 0, wrongPlace = 0, after = 0, shownAfter = 0;
    for (const TSample& s : samples) {
        const int64_t inSecond = s.Pts % 1000000;
        const int placed = c.top ? s.Ink.Upper : s.Ink.Lower;
        const int other = c.top ? s.Ink.Lower : s.Ink.Upper;
        // An event is due from 200000 to 700000 µs of its second. The 0.1 s at each end is left
        // out, because the shown picture may be slightly off the reported time. So 1500000 counts
        // as during, 1900000 as after and 1750000 as neither.
        if (inSecond >= 300000 && inSecond <= 600000) {
            ++during;
            shownDuring += placed > 30;
            wrongPlace += other > 0;
        } else if (inSecond >= 800000 || inSecond <= 100000) {
            ++after;
            shownAfter += placed + other > 0;
        }
    }
    // Without enough samples the shares below would prove nothing: with no samples, 0 <= 0 holds.
    ASSERT_GT(during, 5);
    ASSERT_GT(after, 5);
    EXPECT_GE(shownDuring, during * 9 / 10) << "the subtitle is missing while it is due";
    EXPECT_EQ(wrongPlace, 0) << "the subtitle is drawn away from its place";
    EXPECT_LE(shownAfter, after / 10) << "the subtitle stays after its end";
}

TEST_F(PlayerTest, ARedrawWhilePausedDrawsTheSubtitleOnce) {
    MediaSpec spec = VideoAudio(3.0);
    spec.video->source = "color=c=black";
    SubtitleSpec sub;
    sub.codec = "subrip";
    sub.text = "重画 Redraw";
    spec.subtitles.push_back(sub);
    std::string file = MakeMedia(dir.file("redraw.mkv"), spec);
    THeadlessDisplay display(320, 240);
    TFFPlayer player;
    player.OnPosition = [](TObject*, int64_t) {};
    player.OnState = [](TObject*, TPlayState) {};
    ASSERT_TRUE(player.PlayFile(file, &display, false)) << player.LastErrMsg;
    // The pause must fall while the subtitle is up, or there would be nothing to draw twice.
    ASSERT_TRUE(WaitUntil([&] { return InkOf(display.LastShown()).Lower > 30; }, 20));
    player.PauseResume();
    ASSERT_TRUE(WaitUntil([&] { return player.Paused(); }));
    // Lets pictures still on their way arrive, so that the one taken as "before" is the one the
    // pause rests on.
    PumpFor(0.3);
    const THeadlessDisplay::TShown before = display.LastShown();
    const int shows = display.ShowCount();
    for (int i = 0; i < 3; ++i) display.Expose();
    ASSERT_TRUE(WaitUntil([&] { return display.ShowCount() >= shows + 3; }));
    const THeadlessDisplay::TShown after = display.LastShown();
    player.StopPlay(true);
    EXPECT_GT(InkOf(after).Lower, 30);
    // A second blending over an already blended picture would push the half-covered pixels further
    // towards 16 or 235, so the luma must match exactly. The comparison sits inside EXPECT_TRUE so
    // that a failure does not print whole planes.
    EXPECT_TRUE(after.Y == before.Y) << "the redraws changed the subtitle";
}

// The name of a case becomes part of the test's name, where GoogleTest takes only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, TextSubtitlePlayTest,
    ::testing::Values(PlayCase{"srt_in_mkv", "subrip", "srt.mkv", "", false},
                      PlayCase{"ass_chinese", "ass", "ass.mkv",
                               "{\\b1}第一行{\\b0}\\N中文字幕 {\\i1}and Latin{\\i0}", false},
                      PlayCase{"mov_text_in_mp4", "mov_text", "tx3g.mp4", "", false},
                      PlayCase{"srt_on_top", "subrip", "top.mkv", "{\\an8}顶部 Top", true}),
    [](const ::testing::TestParamInfo<PlayCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zv::test
