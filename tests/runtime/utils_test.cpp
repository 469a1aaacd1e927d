/*
 * Pins down the exact results of the small utilities for sizes, times, error texts, string
 * splitting, paths, environment, dates, metadata and whole-file reading. Most tests walk a table
 * of inputs and expected texts chosen at the borders where the result changes form. Some change
 * state of the whole process, namely the working directory or environment variables, and later
 * restore or remove it. Tests that call into the FFmpeg libraries use a fixture that loads them
 * first.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "runtime/media_utils.h"
#include "support/media.h"
#include <unistd.h>

namespace zv {
namespace {

// A larger unit starts only above its limit, not at it: 1024 stays in bytes while 1025 / 1024 =
// 1.0009 becomes "1.00 KB". In the same way 1048576 still reads as "1024.00 KB".
TEST(SizeText, Boundaries) {
    const struct {
        int64_t bytes;
        const char* text;
    } table[] = {
        {0, "0 Byte"},           {1, "1 Byte"},
        {1024, "1024 Byte"},     {1025, "1.00 KB"},
        {1536, "1.50 KB"},       {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},    {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"}, {5368709120, "5.00 GB"},
    };
    for (const auto& row : table) EXPECT_EQ(SizeToText(row.bytes), row.text) << row.bytes;
}

// Microseconds are cut, not rounded, to milliseconds: 999 gives .000 and 59999999 stays below the
// full minute. 3723004000 is 3723.004 s, or 1 h, 2 min and 3.004 s. Hours may grow past two
// digits, as 360000 s = 100 h shows.
TEST(TimeText, Forms) {
    const struct {
        int64_t us;
        const char* text;
    } table[] = {
        {3723004000, "01:02:03.004"},    {AV_NOPTS_VALUE, "N/A"}, {0, "00:00:00.000"},
        {999, "00:00:00.000"},           {1000, "00:00:00.001"},  {59999999, "00:00:59.999"},
        {360000000000, "100:00:00.000"},
    };
    for (const auto& row : table) EXPECT_EQ(TimeToText(row.us), row.text) << row.us;
}

// Codes in the helper's fixed table get its own words, which differ in places from the system's;
// the rest, 0 included, fall back to the number. AVERROR negates the system code, so EINVAL, 22,
// prints as -22.
TEST(ErrorTexts, CodesOfThisGeneration) {
    const struct {
        int code;
        const char* text;
    } table[] = {
        {AVERROR_EOF, "End of file"},
        {AVERROR(ENOENT), "No such file or directory"},
        {AVERROR(ENOMEM), "Not enough memory"},
        {AVERROR(EIO), "I/O error"},
        {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
        {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
        {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
        {AVERROR(EILSEQ), "Unknown format"},
        {AVERROR(EDOM), "Number syntax expected in filename"},
        {AVERROR(EPERM), "Error number -1 occurred"},
        {AVERROR(EINVAL), "Error number -22 occurred"},
        {AVERROR_DECODER_NOT_FOUND, "Error number -1128613112 occurred"},
        {0, "Error number 0 occurred"},
    };
    for (const auto& row : table) EXPECT_EQ(ErrorCodeText(row.code), row.text) << row.code;
    EXPECT_EQ(ErrorText("Cannot open a.mp4", AVERROR(ENOENT)),
              "Cannot open a.mp4: No such file or directory");
    // File-system errors outside the fixed table carry the system's words.
    const struct {
        int code;
        const char* text;
    } words[] = {
        {AVERROR(EACCES), "f: Error number -13 occurred (Permission denied)"},
        {AVERROR(ENOSPC), "f: Error number -28 occurred (No space left on device)"},
        {AVERROR(EROFS), "f: Error number -30 occurred (Read-only file system)"},
        {AVERROR(ENOTDIR), "f: Error number -20 occurred (Not a directory)"},
    };
    // The fallback number stays in the text and the system's words follow in parentheses, so the
    // message can be searched by either.
    for (const auto& row : words) EXPECT_EQ(ErrorText("f", row.code), row.text);
}

TEST(MediaTypes, Names) {
    const char* names[] = {"Unknown",  "Video",      "Audio",  "Data",
                           "Subtitle", "Attachment", "Unknown"};
    // The index is shifted by one so that -1 reads names[0]; -1 and 5 lie just outside the known
    // types on either side.
    for (int t = -1; t <= 5; ++t) EXPECT_EQ(MediaTypeName(t), names[t + 1]) << t;
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_SUBTITLE), "Subtitle");
}

// The source is passed by reference. When consuming, the part and the separator after it are
// removed; otherwise the source stays as it was. If no separator is found, the part is the whole
// text and a consuming call leaves the source empty, which ends a loop.
TEST(Split, Cases) {
    const struct {
        const char* src;
        const char* sep;
        bool consume;
        const char* part;
        const char* rest;
    } table[] = {
        {"a,b,c", ",", true, "a", "b,c"},
        {"a,b,c", ",", false, "a", "a,b,c"},
        {"abc", ",", true, "abc", ""},
        {"abc", ",", false, "abc", "abc"},
        {",b", ",", true, "", "b"},
        {"a,", ",", true, "a", ""},
        {"key::value::x", "::", true, "key", "value::x"},
        {"", ",", true, "", ""},
        // An empty separator never occurs: a consuming loop still ends.
        {"abc", "", true, "abc", ""},
        {"abc", "", false, "abc", "abc"},
    };
    for (const auto& row : table) {
        // Each row works on its own copy, since the call may shorten it.
        std::string src = row.src;
        EXPECT_EQ(SplitAt(src, row.sep, row.consume), row.part) << row.src;
        EXPECT_EQ(src, row.rest) << row.src;
    }
}

// The folder part keeps its final slash, so folder and name joined give the path again: "/a/b/" +
// "c.mp4". A bare name has an empty folder, and a path ending in a slash has an empty name.
TEST(Paths, SplittingAndSlashes) {
    EXPECT_EQ(IncludeTrailingSlash("/a/b"), "/a/b/");
    EXPECT_EQ(IncludeTrailingSlash("/a/b/"), "/a/b/");
    EXPECT_EQ(IncludeTrailingSlash("视频"), "视频/");
    EXPECT_EQ(ExtractFileDir("/a/b/c.mp4"), "/a/b/");
    EXPECT_EQ(ExtractFileName("/a/b/c.mp4"), "c.mp4");
    EXPECT_EQ(ExtractFileDir("c.mp4"), "");
    EXPECT_EQ(ExtractFileName("c.mp4"), "c.mp4");
    EXPECT_EQ(ExtractFileDir("/a/"), "/a/");
    EXPECT_EQ(ExtractFileName("/a/"), "");
    EXPECT_EQ(ExtractFileName("/视频/[1] 文件.mp4"), "[1] 文件.mp4");
}

TEST(Paths, FilesFoldersAndSizes) {
    test::TempDir dir;
    const std::string file = test::MakeTextFile(dir.file("数据 [1].txt"), "hello");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.file("missing")));
    EXPECT_FALSE(FileExists(""));
    EXPECT_EQ(GetFileSize(file), 5);
    // A folder or a missing path gives -1, which keeps it apart from an empty file of size 0.
    EXPECT_EQ(GetFileSize(dir.path()), -1);
    EXPECT_EQ(GetFileSize(dir.file("missing")), -1);

    // The working directory is shared by the whole process, so it is saved here and restored
    // before the test ends.
    const std::string before = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(dir.path()));
    // The temporary folder may be reached through a symbolic link while the system reports the
    // resolved path, so the expected side is resolved as well.
    EXPECT_EQ(std::filesystem::path(GetCurrentDir()), std::filesystem::canonical(dir.path()));
    // Neither "x" nor "y.txt" exists here, so the ".." has to be resolved on the text alone.
    EXPECT_EQ(ExpandFileName("x/../y.txt"), GetCurrentDir() + "/y.txt");
    EXPECT_FALSE(SetCurrentDir(dir.file("missing")));
    ASSERT_TRUE(SetCurrentDir(before));
    EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
    EXPECT_EQ(ExpandFileName(""), "");
}

TEST(Paths, EnvironmentVariables) {
    ::setenv("ZV_TEST_VALUE", "值 with spaces", 1);
    EXPECT_EQ(GetEnvVar("ZV_TEST_VALUE"), "值 with spaces");
    // 5000 characters would show a value cut by a fixed-size buffer.
    std::string longValue(5000, 'x');
    ::setenv("ZV_TEST_VALUE", longValue.c_str(), 1);
    EXPECT_EQ(GetEnvVar("ZV_TEST_VALUE"), longValue);
    ::unsetenv("ZV_TEST_VALUE");
    EXPECT_EQ(GetEnvVar("ZV_TEST_VALUE"), "");
}

// The result counts days: with UTC and 0 seconds it is 25569.0, and 2.5 days later 25571.5. The
// zone strings use the POSIX sign, in which "CST-8" lies east of UTC, so 8/24 of a day is added.
TEST(DateTime, StandardTimeOffsetWithoutDaylightSaving) {
    const struct {
        const char* tz;
        int64_t seconds;
        double expected;
    } table[] = {
        {"UTC0", 0, 25569.0},
        {"UTC0", 86400 * 2 + 43200, 25571.5},
        {"CST-8", 0, 25569.0 + 8.0 / 24},
        // New York in July keeps its standard offset of -5 hours, not -4.
        {"EST5EDT,M3.2.0,M11.1.0", 1720000000, 1720000000 / 86400.0 + 25569.0 - 5.0 / 24},
    };
    const char* old = std::getenv("TZ");
    // Copied at once, because setting TZ below may change or free the text that getenv points to.
    const std::string saved = old ? old : "";
    for (const auto& row : table) {
        ::setenv("TZ", row.tz, 1);
        // The tolerance is in days and comes to roughly a tenth of a millisecond.
        EXPECT_NEAR(UnixToDateTime(row.seconds), row.expected, 1e-9) << row.tz;
    }
    // A variable that was not set is removed again, since an empty TZ is a different setting from
    // none.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
}

class WithLibraries : public ::testing::Test {
  protected:
    void SetUp() override { test::LoadLibraries(); }
};

// The fallback is returned for a missing key and for a null dictionary, and it is an empty string
// when the caller names none.
TEST_F(WithLibraries, MetadataValue) {
    AVDictionary* dict = nullptr;
    ff::av_dict_set(&dict, "title", "标题 one", 0);
    ff::av_dict_set(&dict, "artist", "someone", 0);
    EXPECT_EQ(MetadataValue(dict, "title"), "标题 one");
    EXPECT_EQ(MetadataValue(dict, "artist", "x"), "someone");
    EXPECT_EQ(MetadataValue(dict, "album", "none"), "none");
    EXPECT_EQ(MetadataValue(dict, "album"), "");
    EXPECT_EQ(MetadataValue(nullptr, "title", "def"), "def");
    ff::av_dict_free(&dict);
}

TEST_F(WithLibraries, ReadWholeFile) {
    test::TempDir dir;
    const std::string file = test::MakeTextFile(dir.file("二遍 stats.log"), "line one\nline two");
    uint8_t* buf = nullptr;
    int64_t size = 0;
    ASSERT_EQ(ReadWholeFile(file, &buf, &size), 0);
    ASSERT_NE(buf, nullptr);
    // The size counts the added zero byte: 17 characters of text plus one. The caller can
    // therefore treat the buffer as a C string.
    EXPECT_EQ(size, 18);
    EXPECT_EQ(buf[17], 0);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "line one\nline two");
    // The buffer belongs to the caller and is released with the libraries' own free function.
    ff::av_free(buf);

    const std::string empty = test::MakeTextFile(dir.file("empty"), "");
    ASSERT_EQ(ReadWholeFile(empty, &buf, &size), 0);
    // An empty file still yields a buffer with just the terminator, so success never comes with a
    // null pointer here.
    EXPECT_EQ(size, 1);
    EXPECT_EQ(buf[0], 0);
    ff::av_free(buf);

    EXPECT_EQ(ReadWholeFile(dir.file("missing"), &buf, &size), -1);
    // The pointer still held the buffer freed above, so this shows that a failed read clears it.
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(ReadWholeFile(dir.path(), &buf, &size), -1);
    EXPECT_EQ(buf, nullptr);
}

}  // namespace
}  // namespace zv
