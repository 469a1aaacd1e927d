// The turn and mirror read from display matrices made by the library itself,
// checked against the matrix applied pixel by pixel.
#include "runtime/display_matrix.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "runtime/hdr_colour.h"
#include "support/media.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zv {
namespace {

// Pixels lie row by row without padding, so (x, y) is px[y * w + x]. at() checks no bounds;
// callers keep x below w and y below h.
struct Picture {
    int w, h;
    std::vector<int> px;
    int at(int x, int y) const { return px[y * w + x]; }
};

// Each pixel holds its own index, so no two are equal and a misplaced one shows when two pictures
// are compared. In a 5x3 picture, at(1, 2) is 2 * 5 + 1 = 11.
Picture Numbered(int w, int h) {
    Picture p{w, h, std::vector<int>(w * h)};
    for (int i = 0; i < w * h; ++i) p.px[i] = i;
    return p;
}

// What a player shows: every stored pixel moved by the matrix (y down), the
// result shifted into view.
Picture ApplyMatrix(const Picture& in, const int32_t m[9]) {
    // The entries are 16.16 fixed point, so 65536 stands for 1.0. The offsets in m[6] and m[7] are
    // left out because the shift by minX and minY replaces them.
    const double a = m[0] / 65536.0, b = m[1] / 65536.0, c = m[3] / 65536.0, d = m[4] / 65536.0;
    // At a quarter turn a is 0 and at a half turn or none it is 1 or -1, so 0.5 separates them.
    // Other angles are outside what this function handles.
    const bool swap = std::fabs(a) < 0.5;
    Picture out{swap ? in.h : in.w, swap ? in.w : in.h, std::vector<int>(in.w * in.h)};
    // Moved coordinates can be negative. A half turn of a 5x3 picture gives x from -4 to 0, so
    // minX becomes -4 and subtracting it brings x back to 0 to 4.
    int minX = 1 << 30, minY = 1 << 30;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            minX = std::min(minX, static_cast<int>(std::lround(a * x + c * y)));
            minY = std::min(minY, static_cast<int>(std::lround(b * x + d * y)));
        }
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            int nx = static_cast<int>(std::lround(a * x + c * y)) - minX;
            int ny = static_cast<int>(std::lround(b * x + d * y)) - minY;
            out.px[ny * out.w + nx] = in.at(x, y);
        }
    return out;
}

// The filters OrientationFilters names, as libavfilter documents them.
Picture ApplyFilter(const Picture& in, const std::string& f) {
    Picture out{in.w, in.h, in.px};
    // fn takes a stored position and returns where that pixel goes. It must give each pixel a
    // place of its own, or some of r would keep its initial zeros.
    auto map = [&](bool swap, auto fn) {
        Picture r{swap ? in.h : in.w, swap ? in.w : in.h, std::vector<int>(in.w * in.h)};
        for (int y = 0; y < in.h; ++y)
            for (int x = 0; x < in.w; ++x) {
                auto [nx, ny] = fn(x, y);
                r.px[ny * r.w + nx] = in.at(x, y);
            }
        return r;
    };
    const int W = in.w, H = in.h;
    if (f.empty()) return out;
    if (f == "hflip") return map(false, [&](int x, int y) { return std::pair{W - 1 - x, y}; });
    if (f == "vflip") return map(false, [&](int x, int y) { return std::pair{x, H - 1 - y}; });
    if (f == "hflip,vflip")
        return map(false, [&](int x, int y) { return std::pair{W - 1 - x, H - 1 - y}; });
    // With a 5x3 input the top left pixel (0, 0) goes to (2, 0), the top right of the 3x5 result,
    // and (4, 0) goes to (2, 4).
    if (f == "transpose=clock")
        return map(true, [&](int x, int y) { return std::pair{H - 1 - y, x}; });
    if (f == "transpose=cclock")
        return map(true, [&](int x, int y) { return std::pair{y, W - 1 - x}; });
    if (f == "transpose=cclock_flip")
        return map(true, [&](int x, int y) { return std::pair{y, x}; });
    if (f == "transpose=clock_flip")
        return map(true, [&](int x, int y) { return std::pair{H - 1 - y, W - 1 - x}; });
    ADD_FAILURE() << "unknown filter " << f;
    return out;
}

TEST(DisplayMatrix, EveryTurnAndMirrorMatchesTheMatrixAppliedPixelByPixel) {
    test::LoadLibraries();
    // The mirror is applied after the turn. A vertical flip equals a half turn plus a horizontal
    // mirror, so 90 with vflip is expected as 270 mirrored. Angles are expected from 0 to 270, so
    // -90 reads as 270.
    struct Case {
        double angle;  // as the library's rotation setter takes it (clockwise)
        bool hflip, vflip;
        int clockwise;
        bool mirrored;
    } cases[] = {
        {0, false, false, 0, false},     {90, false, false, 90, false},
        {180, false, false, 180, false}, {270, false, false, 270, false},
        {-90, false, false, 270, false}, {0, true, false, 0, true},
        {90, true, false, 90, true},     {180, true, false, 180, true},
        {270, true, false, 270, true},   {0, false, true, 180, true},
        {90, false, true, 270, true},
    };
    // The sides differ, so a width and height that were not swapped on a quarter turn would show.
    const Picture stored = Numbered(5, 3);
    for (const Case& c : cases) {
        int32_t m[9];
        ff::av_display_rotation_set(m, c.angle);
        // The flip changes the signs of entries already in m, so it has to follow
        // av_display_rotation_set, which writes the whole matrix.
        ff::av_display_matrix_flip(m, c.hflip, c.vflip);
        SCOPED_TRACE(testing::Message() << c.angle << " h" << c.hflip << " v" << c.vflip);
        TOrientation o = MatrixOrientation(m);
        EXPECT_EQ(o.clockwise, c.clockwise);
        EXPECT_EQ(o.mirrored, c.mirrored);
        Picture want = ApplyMatrix(stored, m);
        Picture got = ApplyFilter(stored, OrientationFilters(o));
        EXPECT_EQ(got.w, want.w);
        EXPECT_EQ(got.h, want.h);
        EXPECT_EQ(got.px, want.px);
        int w = stored.w, h = stored.h;
        UprightSize(o, w, h);
        EXPECT_EQ(w, want.w);
    }
}

// With all entries zero there is no direction to read an angle from, so the answer must be no turn
// and no mirror. A null stream gets the same answer.
TEST(DisplayMatrix, ASingularMatrixIsTheIdentity) {
    int32_t zero[9] = {};
    EXPECT_TRUE(MatrixOrientation(zero).Identity());
    EXPECT_TRUE(StreamOrientation(nullptr).Identity());
}

TEST(HdrColour, OnlyPqAndHlgAreHdr) {
    EXPECT_TRUE(IsHdrTransfer(AVCOL_TRC_SMPTE2084));
    EXPECT_TRUE(IsHdrTransfer(AVCOL_TRC_ARIB_STD_B67));
    for (int trc :
         {AVCOL_TRC_BT709, AVCOL_TRC_UNSPECIFIED, AVCOL_TRC_BT2020_10, AVCOL_TRC_SMPTE170M})
        EXPECT_FALSE(IsHdrTransfer(trc)) << trc;
    EXPECT_NE(ToneMapFilters(AVCOL_TRC_ARIB_STD_B67, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL,
                             AVCOL_RANGE_MPEG, "yuv420p")
                  .find("tin=arib-std-b67"),
              std::string::npos);
}

}  // namespace
}  // namespace zv
