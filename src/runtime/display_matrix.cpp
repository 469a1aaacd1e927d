#include "runtime/display_matrix.h"

#include <cmath>
#include <utility>

#include "runtime/ffapi.h"

namespace zv {

TOrientation MatrixOrientation(const int32_t matrix[9]) {
    // Rows map a stored pixel (x, y, 1) to its place on screen: x' = a x + c y,
    // y' = b x + d y, with y pointing down.
    const double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0;
    const double c = matrix[3] / 65536.0, d = matrix[4] / 65536.0;
    TOrientation o;
    const double det = a * d - b * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-9) return o;
    // A mirror negates the x' column (a, c); take it off to read the turn.
    o.mirrored = det < 0;
    const double ta = o.mirrored ? -a : a;
    // The stored x axis (1, 0) then lands on (ta, b): its angle, y down, is the
    // clockwise turn.
    const double degrees = std::atan2(b, ta) * 180.0 / M_PI;
    const int quarter = static_cast<int>(std::lround(degrees / 90.0));
    o.clockwise = (quarter % 4 + 4) % 4 * 90;
    return o;
}

TOrientation StreamOrientation(const AVStream* stream) {
    if (!stream) return {};
    size_t size = 0;
    const uint8_t* data = ff::av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) return {};
    return MatrixOrientation(reinterpret_cast<const int32_t*>(data));
}

std::string OrientationFilters(const TOrientation& o) {
    // The turn comes first, then the mirror, each as one filter where one does both.
    switch (o.clockwise) {
        case 90:
            return o.mirrored ? "transpose=cclock_flip" : "transpose=clock";
        case 180:
            return o.mirrored ? "vflip" : "hflip,vflip";
        case 270:
            return o.mirrored ? "transpose=clock_flip" : "transpose=cclock";
        default:
            return o.mirrored ? "hflip" : "";
    }
}

void UprightSize(const TOrientation& o, int& width, int& height) {
    if (o.SwapsSides()) std::swap(width, height);
}

}  // namespace zv
