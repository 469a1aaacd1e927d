// Subtitle texts: their encodings recognised and turned into UTF-8, what is
// no text refused, their kind and script size read; and the subtitles
// filter's text escaped so that any file name stays one value.
#include "runtime/subtitle_text.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "runtime/subtitle_filter.h"
#include <iconv.h>

namespace zv {
namespace {

// Converts UTF-8 test text to the encoding named by to. The byte-order forms "UTF-16LE" and
// "UTF-16BE" write no mark, so the cases that need one put it in front themselves.
std::string Encoded(const std::string& utf8, const char* to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    // Four output bytes for each input byte, and some to spare, is room enough for the encodings
    // used here. iconv counts oLeft down, and the unused tail is cut off afterwards.
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t oLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &oLeft);
    iconv_close(cd);
    out.resize(out.size() - oLeft);
    return out;
}

const std::string kSimplified =
    "1\n00:00:01,000 --> 00:00:02,000\n我们现在就出发，你说这个时候还来得及吗？\n";
const std::string kTraditional =
    "1\n00:00:01,000 --> 00:00:02,000\n我們現在就出發，你說這個時候還來得及嗎？\n";

TEST(SubtitleText, EachEncodingIsRecognisedAndReadAsUtf8) {
    // encoding is the name reported, which can be wider than the one the bytes were made with: GBK
    // text is reported as GB18030, its superset, and Big5 text as BIG5-HKSCS.
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
        const char* encoding;
    };
    const Case cases[] = {
        {"UTF-8", kSimplified, kSimplified, "UTF-8"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + kSimplified, kSimplified, "UTF-8"},
        {"UTF-16LE with a mark", "\xFF\xFE" + Encoded(kSimplified, "UTF-16LE"), kSimplified,
         "UTF-16LE"},
        {"UTF-16BE with a mark", "\xFE\xFF" + Encoded(kSimplified, "UTF-16BE"), kSimplified,
         "UTF-16BE"},
        {"UTF-16LE without", Encoded(kSimplified, "UTF-16LE"), kSimplified, "UTF-16LE"},
        {"GBK", Encoded(kSimplified, "GBK"), kSimplified, "GB18030"},
        {"GB18030", Encoded(kSimplified, "GB18030"), kSimplified, "GB18030"},
        {"Big5", Encoded(kTraditional, "BIG5"), kTraditional, "BIG5-HKSCS"},
        {"plain ASCII", "1\n00:00:01,000 --> 00:00:02,000\nhello\n",
         "1\n00:00:01,000 --> 00:00:02,000\nhello\n", "UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string utf8, encoding, error;
        ASSERT_TRUE(SubtitleTextToUtf8(c.bytes, utf8, encoding, error)) << error;
        EXPECT_EQ(encoding, c.encoding);
        // For the cases with a mark this also shows that the mark is dropped from the text.
        EXPECT_EQ(utf8, c.text);
    }
}

TEST(SubtitleText, WhatIsNoTextOrOfNoKnownEncodingIsRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // The length 14 given for the control bytes takes in the literal's closing zero after its 13
    // characters, so that input holds a NUL as well.
    const Case cases[] = {
        {"Latin-1", "1\n00:00:01,000 --> 00:00:02,000\ncaf\xE9 cr\xE8me\n",
         "unknown text encoding"},
        {"control bytes", std::string("1\n\x01\x02\x03\x04 --> x\n", 14), "control characters"},
        {"lone bytes past 0x80", "\xFF\xFF\xFF\xFF\x80\x80", "unknown text encoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The output starts with a known value to show that a refusal leaves it untouched.
        std::string utf8 = "kept", encoding, error;
        EXPECT_FALSE(SubtitleTextToUtf8(c.bytes, utf8, encoding, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(utf8, "kept");
    }
}

TEST(SubtitleText, KindAndScriptHeight) {
    EXPECT_EQ(SubtitleTextKind(kSimplified), "srt");
    EXPECT_EQ(SubtitleTextKind("\n\n" + kSimplified), "srt");
    EXPECT_EQ(SubtitleTextKind("WEBVTT\n\n00:01.000 --> 00:02.000\nhi\n"), "vtt");
    EXPECT_EQ(SubtitleTextKind("[Script Info]\nPlayResY: 720\n"), "ass");
    EXPECT_EQ(SubtitleTextKind("shopping list\nmilk\n"), "");
    // A text without a script header counts as 288 units high.
    EXPECT_EQ(SubtitlePlayHeight(kSimplified), 288);
    EXPECT_EQ(SubtitlePlayHeight("[Script Info]\nPlayResX: 1920\nPlayResY: 1080\n"), 1080);
    // With only a width given the height follows from 4:3, 640 * 3 / 4 = 480. The width 1280 below
    // is the exception: it gives 1024, not 960.
    EXPECT_EQ(SubtitlePlayHeight("[Script Info]\nPlayResX: 640\n"), 480);
    EXPECT_EQ(SubtitlePlayHeight("[Script Info]\nPlayResX: 1280\n"), 1024);
}

TEST(SubtitleText, ACopyIsNamedByItsStemAndHoldsTheText) {
    const char* dir = std::getenv("TMPDIR");
    // The folder is worked out here as the copy is expected to choose it: TMPDIR counts only when
    // it is an absolute path, otherwise /tmp is used.
    const std::string folder = std::string(dir && *dir == '/' ? dir : "/tmp") + "/";
    struct Case {
        const char* stem;  // null: the default
        const char* want;
    };
    for (const Case c : {Case{nullptr, "zentrava-sub-"}, Case{"zentrava-look", "zentrava-look-"}}) {
        SCOPED_TRACE(c.want);
        // A null stem takes the call with two arguments, so the default argument itself is tested.
        const std::string path = c.stem ? WriteSubtitleCopy(kSimplified, "srt", c.stem)
                                        : WriteSubtitleCopy(kSimplified, "srt");
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.rfind(folder + c.want, 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - 4), ".srt");
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_EQ(text, kSimplified);
        // The copy stays on disk until its user deletes it.
        std::remove(path.c_str());
    }
}

TEST(SubtitlesFilter, PixelsBecomeTheScriptsUnits) {
    // The size is pixels * script height / picture height: 40 * 288 / 240 = 48 and 30 * 288 / 720
    // = 12. A size that would round to nothing is raised to 1, as with 1 * 288 / 4320, while 0
    // stays 0.
    EXPECT_EQ(ScriptFontSize(40, 288, 240), 48);
    EXPECT_EQ(ScriptFontSize(40, 1080, 1080), 40);
    EXPECT_EQ(ScriptFontSize(30, 288, 720), 12);
    EXPECT_EQ(ScriptFontSize(1, 288, 4320), 1);
    EXPECT_EQ(ScriptFontSize(0, 288, 720), 0);
}

TEST(SubtitlesFilter, EveryValueIsEscapedForBothLevels) {
    TSubtitlesFilter f;
    f.File = "/tmp/a:b',c[1];d\\e f.mkv";
    f.StreamIndex = 1;
    f.FontSize = 24;
    // The inner level protects what ends or splits an option's value: colon, quote, backslash,
    // space and equals sign.
    EXPECT_EQ(EscapeFilterValue("a:b'c\\d e=f"), "a\\:b\\'c\\\\d\\ e\\=f");
    // The outer level protects what splits a filter graph: comma, semicolon, brackets, quote and
    // backslash. It runs over the inner result, so ":" becomes "\:" and then "\\:", a quote ends
    // up behind three backslashes, and one backslash becomes four. A comma is touched by this
    // level alone and gets one.
    EXPECT_EQ(EscapeFilterText("a,b;c[d]e'f\\g"), "a\\,b\\;c\\[d\\]e\\'f\\\\g");
    // Each level's parser takes one backslash off (the graph's filter
    // drawing on such a name is in the conversion tests).
    EXPECT_EQ(SubtitlesFilterText(f),
              "subtitles=filename=/tmp/a\\\\:b\\\\\\'\\,c\\[1\\]\\;d\\\\\\\\e\\\\ f.mkv:si=1:"
              "force_style=FontSize\\\\=24");
}

}  // namespace
}  // namespace zv
