/*
 * Builds the text of one filter in two escaping passes: free-form values are escaped singly for
 * the option level, then the assembled text is escaped again for the chain level. The second pass
 * must come last and run once, since it also doubles the backslashes the first one added.
 */
#include "runtime/subtitle_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zv {

namespace {

std::string Backslashed(const std::string& s, const char* special) {
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        // strchr also finds the terminating zero of its list, so a zero byte in the text is
        // excluded by hand.
        if (std::strchr(special, c) && c != '\0') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// Blanks are escaped too: the parser trims them at the ends of a value.
std::string EscapeFilterValue(const std::string& value) {
    return Backslashed(value, "\\':= \t\r\n");
}

std::string EscapeFilterText(const std::string& text) { return Backslashed(text, "\\'[],;"); }

int ScriptFontSize(int pixels, int playHeight, int pictureHeight) {
    if (pixels <= 0 || playHeight <= 0 || pictureHeight <= 0) return 0;
    // For example 54 pixels at 288 units on a 1080 picture give 14.4, so 14; the floor of 1 keeps
    // a tiny size from becoming 0, which means the script's own.
    return std::max(
        1, static_cast<int>(std::lround(static_cast<double>(pixels) * playHeight / pictureHeight)));
}

std::string SubtitlesFilterText(const TSubtitlesFilter& f) {
    std::string args = "filename=" + EscapeFilterValue(f.File);
    if (f.StreamIndex >= 0) args += ":si=" + std::to_string(f.StreamIndex);
    if (f.OriginalWidth > 0 && f.OriginalHeight > 0)
        args += ":original_size=" + std::to_string(f.OriginalWidth) + "x" +
                std::to_string(f.OriginalHeight);
    if (!f.FontsDir.empty()) args += ":fontsdir=" + EscapeFilterValue(f.FontsDir);
    if (f.FontSize > 0)
        args += ":force_style=" + EscapeFilterValue("FontSize=" + std::to_string(f.FontSize));
    // A file a:b is a\:b after the first pass and a\\:b here.
    return EscapeFilterText("subtitles=" + args);
}

}  // namespace zv
