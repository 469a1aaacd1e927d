// How a stream's stored pictures are turned to be seen upright: phones keep
// portrait video as landscape pictures with a display matrix beside them.
#pragma once

#include <cstdint>
#include <string>

struct AVStream;

namespace zv {

struct TOrientation {
    int clockwise = 0;      // quarter turns in degrees: 0, 90, 180 or 270
    bool mirrored = false;  // then flipped left to right, after the turn
    bool Identity() const { return clockwise == 0 && !mirrored; }
    bool SwapsSides() const { return clockwise == 90 || clockwise == 270; }
};

// The orientation a display matrix (the libraries' 3x3, 16.16 and 2.30 fixed
// point) asks for, rounded to the nearest quarter turn. A singular matrix is
// the identity.
TOrientation MatrixOrientation(const int32_t matrix[9]);
// From the stream's display-matrix side data; the identity without one.
TOrientation StreamOrientation(const AVStream* stream);

// libavfilter chain that turns stored pictures upright ("transpose=clock",
// "hflip,vflip", ...); empty for the identity.
std::string OrientationFilters(const TOrientation& o);
// The stored size as seen upright.
void UprightSize(const TOrientation& o, int& width, int& height);

}  // namespace zv
