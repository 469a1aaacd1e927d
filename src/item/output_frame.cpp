/*
 * Works out the frame the encoder will write and the place of the cropped source picture in it.
 * Crop percentages become even pixel margins, what remains goes through OutputShapeRequest and
 * ShapePicture, and the resulting shape is turned into positions in frame pixels.
 */
#include "item/output_frame.h"

#include <algorithm>
#include <string>

#include "item/media_item.h"
#include "item/profile_fit.h"
#include "profiles/entities.h"

namespace zv {

namespace {

// As the output record measures the bands: truncated, then down to even.
int EvenPixels(long double x) {
    // Both steps round toward zero: 10 percent of 1279 is 127.9, which becomes 127 and then 126.
    int v = static_cast<int>(x);
    return v / 2 * 2;
}

}  // namespace

TOutputFrame OutputFrameOf(const TMediaInfo& m, const TSourceFacts& src, long double left,
                           long double top, long double right, long double bottom) {
    TOutputFrame f;
    if (src.Width <= 0 || src.Height <= 0) return f;
    const int cropL = EvenPixels(src.Width * left / 100),
              cropR = EvenPixels(src.Width * right / 100),
              cropT = EvenPixels(src.Height * top / 100),
              cropB = EvenPixels(src.Height * bottom / 100);
    const int cw = src.Width - cropL - cropR, ch = src.Height - cropT - cropB;
    // Margins that use up the picture give the same all-zero frame as a source without a size.
    if (cw <= 0 || ch <= 0) return f;
    const bool cropped = cropL > 0 || cropR > 0 || cropT > 0 || cropB > 0;
    const TVideoCodc* v = m.VideoSettings;
    const std::string encoder = !m.VideoCodec.empty() ? m.VideoCodec : v ? v->Codec : "";

    // Shaped as the output record will be.
    const TShapeRequest r = OutputShapeRequest(m, encoder, src, cw, ch, cropped);
    const TShape s = ShapePicture(r);
    f.Width = s.Width;
    f.Height = s.Height;
    // Without shaping filters the picture simply fills the frame.
    f.PictureWidth = s.Width;
    f.PictureHeight = s.Height;
    if (s.PictureWidth > 0 && s.PictureHeight > 0 && !s.Filters.empty()) {
        f.PictureWidth = s.PictureWidth;
        f.PictureHeight = s.PictureHeight;
        const bool cut = m.Zoom == "crop";
        // In the "crop" zoom the offset changes sign: 100 becomes -100, so the picture starts
        // outside the frame.
        f.PictureLeft = cut ? -s.PictureLeft : s.PictureLeft;
        f.PictureTop = cut ? -s.PictureTop : s.PictureTop;
    }
    return f;
}

}  // namespace zv
