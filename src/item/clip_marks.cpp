/*
 * Turns times in microseconds into field text and back, and holds the begin and end of a clip.
 * Each mark change stores the time, rebuilds that end's text and recomputes whether begin lies
 * before end. Show and Reset replace both ends at once.
 */
#include "item/clip_marks.h"

#include <cctype>
#include <cstdio>

#include "profiles/pftools.h"

namespace zv {

std::string TClipMarks::Text(int64_t t) { return TPFTools::TimeText(t).substr(0, 8); }

// Negative times count as zero. 3,725,250,000 µs is 3,725,250 ms, which splits into 1 h, 2 min, 5
// s and 250 ms: "01:02:05.250".
std::string TClipMarks::PreciseText(int64_t t) {
    if (t < 0) t = 0;
    int64_t ms = t / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

bool TClipMarks::ParseTime(const std::string& text, int64_t& t) {
    // Trimmed, then exactly: digits ':' two digits ':' two digits ['.' 1-3 digits].
    size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    const std::string s = text.substr(b, e - b + 1);
    size_t i = 0;
    // Stops after maxCount digits, so a surplus digit is left for the next separator or end check
    // to reject. The cap also keeps the products far from overflow.
    auto digits = [&](size_t minCount, size_t maxCount, int64_t& v) {
        size_t start = i;
        v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) &&
               i - start < maxCount)
            v = v * 10 + (s[i++] - '0');
        return i - start >= minCount;
    };
    int64_t h, m, sec, ms = 0;
    if (!digits(1, 4, h) || i >= s.size() || s[i++] != ':') return false;
    if (!digits(2, 2, m) || i >= s.size() || s[i++] != ':') return false;
    if (!digits(2, 2, sec)) return false;
    if (i < s.size()) {
        if (s[i++] != '.') return false;
        size_t start = i;
        if (!digits(1, 3, ms)) return false;
        // Scales a short fraction to milliseconds: ".5" reads 5, then becomes 500.
        for (size_t n = i - start; n < 3; ++n) ms *= 10;
    }
    if (i != s.size() || m >= 60 || sec >= 60) return false;
    // Written only after every check has passed, so a rejected text leaves the caller's t
    // untouched.
    t = (((h * 60 + m) * 60 + sec) * 1000 + ms) * 1000;
    return true;
}

void TClipMarks::SetBegin(int64_t t) {
    begin_ = t;
    startText_ = Text(t);
    canApply_ = begin_ < end_;
}

void TClipMarks::SetEnd(int64_t t) {
    end_ = t;
    endText_ = Text(t);
    canApply_ = begin_ < end_;
}

void TClipMarks::Show(int64_t start, int64_t duration) {
    // The marks follow the fields, so marking one end keeps the other as shown.
    begin_ = start;
    end_ = start + duration;
    startText_ = Text(begin_);
    endText_ = Text(end_);
}

void TClipMarks::Reset() {
    begin_ = end_ = 0;
    startText_ = endText_ = kZeroText;
    canApply_ = false;
}

}  // namespace zv
