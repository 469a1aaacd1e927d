// The picture frame an item's video output gets, and where the source's
// cropped picture lies in it: what the effects editor needs to show the
// watermark at the size and place the converted file will have it.
#pragma once

#include "item/profile_fit.h"

namespace zv {

class TMediaInfo;

struct TOutputFrame {
    int Width = 0, Height = 0;  // 0: no picture to shape
    // The cropped source picture in the frame's pixels: the whole frame, a
    // part of it (letterbox) or more than it (a zoom that cuts the centre out).
    double PictureLeft = 0, PictureTop = 0, PictureWidth = 0, PictureHeight = 0;
};

// The frame for the item's settings with crop margins in percent of the
// source picture (as the editor's box has them, applied or not), shaped as
// the item's output record shapes it.
TOutputFrame OutputFrameOf(const TMediaInfo& m, const TSourceFacts& src, long double left,
                           long double top, long double right, long double bottom);

}  // namespace zv
