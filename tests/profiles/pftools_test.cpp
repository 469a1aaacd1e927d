/*
 * Exercises the helpers of TPFTools: time and size texts, cutting text between markers, random
 * letters, the folder dialog and the search for media files. The text helpers are driven by
 * tables, where a case struct feeds a parameterized suite and a PrintTo overload names the failing
 * case. The dialog test puts a recording fake behind the real call, so no window opens. The search
 * tests work on real files in a temporary tree that is filled again before each test, so links and
 * pipes added by one test do not reach the next.
 */
#include "profiles/pftools.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_tree.h"
#include <sys/stat.h>

namespace zv {
namespace {

// One row of the table: a duration in microseconds and the exact text expected for it.
struct TimeCase {
    int64_t us;
    const char* text;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TimeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.us << " us"; }

class TimeTextTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeTextTest, FormatsHoursMinutesSecondsAndMilliseconds) {
    EXPECT_EQ(TPFTools::TimeText(GetParam().us), GetParam().text);
}

// Milliseconds are cut, not rounded: 1500 us gives .001, and 59999999 us stays at 59.999 instead
// of turning into a full minute. 3723456789 us is 3600 + 120 + 3 seconds and 456789 us, hence
// 01:02:03.456. From 100 hours on the hour field grows to three digits.
INSTANTIATE_TEST_SUITE_P(Cases, TimeTextTest,
                         ::testing::Values(TimeCase{0, "00:00:00.000"},
                                           TimeCase{999, "00:00:00.000"},
                                           TimeCase{1500, "00:00:00.001"},
                                           TimeCase{59999999, "00:00:59.999"},
                                           TimeCase{3723456789, "01:02:03.456"},
                                           TimeCase{360000000000, "100:00:00.000"}));

// 5025 seconds are 3600 + 23 * 60 + 45. Cutting at eight characters drops the milliseconds, which
// works as long as the hours have two digits.
TEST(TimeTextTest, FirstEightCharactersAreHoursMinutesSeconds) {
    EXPECT_EQ(TPFTools::TimeText(5025000000).substr(0, 8), "01:23:45");
}

struct SizeCase {
    int64_t bytes;
    const char* text;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.bytes << " bytes"; }

class SizeTextTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTest, UsesTheLargestUnitThatFits) {
    EXPECT_EQ(TPFTools::SizeText(GetParam().bytes), GetParam().text) << GetParam().bytes;
}

// Each shift by 10 multiplies by 1024, so MB is 1048576. TB is 2^40 and needs the 64-bit type.
constexpr int64_t KB = 1024, MB = KB << 10, GB = MB << 10, TB = GB << 10;

// The unit follows from the byte count before rounding: MB - 1 is still in kilobytes, and its
// 1023.999 rounds to 1024.00 at two decimals. Plain bytes carry no decimals.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeTextTest,
    ::testing::Values(SizeCase{0, "0B"}, SizeCase{512, "512B"}, SizeCase{1023, "1023B"},
                      SizeCase{KB, "1.00KB"}, SizeCase{1536, "1.50KB"},
                      SizeCase{MB - 1, "1024.00KB"}, SizeCase{MB, "1.00MB"},
                      SizeCase{5 * MB / 2, "2.50MB"}, SizeCase{GB, "1.00GB"},
                      SizeCase{TB, "1024.00GB"},  // exactly 2^40 is still gigabytes
                      SizeCase{TB + 1, "1.00TB"}, SizeCase{3 * TB, "3.00TB"}));

// An empty result stands both for a marker that is missing or out of order and for two markers
// with nothing between them.
struct BetweenCase {
    const char* text;
    const char* start;
    const char* end;
    const char* result;
};

void PrintTo(const BetweenCase& c, std::ostream* os) {
    *os << "[" << c.start << "] in [" << c.text << "]";
}

class TextBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetweenTest, CutsBetweenTheMarkers) {
    const BetweenCase& c = GetParam();
    EXPECT_EQ(TPFTools::TextBetween(c.text, c.start, c.end), c.result);
}

// The first start marker wins, and the cut ends at the first end marker after it. Blanks are kept,
// so the text after "Format Name:" begins with a space. In "B]x[A" a search for the end that began
// at the front of the text would find a bracket lying before the start.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenTest,
    ::testing::Values(BetweenCase{"Format Name: mov,mp4\r\nFile Size: 12.00MB\r\n",
                                  "Format Name:", "\r\n", " mov,mp4"},
                      BetweenCase{"File Size: 1\r\nFile Size: 2\r\n", "File Size:", "\r\n", " 1"},
                      BetweenCase{"Format Name: avi", "Format Name:", "\r\n", ""},  // no end marker
                      BetweenCase{"B]x[A", "[A", "]", ""},  // the end marker only before the start
                      BetweenCase{"nothing here", "Format Name:", "\r\n", ""},  // no start marker
                      BetweenCase{"a[]b", "[", "]", ""},
                      BetweenCase{": Video: h264, yuv420p, 640x480\r\n", ": Video: ", "\r\n",
                                  "h264, yuv420p, 640x480"}));

TEST(RandomLettersTest, HaveTheirLengthAndUseOnlyTheFirst51Letters) {
    const std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxy";
    std::set<char> seen;
    // 2000 rounds of 16 + 4 letters make up the draws that the coverage check below counts on.
    for (int i = 0; i < 2000; ++i) {
        std::string s16 = TPFTools::RandomLetters16();
        std::string s4 = TPFTools::RandomLetters4();
        ASSERT_EQ(s16.size(), 16u);
        ASSERT_EQ(s4.size(), 4u);
        for (char c : s16 + s4) {
            ASSERT_NE(allowed.find(c), std::string::npos) << "letter " << c;
            seen.insert(c);
        }
    }
    // 40000 draws: every one of the 51 letters shows up (missing one has odds below 1e-300).
    EXPECT_EQ(seen.size(), 51u);
    EXPECT_EQ(seen.count('z'), 0u);
    // If letters are drawn evenly, two texts of 16 agree by chance once in 51^16 calls, so equal
    // texts would point to a generator that restarts from the same state.
    EXPECT_NE(TPFTools::RandomLetters16(), TPFTools::RandomLetters16());
}

// Plays the folder dialog: it records what it was asked and gives a scripted answer, where an
// empty answer means that the user cancelled.
class FakeBrowser : public IFolderBrowser {
  public:
    bool BrowseFolder(void* owner, const std::string& title, const std::string& start,
                      std::string& chosen) override {
        lastOwner = owner;
        lastTitle = title;
        lastStart = start;
        // A cancelled dialog still writes to chosen, so the test passes only if the calling side
        // clears that leftover.
        chosen = answer.empty() ? "half-typed" : answer;
        return !answer.empty();
    }
    std::string answer;
    void* lastOwner = nullptr;
    std::string lastTitle, lastStart;
};

TEST(BrowseFolderTest, AsksTheInstalledBrowser) {
    // Starts out filled, so that the check for an empty text proves the failed call cleared it.
    std::string chosen = "old";
    TPFTools none;
    EXPECT_FALSE(none.BrowseFolder(nullptr, "选择文件夹", "/tmp", chosen));
    EXPECT_EQ(chosen, "");

    FakeBrowser browser;
    // tools gets the address of a local object, which is declared first and therefore outlives it.
    TPFTools tools(&browser);
    // Only the address counts: the owner pointer has to reach the browser unchanged.
    int owner = 0;
    browser.answer = "/home/用户/视频";
    EXPECT_TRUE(tools.BrowseFolder(&owner, "选择输出文件夹", "/home", chosen));
    EXPECT_EQ(chosen, "/home/用户/视频");
    EXPECT_EQ(browser.lastOwner, &owner);
    EXPECT_EQ(browser.lastTitle, "选择输出文件夹");
    EXPECT_EQ(browser.lastStart, "/home");

    browser.answer.clear();  // cancelled: no path, whatever the dialog left behind
    EXPECT_FALSE(tools.BrowseFolder(&owner, "t", "/", chosen));
    EXPECT_EQ(chosen, "");
}

class FindMediaFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The names cover upper, lower and mixed case, no extension, a bare final dot, nested and
        // non-ASCII folders, and an accepted extension that is not the last one (x.avi.bak).
        for (const char* f : {"a.mp4", "notes.txt", "noext", "dot.", "sub/b.AVI", "sub/deeper/c.mp",
                              "sub/deeper/d.Mp4", "其他/影片.mkv", "sub/x.avi.bak"}) {
            tree_.Write(f, "x");
        }
        tree_.MakeDir("empty");
    }
    std::string Root() const { return tree_.Root().string(); }
    test::TempTree tree_;
};

// The filter is one run of text, and a file is taken when its extension occurs anywhere in it,
// regardless of case. That is why c.mp is found: ".mp" is the beginning of ".MP4".
TEST_F(FindMediaFilesTest, SearchesNestedFoldersBySubstringOfTheUpperCasedExtension) {
    std::vector<std::string> found = TPFTools::FindMediaFiles(Root(), ".MP4.avi.mkv");
    std::vector<std::string> sorted = found;
    // Folders are listed in no fixed order, so a sorted copy is compared while found keeps its
    // order for the grouping check.
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> want = {Root() + "/a.mp4", Root() + "/sub/b.AVI",
                                     Root() + "/sub/deeper/c.mp", Root() + "/sub/deeper/d.Mp4",
                                     Root() + "/其他/影片.mkv"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want);

    // A sub-folder's results sit together where the folder was met.
    auto first = std::find_if(found.begin(), found.end(), [&](const std::string& s) {
        return s.rfind(Root() + "/sub/", 0) == 0;
    });
    // Three of the results lie below sub, so the three from first on must all carry that prefix.
    // The assertion comes before the step forward because the end iterator must not be advanced.
    ASSERT_NE(first, found.end());
    EXPECT_TRUE(std::all_of(
        first, first + 3, [&](const std::string& s) { return s.rfind(Root() + "/sub/", 0) == 0; }));
}

// The results must show neither the outer blanks nor a doubled slash, so both spellings of the
// folder give equal paths.
TEST_F(FindMediaFilesTest, TrimsTheFolderAndAcceptsATrailingSlash) {
    auto a = TPFTools::FindMediaFiles("  " + Root() + "/sub/  ", ".AVI");
    EXPECT_EQ(a, std::vector<std::string>{Root() + "/sub/b.AVI"});
    auto b = TPFTools::FindMediaFiles(Root() + "/sub", ".avi");
    EXPECT_EQ(b, a);
}

TEST_F(FindMediaFilesTest, FilesWithoutExtensionAndMissingFoldersGiveNothing) {
    EXPECT_TRUE(TPFTools::FindMediaFiles(Root() + "/nowhere", ".MP4").empty());
    EXPECT_TRUE(TPFTools::FindMediaFiles("", ".MP4").empty());
    EXPECT_TRUE(TPFTools::FindMediaFiles(Root() + "/empty", ".MP4").empty());
    // "noext" and "dot." have no extension, so even a filter of dots takes neither.
    EXPECT_TRUE(TPFTools::FindMediaFiles(Root(), "...").empty());
}

TEST_F(FindMediaFilesTest, PipesAndDanglingLinksAreLeftOut) {
    const auto root = tree_.Root();
    ASSERT_EQ(mkfifo((root / "pipe.mp4").c_str(), 0600), 0);
    // The target gone.mp4 is never created; making a symbolic link does not require that it
    // exists.
    std::filesystem::create_symlink(root / "gone.mp4", root / "dangling.mp4");
    std::filesystem::create_symlink(root / "a.mp4", root / "link.mp4");
    const auto found = TPFTools::FindMediaFiles(Root(), ".MP4");
    const std::set<std::string> names(found.begin(), found.end());
    EXPECT_EQ(names.count(Root() + "/pipe.mp4"), 0u);
    EXPECT_EQ(names.count(Root() + "/dangling.mp4"), 0u);
    EXPECT_EQ(names.count(Root() + "/link.mp4"), 1u);  // a link to a file is that file
    EXPECT_EQ(names.count(Root() + "/a.mp4"), 1u);
}

// sub/loop leads back to the root, so following it blindly would go on through sub/loop/sub/loop.
// Comparing vectors rather than sets makes a file that is found twice fail the test.
TEST_F(FindMediaFilesTest, ALinkBackToAnOuterFolderIsSearchedOnce) {
    std::filesystem::create_directory_symlink(tree_.Root(), tree_.Root() / "sub" / "loop");
    auto found = TPFTools::FindMediaFiles(Root(), ".MP4");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{Root() + "/a.mp4", Root() + "/sub/deeper/c.mp",
                                               Root() + "/sub/deeper/d.Mp4"}));
}

}  // namespace
}  // namespace zv
