/*
 * Checks the small text helpers: trimming, lower case, comparison, option splitting, error words,
 * formatting and UTF-8 validation. All but the last run from one table of functions from string to
 * string, so a new case is one more row; helpers with other arguments or results are wrapped in
 * lambdas that pack them into text. The libraries are loaded before the table runs because the
 * rows for error words need them. The UTF-8 cases have a table of their own, of byte strings and a
 * verdict.
 */
#include "runtime/text.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "support/media.h"

namespace zv {
namespace {

// The name=value pairs of SplitOptionText as "name=value|name=value".
std::string Lines(const std::string& text) {
    std::string out;
    for (const auto& [name, value] : SplitOptionText(text)) {
        // A joined pair has at least its "=", so an empty out can only mean the first pair.
        if (!out.empty()) out += '|';
        out += name + "=" + value;
    }
    return out;
}

TEST(Text, EveryHelperFromOneTable) {
    test::LoadLibraries();  // ErrStr asks the library for its words
    using Fn = std::function<std::string(const std::string&)>;
    const Fn trim = [](const std::string& s) { return Trim(s); };
    const Fn lower = [](const std::string& s) { return LowerCase(s); };
    // Two inputs travel in one string, split at the first bar: "ab|abc" compares "ab" with "abc".
    const Fn same = [](const std::string& s) {
        const size_t bar = s.find('|');
        return std::string(SameText(s.substr(0, bar), s.substr(bar + 1)) ? "same" : "differ");
    };
    // The code arrives as decimal text, minus sign included, as std::to_string wrote it.
    const Fn errStr = [](const std::string& s) { return ErrStr(std::stoi(s)); };
    const Fn lines = Lines;
    const Fn format = [](const std::string& s) { return Format("<%s|%d>", s.c_str(), 7); };
    // fn points at the lambdas above, which therefore have to outlive the table.
    const struct {
        const char* what;
        const Fn* fn;
        std::string in;
        std::string out;
    } table[] = {
        {"blanks", &trim, "  a b \t", "a b"},
        {"line ends and form feeds", &trim, "\r\n\f\va\vb\r\n", "a\vb"},
        {"control bytes count as blanks", &trim, std::string("\x01x\x1f", 3), "x"},
        {"only blanks", &trim, " \t\r\n ", ""},
        {"empty", &trim, "", ""},
        {"UTF-8 bytes stay", &trim, " \xe4\xb8\xad ", "\xe4\xb8\xad"},
        {"lower-case ASCII only", &lower, "AbC-\xc3\x84", "abc-\xc3\x84"},
        {"letter case ignored", &same, "Acodec|ACODEC", "same"},
        {"different lengths", &same, "ab|abc", "differ"},
        {"CR LF, CR, LF", &lines, "a=1\r\nB=2\rc=3\nd=4", "a=1|b=2|c=3|d=4"},
        {"the <CRLF> marker", &lines, "vcodec=mpeg4<CRLF>b=800k", "vcodec=mpeg4|b=800k"},
        {"no '=' means no value", &lines, "an\nab=", "an=|ab="},
        {"values keep their case and '='", &lines, "Metadata=Title=X", "metadata=Title=X"},
        {"the whole text is trimmed, lines are not", &lines, "\r\n a=1 \n b=2 \r\n", "a=1 | b=2"},
        {"empty text, no line", &lines, "", ""},
        {"end of file", &errStr, std::to_string(AVERROR_EOF), "End of file"},
        {"system error words", &errStr, std::to_string(AVERROR(ENOSPC)), "No space left on device"},
        {"format of any length", &format, std::string(3000, 'x'),
         "<" + std::string(3000, 'x') + "|7>"},
    };
    for (const auto& row : table) EXPECT_EQ((*row.fn)(row.in), row.out) << row.what;
    // kMicro has to match the time base the libraries count in, or times converted with it would
    // be wrong by the ratio of the two.
    EXPECT_EQ(kMicro.num, 1);
    EXPECT_EQ(kMicro.den, AV_TIME_BASE);
}

TEST(Text, Utf8IsWellFormedOrNot) {
    // The bytes are a C string ending at the first zero, so a case with a NUL inside cannot be
    // written here.
    struct Case {
        const char* bytes;
        bool valid;
    };
    // The overlong forms carry a value that fits in fewer bytes: C0 AF would decode to 0x2F, which
    // is one byte in proper UTF-8. F4 90 80 80 would decode to 0x110000, one past the last code
    // point.
    const Case cases[] = {
        {"", true},
        {"plain.mp4", true},
        {"\xE4\xB8\xAD\xE6\x96\x87.mp4", true},  // 中文
        {"\xC3\xA9t\xC3\xA9", true},             // été
        {"\xF0\x9F\x8E\xAC", true},              // U+1F3AC
        {"\xF4\x8F\xBF\xBF", true},              // U+10FFFF, the last
        {"\xC0\xAF", false},                     // "/" overlong
        {"\xE0\x80\xAF", false},                 // "/" overlong in three
        {"\xF0\x80\x80\xAF", false},             // and in four
        {"\xED\xA0\x80", false},                 // a surrogate
        {"\xF4\x90\x80\x80", false},             // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},         // five bytes
        {"\xE4\xB8", false},                     // cut short
        {"x\xB8", false},                        // a continuation alone
        {"a\xFFz", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
    }
}

}  // namespace
}  // namespace zv
