/*
 * Pins down how comma text is split into items and how the resulting list is searched. A table of
 * texts and expected items covers the splitting: separators, empty items, quotes and non-ASCII
 * text. The remaining tests build lists from comma text and check look-up without letter case,
 * access outside the range, and the difference between an empty list and none.
 */
#include "profiles/comma_text.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zv {
namespace {

struct SplitCase {
    const char* text;
    std::vector<std::string> items;
};

// The brackets make leading and trailing blanks, and an empty text, visible in a failure.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << "[" << c.text << "]"; }

class SplitCommaTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommaTextTest, GivesTheItems) {
    EXPECT_EQ(SplitCommaText(GetParam().text), GetParam().items)
        << "text: [" << GetParam().text << "]";
}

// No name generator is given, so the cases are numbered by position and a new one in the middle
// renumbers those behind it. Inside quotes a doubled quote stands for one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommaTextTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"   ", {}}, SplitCase{"a", {"a"}},
                      SplitCase{"320x240,640x480", {"320x240", "640x480"}},
                      SplitCase{"a,,b", {"a", "", "b"}},  // two commas: an empty middle item
                      SplitCase{"a b", {"a", "b"}},       // a blank separates too
                      SplitCase{"a,", {"a", ""}},         // a final comma adds an empty item
                      SplitCase{",", {"", ""}},
                      SplitCase{"a, ", {"a"}},  // ... but only as the very last character
                      SplitCase{"  a ,  b  ", {"a", "b"}},
                      SplitCase{"\ta,\r\nb", {"a", "b"}},  // control characters count as blanks
                      SplitCase{"\"1280x720 (720p)\",1920x1080", {"1280x720 (720p)", "1920x1080"}},
                      SplitCase{"\"a,b\",c", {"a,b", "c"}},
                      SplitCase{"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
                      SplitCase{"\"\",x", {"", "x"}},
                      SplitCase{"\"ab\"cd",
                                {"ab", "cd"}},        // text after the closing quote is a new item
                      SplitCase{"\"open", {"open"}},  // an unclosed quote runs to the end
                      SplitCase{"保持原样,320x240,立体声", {"保持原样", "320x240", "立体声"}},
                      SplitCase{"\"5.1 声道\",单声道", {"5.1 声道", "单声道"}}));

TEST(StringListTest, LookUpIgnoresCaseOfLettersOnly) {
    TStringList l = TStringList::FromCommaText("mp4,MKV,立体声,Avi");
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.IndexOf("MP4"), 0);
    EXPECT_EQ(l.IndexOf("mkv"), 1);
    EXPECT_EQ(l.IndexOf("立体声"), 2);
    EXPECT_EQ(l.IndexOf("aVI"), 3);
    // Whole entries are compared, so the beginning of "mp4" is no match.
    EXPECT_EQ(l.IndexOf("mp"), -1);
    EXPECT_EQ(l.IndexOf(""), -1);
}

TEST(StringListTest, FirstOfEqualEntriesWins) {
    TStringList l = TStringList::FromCommaText("x,Y,y,X");
    // Y at 1 is found although y at 2 has the exact case: position decides, not the better match.
    EXPECT_EQ(l.IndexOf("y"), 1);
    EXPECT_EQ(l.IndexOf("x"), 0);
}

TEST(StringListTest, AtOutsideTheListIsEmpty) {
    TStringList l = TStringList::FromCommaText("a,b");
    EXPECT_EQ(l.At(1), "b");
    // A bad index gives an empty text and does not raise, so the result looks the same as that of
    // an empty entry.
    EXPECT_EQ(l.At(2), "");
    EXPECT_EQ(l.At(-1), "");
}

TEST(StringListTest, EmptyTextGivesAnEmptyListNotAnAbsentOne) {
    TOptList absent;
    TOptList empty = TStringList::FromCommaText("");
    EXPECT_FALSE(absent.has_value());
    // Has to stop the test on failure, since the next line reads through the optional.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->Empty());
}

TEST(SameTextIgnoreCaseTest, ComparesAsciiLettersWithoutCase) {
    EXPECT_TRUE(SameTextIgnoreCase("Libx264", "LIBX264"));
    EXPECT_FALSE(SameTextIgnoreCase("libx264", "libx265"));
    EXPECT_FALSE(SameTextIgnoreCase("ab", "abc"));
    EXPECT_TRUE(SameTextIgnoreCase("", ""));
}

}  // namespace
}  // namespace zv
