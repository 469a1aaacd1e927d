// Text helpers shared by every part of the core.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace zv {

// Microseconds, the unit of every engine time (AV_TIME_BASE).
inline constexpr AVRational kMicro{1, 1000000};

// The library's words for an error code.
std::string ErrStr(int code);

// Without the control characters and blanks (every byte up to ' ') at both ends.
std::string Trim(const std::string& s);

// The name=value lines of an option text, in order: CR, LF, CRLF and the
// marker "<CRLF>" end a line; the text is trimmed first, names are
// lower-cased, a line without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> SplitOptionText(const std::string& text);

// Whether s is well-formed UTF-8: no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool IsValidUtf8(std::string_view s);

// ASCII letters only: option and format names.
std::string LowerCase(const std::string& s);
bool SameText(const std::string& a, const std::string& b);

// printf into a string sized to the text: messages carry file names of any length.
inline std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) vsnprintf(s.data(), s.size() + 1, fmt, again);
    va_end(again);
    return s;
}

}  // namespace zv
