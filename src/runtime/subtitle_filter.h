// The text of libavfilter's "subtitles" filter (libass) for a filter chain,
// with every value escaped for both levels of the chain's syntax: a file
// name holding ':', '\'', ',', '[' or ';' stays one value of one filter.
#pragma once

#include <string>

namespace zv {

struct TSubtitlesFilter {
    std::string File;      // a subtitle file, or a media file with StreamIndex
    int StreamIndex = -1;  // among File's subtitle streams; -1: its first
    int FontSize = 0;      // in the script's units (see SubtitlePlayHeight); 0: its own
    int OriginalWidth = 0, OriginalHeight = 0;  // 0: the picture's own
    std::string FontsDir;                       // extra fonts; empty: fontconfig's
};

// A value as one option of a filter's arguments (first level).
std::string EscapeFilterValue(const std::string& value);
// A filter's whole text as one element of a chain (second level).
std::string EscapeFilterText(const std::string& text);

// A line height in pixels of a picture pictureHeight tall as the script's
// font size, whose unit is 1/playHeight of the picture (SubtitlePlayHeight);
// 0 for 0 (the script's own size).
int ScriptFontSize(int pixels, int playHeight, int pictureHeight);

// "subtitles=filename=...:..." ready to be joined into a chain with ','.
std::string SubtitlesFilterText(const TSubtitlesFilter& f);

}  // namespace zv
