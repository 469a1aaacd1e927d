/*
 * Turns option text into numbers for the engine. The integer conversions share one parser and
 * differ only in the range they pass to it; like the floating-point one, they throw
 * ConvertException quoting the text as it was given. The last helper throws nothing and moves the
 * caller's pointer instead, so that several numbers in one text can be read piece by piece.
 */
#include "engine/engine_util.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/task.h"
#include <strings.h>

namespace zv {

namespace {

// The sign stands before the prefix, so "-$1F" gives -31; a prefix with no digits after it fails.
// *out is written only on success.
bool ParseInteger(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
    std::string s = Trim(text);
    if (s.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (s[i] == '+' || s[i] == '-') {
        neg = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return false;
    unsigned long long v = 0;
    for (; i < s.size(); ++i) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * base + d;
        if (v > static_cast<unsigned long long>(INT64_MAX) + 1) return false;
    }
    long double signedV = neg ? -static_cast<long double>(v) : static_cast<long double>(v);
    if (signedV < lo || signedV > hi) return false;
    *out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

}  // namespace

int StrToInt(const std::string& s) {
    int64_t v;
    if (!ParseInteger(s, INT_MIN, INT_MAX, &v))
        throw ConvertException("'" + s + "' is not a valid integer value");
    return static_cast<int>(v);
}

int64_t StrToInt64(const std::string& s) {
    int64_t v;
    if (!ParseInteger(s, INT64_MIN, INT64_MAX, &v))
        throw ConvertException("'" + s + "' is not a valid integer value");
    return v;
}

double StrToFloat(const std::string& s) {
    std::string t = Trim(s);
    if (!t.empty()) {
        // Only plain decimal forms; strtod would also take hex and "inf".
        bool ok = true;
        for (char c : t) {
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
                  c == 'e' || c == 'E')) {
                ok = false;
                break;
            }
        }
        if (ok) {
            char* end = nullptr;
            // strtod leaves errno alone when it succeeds, so an ERANGE from an earlier call would
            // make a good number fail.
            errno = 0;
            double v = std::strtod(t.c_str(), &end);
            if (end && *end == 0 && errno != ERANGE) return v;
        }
    }
    throw ConvertException("'" + s + "' is not a valid floating point value");
}

// Base 0 reads "0x10" as 16 and "010" as 8. Where no number stands, the result is 0 and p stays
// where it was.
long ReadLong(const char*& p) {
    char* end = nullptr;
    long v = std::strtol(p, &end, 0);
    p = end;
    return v;
}

}  // namespace zv
