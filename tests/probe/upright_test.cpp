// Pictures as the viewer sees them: a stream's display matrix turns the
// thumbnail and the sizes of the information text upright, an HDR source's
// thumbnail comes out in standard range, and an idle probe lets go of its
// decoder.
#include <cmath>
#include <filesystem>

#include "probe/display_picture.h"
#include "probe/thumbnail.h"
#include "probe_fixture.h"
#include "runtime/ffapi.h"

namespace zv::test {
namespace {

using ProbeUpright = ProbeTest;

enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };

const char* CornerName(Corner c) {
    static const char* names[] = {"top left", "top right", "bottom left", "bottom right"};
    return names[c];
}

// A blue picture of 320x176 whose top left quarter is red.
MediaSpec MarkedClip() {
    MediaSpec spec;
    spec.seconds = 0.4;
    spec.video = Video("libx264", 320, 176, 25, "yuv420p");
    spec.video->source = "color=c=blue";
    spec.video->filters = "drawbox=x=0:y=0:w=iw/4:h=ih/4:color=red:t=fill";
    return spec;
}

// B, G, R of a 24-bit bitmap's pixel.
const uint8_t* Pixel(const TBitmap& bmp, int x, int y) {
    return bmp.Data() + static_cast<size_t>(y) * bmp.Stride() + x * 3;
}

// The corner that is red, the others blue; "none" when the picture is not so.
std::string RedCorner(const TBitmap& bmp) {
    const int w = bmp.Width(), h = bmp.Height();
    const int xs[] = {w / 8, w - 1 - w / 8, w / 8, w - 1 - w / 8};
    const int ys[] = {h / 8, h / 8, h - 1 - h / 8, h - 1 - h / 8};
    std::string red = "none";
    int reds = 0;
    for (int c = 0; c < 4; ++c) {
        const uint8_t* p = Pixel(bmp, xs[c], ys[c]);
        const bool isRed = p[2] > 150 && p[0] < 100;
        const bool isBlue = p[0] > 150 && p[2] < 100;
        if (isRed) {
            red = CornerName(static_cast<Corner>(c));
            ++reds;
        } else if (!isBlue) {
            return "none";
        }
    }
    return reds == 1 ? red : "none";
}

struct TurnCase {
    int clockwise;
    bool mirrored;
    Corner red;        // where the stored top left corner is seen
    const char* note;  // what the information text says
};

void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << c.clockwise << (c.mirrored ? " mirrored" : "");
}

class ProbeTurns : public ProbeTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(ProbeTurns, ThumbnailAndSizesAreUpright) {
    const TurnCase& c = GetParam();
    const std::string stored = MakeMedia(dir.file("stored.mp4"), MarkedClip());
    const std::string path =
        CopyWithDisplayMatrix(stored, dir.file("turned.mp4"), c.clockwise, c.mirrored);
    const bool swaps = c.clockwise == 90 || c.clockwise == 270;

    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    const std::string info = p.InfoText();
    EXPECT_EQ(ItemVideoSize(info), swaps ? "176x320" : "320x176") << info;
    const std::string display = TextBetween(info, "  Display: ");
    if (*c.note) {
        EXPECT_EQ(display, std::string(c.note) + " (stored as 320x176)") << info;
    } else {
        EXPECT_EQ(info.find("Display:"), std::string::npos) << info;
    }

    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    // The decoder's facts stay those of the stored picture.
    EXPECT_EQ(p.PictureWidth(), 320);
    EXPECT_EQ(p.PictureHeight(), 176);

    std::unique_ptr<TBitmap> bmp;
    ASSERT_TRUE(p.PictureToBitmap(bmp)) << p.LastErrMsg();
    EXPECT_EQ(bmp->Width(), swaps ? 176 : 320);
    EXPECT_EQ(bmp->Height(), swaps ? 320 : 176);
    EXPECT_EQ(RedCorner(*bmp), CornerName(c.red));

    // Fitted into a box as seen upright, still turned.
    std::unique_ptr<TBitmap> small;
    ASSERT_TRUE(p.PictureToBitmap(small, 80, 80)) << p.LastErrMsg();
    EXPECT_EQ(std::max(small->Width(), small->Height()), 80);
    EXPECT_NEAR(small->Width(), swaps ? 44 : 80, 2);
    EXPECT_NEAR(small->Height(), swaps ? 80 : 44, 2);
    EXPECT_EQ(RedCorner(*small), CornerName(c.red));

    // The picture file of the command line's info is the upright picture too.
    const std::string png = dir.file("thumb.png");
    std::string error;
    ASSERT_TRUE(SavePictureAsPng(p, png, &error)) << error;
    TFFDecoder file;
    ASSERT_TRUE(file.OpenMedia(png)) << file.LastErrMsg();
    ASSERT_TRUE(file.DecodeNextPicture(-1)) << file.LastErrMsg();
    EXPECT_EQ(file.PictureWidth(), swaps ? 176 : 320);
    EXPECT_EQ(file.PictureHeight(), swaps ? 320 : 176);
    std::unique_ptr<TBitmap> fromFile;
    ASSERT_TRUE(file.PictureToBitmap(fromFile)) << file.LastErrMsg();
    EXPECT_EQ(RedCorner(*fromFile), CornerName(c.red));
}

INSTANTIATE_TEST_SUITE_P(
    Turns, ProbeTurns,
    ::testing::Values(TurnCase{0, false, TopLeft, ""}, TurnCase{0, true, TopRight, "mirrored"},
                      TurnCase{90, false, TopRight, "turned 90 degrees clockwise"},
                      TurnCase{90, true, TopLeft, "turned 90 degrees clockwise and mirrored"},
                      TurnCase{180, false, BottomRight, "turned 180 degrees clockwise"},
                      TurnCase{180, true, BottomLeft, "turned 180 degrees clockwise and mirrored"},
                      TurnCase{270, false, BottomLeft, "turned 270 degrees clockwise"},
                      TurnCase{270, true, BottomRight,
                               "turned 270 degrees clockwise and mirrored"}),
    [](const ::testing::TestParamInfo<TurnCase>& i) {
        return "cw" + std::to_string(i.param.clockwise) + (i.param.mirrored ? "_mirrored" : "");
    });

// --- HDR --------------------------------------------------------------------

// The same (softened) testsrc2 pictures as SDR BT.709, or sent through an
// HDR transfer (HLG or PQ, 10-bit BT.2020) as a phone records them. Soft
// edges: what 4:2:0 makes of sharp colour edges differs between matrices.
MediaSpec ColourClip(const std::string& transfer) {
    MediaSpec spec;
    spec.seconds = 0.2;
    if (transfer.empty()) {
        spec.video = Video("libx264", 320, 240, 25, "yuv420p");
        spec.video->filters = "gblur=sigma=3,scale=out_color_matrix=bt709:out_range=tv";
        spec.video->options = {
            {"color_trc", "bt709"}, {"color_primaries", "bt709"}, {"colorspace", "bt709"}};
        return spec;
    }
    spec.video = Video("libx265", 320, 240, 25, "yuv420p10le");
    spec.video->filters =
        "gblur=sigma=3,setparams=color_trc=bt709:color_primaries=bt709:colorspace=bt709:range=tv,"
        "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt2020:t=" +
        transfer + ":m=bt2020nc:r=limited:npl=100,format=yuv420p10le";
    spec.video->options = {{"color_trc", transfer},
                           {"color_primaries", "bt2020"},
                           {"colorspace", "bt2020nc"},
                           {"x265-params", "log-level=error"}};
    return spec;
}

double Psnr(const TBitmap& a, const TBitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width() * 3; ++x) {
            double d = double(Pixel(a, 0, y)[x]) - double(Pixel(b, 0, y)[x]);
            sum += d * d;
        }
    }
    double mse = sum / (double(a.Width()) * a.Height() * 3);
    return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct HdrCase {
    const char* transfer;
    const char* note;
};

void PrintTo(const HdrCase& c, std::ostream* os) { *os << c.transfer; }

class ProbeHdr : public ProbeTest, public ::testing::WithParamInterface<HdrCase> {};

TEST_P(ProbeHdr, ThumbnailIsToneMappedToStandardRange) {
    const HdrCase& c = GetParam();
    const std::string sdrPath = MakeMedia(dir.file("sdr.mp4"), ColourClip(""));
    const std::string hdrPath = MakeMedia(dir.file("hdr.mp4"), ColourClip(c.transfer));

    TFFDecoder sdr, hdr;
    ASSERT_TRUE(sdr.OpenMedia(sdrPath)) << sdr.LastErrMsg();
    ASSERT_TRUE(hdr.OpenMedia(hdrPath)) << hdr.LastErrMsg();
    EXPECT_EQ(TextBetween(hdr.InfoText(), "  Dynamic range: "),
              std::string(c.note) + ", shown in standard range");
    EXPECT_EQ(sdr.InfoText().find("Dynamic range"), std::string::npos);

    ASSERT_TRUE(sdr.DecodeNextPicture(-1)) << sdr.LastErrMsg();
    ASSERT_TRUE(hdr.DecodeNextPicture(-1)) << hdr.LastErrMsg();
    EXPECT_EQ(hdr.PicturePixelFormat(), AV_PIX_FMT_YUV420P10LE);
    std::unique_ptr<TBitmap> want, got;
    ASSERT_TRUE(sdr.PictureToBitmap(want)) << sdr.LastErrMsg();
    ASSERT_TRUE(hdr.PictureToBitmap(got)) << hdr.LastErrMsg();
    ASSERT_EQ(got->Width(), want->Width());
    ASSERT_EQ(got->Height(), want->Height());

    // The HDR picture's values shown as they are (what a plain conversion
    // gives): dim and grey, far from the SDR original.
    TFrameBitmapBridge plain(24);
    ASSERT_TRUE(plain.FrameToBitmap(hdr.PictureData(), hdr.PictureLinesize(),
                                    static_cast<AVPixelFormat>(hdr.PicturePixelFormat()),
                                    hdr.PictureWidth(), hdr.PictureHeight()));
    const double untouched = Psnr(*plain.GetBitmap(), *want);
    const double mapped = Psnr(*got, *want);
    RecordProperty("psnr_untouched", std::to_string(untouched));
    RecordProperty("psnr_mapped", std::to_string(mapped));
    std::printf("%s thumbnail against the SDR original: %.1f dB (shown as stored %.1f dB)\n",
                c.transfer, mapped, untouched);
    EXPECT_GE(mapped, 20.0);
    EXPECT_GE(mapped, untouched + 8.0);

    // The picture file is mapped the same way.
    const std::string png = dir.file("hdr.png");
    std::string error;
    ASSERT_TRUE(SavePictureAsPng(hdr, png, &error)) << error;
    TFFDecoder file;
    ASSERT_TRUE(file.OpenMedia(png)) << file.LastErrMsg();
    ASSERT_TRUE(file.DecodeNextPicture(-1)) << file.LastErrMsg();
    std::unique_ptr<TBitmap> fromFile;
    ASSERT_TRUE(file.PictureToBitmap(fromFile)) << file.LastErrMsg();
    EXPECT_GE(Psnr(*fromFile, *want), 20.0);
}

INSTANTIATE_TEST_SUITE_P(Transfers, ProbeHdr,
                         ::testing::Values(HdrCase{"arib-std-b67", "HDR (HLG)"},
                                           HdrCase{"smpte2084", "HDR (PQ)"}),
                         [](const ::testing::TestParamInfo<HdrCase>& i) {
                             return std::string(i.param.transfer[0] == 'a' ? "HLG" : "PQ");
                         });

// --- Releasing the decoder --------------------------------------------------

TEST_F(ProbeUpright, ReleasedDecoderHoldsNothingAndGoesOnAtTheNextKeyFrame) {
    MediaSpec spec = VideoAudio(1.0);
    spec.video->options = {{"g", "10"}, {"bf", "0"}};
    const std::string path = MakeMedia(dir.file("gop.mp4"), spec);
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    EXPECT_FALSE(p.PictureKeyFrame());
    std::unique_ptr<TBitmap> bmp;
    ASSERT_TRUE(p.PictureToBitmap(bmp)) << p.LastErrMsg();

    p.ReleaseDecoder();
    EXPECT_EQ(p.VideoCodecContext(), nullptr);
    EXPECT_FALSE(p.PictureReady());
    EXPECT_EQ(p.PictureBufferSize(), 0);
    EXPECT_EQ(p.PictureConverter().GetBitmap(), nullptr);
    // The container stays: the item reads its facts later.
    ASSERT_NE(p.FormatContext(), nullptr);
    EXPECT_GT(p.ReadStreamInfo().Duration, 0);

    // A new decoder starts at the next key frame (frame 10 at 25 fps), not
    // mid-group where pictures would refer to ones it never saw.
    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    EXPECT_TRUE(p.PictureKeyFrame());
    EXPECT_NEAR(p.FramePTS(), 400000, 1000);
    ASSERT_TRUE(p.PictureToBitmap(bmp)) << p.LastErrMsg();
}

}  // namespace
}  // namespace zv::test
