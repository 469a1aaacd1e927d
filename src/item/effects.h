// The effects an item may carry: a clip, a crop and a text watermark. Every
// field starts at zero, false or empty; only an enabled effect acts.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

// The time range to convert.
class TDurationEft {
  public:
    bool Enabled = false;
    int64_t StartTime = 0;  // µs
    int32_t StartPos = 0;   // editor time bar
    int64_t Duration = 0;   // µs
    int32_t EndPos = 0;
};

// Margins cut from each side, in percent of the picture's width or height.
class TCropEft {
  public:
    bool Enabled = false;
    long double LeftPercent = 0;
    long double TopPercent = 0;
    long double RightPercent = 0;
    long double BottomPercent = 0;
};

enum TFontStyle : uint8_t {
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8,
};
using TFontStyles = uint8_t;  // a set of TFontStyle bits

class TWarterMarkEft {
  public:
    bool Enabled = false;
    std::string Text;
    long double LeftPercent = 0;  // of the picture's width: the text's left edge
    long double TopPercent = 0;   // of the picture's height: the text's top edge
    std::string FontName;         // empty: the default watermark font
    int32_t FontSize = 0;         // points; 0: the default font
    uint32_t FontColor = 0;       // red in the low byte
    TFontStyles FontStyle = 0;
};

}  // namespace zv

namespace zv {

// The watermark's top-left corner on a picture of width x height: the
// percentages are of the picture it is drawn on.
struct TPoint {
    int X = 0, Y = 0;
};
inline TPoint WatermarkPosition(const TWarterMarkEft& wm, int width, int height) {
    return TPoint{static_cast<int>(width * wm.LeftPercent / 100),
                  static_cast<int>(height * wm.TopPercent / 100)};
}

}  // namespace zv
