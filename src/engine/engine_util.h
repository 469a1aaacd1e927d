// Small helpers shared by the engine's files.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "runtime/component.h"

namespace zv {

bool EngineLibsLoaded();
// Level is a TLogLevel.
void EngineLog(TObject* sender, int level, const std::string& msg);

inline std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* fmt, ...) {
    // Sized to the text: messages carry file names of any length.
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

std::string Trim(const std::string& s);
std::string LowerCase(const std::string& s);
// The name=value lines of an option text, in order: CR, LF, CRLF and the
// marker "<CRLF>" end a line; names are lower-cased, a line without "=" has
// an empty value.
std::vector<std::pair<std::string, std::string>> SplitOptionText(const std::string& text);
bool SameText(const std::string& a, const std::string& b);
// Whole-text conversions in the manner of the class library: leading and
// trailing blanks allowed, "$" or "0x" for hexadecimal; anything else raises
// ConvertException.
int StrToInt(const std::string& s);
int64_t StrToInt64(const std::string& s);
double StrToFloat(const std::string& s);
// Like strtol with base 0 from *p; *p moves past the digits.
long ReadLong(const char*& p);

}  // namespace zv
