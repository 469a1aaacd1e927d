// The burnt look of subtitles at one moment, drawn by libass through the
// subtitles filter on a transparent picture of the output's size.

#include "item/subtitle_look.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/media.h"

namespace zv {
namespace {

// Render takes its times in microseconds.
constexpr int64_t kSecond = 1'000'000;

// The rows that carry text (any pixel not transparent): first and last, -1 when none.
void TextRows(const TBitmap& b, int& first, int& last) {
    first = last = -1;
    for (int y = 0; y < b.Height(); ++y) {
        // The cast keeps the product from overflowing int. Stride is used because a row may take
        // more than Width * 4 bytes.
        const uint8_t* row = b.Data() + static_cast<size_t>(y) * b.Stride();
        // A pixel is four bytes with alpha last. One visible pixel settles the row, hence the
        // break.
        for (int x = 0; x < b.Width(); ++x)
            if (row[x * 4 + 3] != 0) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    }
}

// Compares the pixel bytes of each row, as padding up to Stride may differ between equal pictures.
// The sizes have to match first, or the loop could read past the end of b.
bool SamePicture(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Data() + static_cast<size_t>(y) * a.Stride(),
                        b.Data() + static_cast<size_t>(y) * b.Stride(),
                        static_cast<size_t>(a.Width()) * 4) != 0)
            return false;
    return true;
}

class SubtitleLookTest : public ::testing::Test {
  protected:
    // Runs once for the suite, while dir is new for every test.
    static void SetUpTestSuite() { test::LoadLibraries(); }
    test::TempDir dir;
};

TEST_F(SubtitleLookTest, TextShowsInTheLowerThirdOnlyWhileItIsDue) {
    const std::string srt =
        test::MakeTextFile(dir.file("a.srt"), "1\n00:00:01,000 --> 00:00:02,000\n你好世界，字幕\n");
    TSubtitleLook look;
    std::string error;
    // The path goes into the filter text unescaped, so the temporary folder's name must not hold
    // characters special to a filter graph.
    ASSERT_TRUE(look.Open("subtitles=filename=" + srt, 640, 360, error)) << error;
    ASSERT_TRUE(look.Render(500'000, error)) << error;
    EXPECT_TRUE(look.Blank());
    ASSERT_TRUE(look.Render(1'500'000, error)) << error;
    EXPECT_FALSE(look.Blank());
    ASSERT_NE(look.Picture(), nullptr);
    EXPECT_EQ(look.Picture()->Width(), 640);
    EXPECT_EQ(look.Picture()->Height(), 360);
    int first = 0, last = 0;
    TextRows(*look.Picture(), first, last);
    // Also fails when no text was found, since first is then -1.
    EXPECT_GT(first, 360 * 2 / 3);
    EXPECT_LT(last, 360);
    EXPECT_EQ(look.Time(), 1'500'000);
    // Back and forth, as the user seeks: each time gets its own look.
    ASSERT_TRUE(look.Render(2 * kSecond + 500'000, error)) << error;
    EXPECT_TRUE(look.Blank());
    ASSERT_TRUE(look.Render(1'200'000, error)) << error;
    EXPECT_FALSE(look.Blank());
}

TEST_F(SubtitleLookTest, GbkTextWithItsEncodingLooksLikeTheUtf8Text) {
    const std::string utf8 =
        test::MakeTextFile(dir.file("u.srt"), "1\n00:00:00,000 --> 00:00:05,000\n你好世界，字幕\n");
    const std::string gbk = test::MakeTextFile(
        dir.file("g.srt"),
        "1\n00:00:00,000 --> "
        "00:00:05,000\n\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7\xa3\xac\xd7\xd6\xc4\xbb\n");
    TSubtitleLook a, b;
    std::string error;
    ASSERT_TRUE(a.Open("subtitles=filename=" + utf8, 480, 270, error)) << error;
    // charenc has the filter recode the file to UTF-8 before reading it; GB18030 includes the GBK
    // characters.
    ASSERT_TRUE(b.Open("subtitles=filename=" + gbk + ":charenc=GB18030", 480, 270, error)) << error;
    ASSERT_TRUE(a.Render(kSecond, error)) << error;
    ASSERT_TRUE(b.Render(kSecond, error)) << error;
    // Two blank pictures would also be equal, so one is checked for text first.
    EXPECT_FALSE(a.Blank());
    EXPECT_TRUE(SamePicture(*a.Picture(), *b.Picture()));
}

TEST_F(SubtitleLookTest, ABiggerPictureGetsBiggerLetters) {
    const std::string srt =
        test::MakeTextFile(dir.file("a.srt"), "1\n00:00:00,000 --> 00:00:05,000\n字幕\n");
    int heights[2] = {0, 0};
    const int sizes[2] = {180, 720};
    for (int i = 0; i < 2; ++i) {
        TSubtitleLook look;
        std::string error;
        // Multiplying before dividing keeps 16:9 exact in integers: 320x180 and 1280x720.
        ASSERT_TRUE(look.Open("subtitles=filename=" + srt, sizes[i] * 16 / 9, sizes[i], error))
            << error;
        ASSERT_TRUE(look.Render(kSecond, error)) << error;
        int first = 0, last = 0;
        TextRows(*look.Picture(), first, last);
        heights[i] = last - first;
    }
    // The second picture is four times as high; asking for more than three leaves room for
    // rounding in the drawn letters.
    EXPECT_GT(heights[1], heights[0] * 3);
}

TEST_F(SubtitleLookTest, AMissingFileOrNoPictureIsRefused) {
    TSubtitleLook look;
    std::string error;
    EXPECT_FALSE(look.Open("subtitles=filename=" + dir.file("none.srt"), 640, 360, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(look.IsOpen());
    // Emptied so that the next check sees the message of the second refusal, not the first.
    error.clear();
    const std::string srt =
        test::MakeTextFile(dir.file("a.srt"), "1\n00:00:00,000 --> 00:00:05,000\nx\n");
    EXPECT_FALSE(look.Open("subtitles=filename=" + srt, 0, 360, error));
    EXPECT_FALSE(error.empty());
    // Neither Open succeeded, so there is nothing to draw from and Render has to refuse.
    EXPECT_FALSE(look.Render(0, error));
}

}  // namespace
}  // namespace zv
