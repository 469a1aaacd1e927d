// What the engine plans for a source's pictures: which outputs keep HDR, and
// the filters that turn and tone-map.
#include "engine/source_pictures.h"

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "support/media.h"

namespace zv {
namespace {

// A codec context that is filled in by hand and never opened, so the tests need neither media nor
// a working encoder. One instance poses as the decoder and another as the output:
// PlanSourcePictures compares the two, and TagOutputColours then writes the plan's colours into
// the output's context, where the tests read them back. Each instance owns its context and frees
// it on leaving scope.
struct Context {
    AVCodecContext* c = nullptr;
    Context(AVCodecID id, AVPixelFormat fmt, int w = 320, int h = 180) {
        // With no codec given, the generic defaults apply and the colour fields start out
        // unspecified, which the last check in this suite relies on.
        c = ff::avcodec_alloc_context3(nullptr);
        c->codec_id = id;
        c->pix_fmt = fmt;
        c->width = w;
        c->height = h;
    }
    ~Context() { ff::avcodec_free_context(&c); }
};

TEST(SourcePictures, OnlyTenBitYuvInHevcVp9OrAv1CarriesHdr) {
    test::LoadLibraries();
    // The first three refused rows each break one condition: HEVC with 8 bits, H.264 despite its
    // 10 bits, and HEVC with 10 bits but RGB planes.
    struct Case {
        AVCodecID id;
        AVPixelFormat fmt;
        bool carries;
    } cases[] = {
        {AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P10LE, true},
        {AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV422P12LE, true},
        {AV_CODEC_ID_VP9, AV_PIX_FMT_YUV420P10LE, true},
        {AV_CODEC_ID_AV1, AV_PIX_FMT_YUV420P10LE, true},
        {AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P, false},
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P10LE, false},
        {AV_CODEC_ID_HEVC, AV_PIX_FMT_GBRP10LE, false},
        {AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, false},
    };
    for (const Case& k : cases) {
        Context enc(k.id, k.fmt);
        EXPECT_EQ(CarriesHdr(enc.c), k.carries)
            << ff::avcodec_get_name(k.id) << " " << ff::av_get_pix_fmt_name(k.fmt);
    }
}

TEST(SourcePictures, HdrIsToneMappedOnlyForAnSdrOutputAndTaggedAccordingly) {
    test::LoadLibraries();
    Context dec(AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P10LE);
    // PQ transfer with BT.2020 colours in limited range. The next three outputs are all planned
    // from this one source, so any difference between them comes from the output.
    dec.c->color_trc = AVCOL_TRC_SMPTE2084;
    dec.c->color_primaries = AVCOL_PRI_BT2020;
    dec.c->colorspace = AVCOL_SPC_BT2020_NCL;
    dec.c->color_range = AVCOL_RANGE_MPEG;

    Context sdr(AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P);
    TSourcePictures p = PlanSourcePictures(nullptr, dec.c, sdr.c);
    EXPECT_TRUE(p.hdr);
    EXPECT_TRUE(p.toneMap);
    // Only parts of the filter string are looked for, so the rest of the chain may change without
    // breaking this test.
    EXPECT_NE(p.filters.find("tonemap"), std::string::npos);
    EXPECT_NE(p.filters.find("format=yuv420p"), std::string::npos);
    EXPECT_EQ(p.width, 320);
    // Mapped pictures are no longer PQ, so the output must get BT.709 tags and not a copy of the
    // source's.
    TagOutputColours(p, dec.c, nullptr, sdr.c, nullptr);
    EXPECT_EQ(sdr.c->color_trc, AVCOL_TRC_BT709);
    EXPECT_EQ(sdr.c->color_primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(sdr.c->colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(sdr.c->color_range, AVCOL_RANGE_MPEG);

    // Full-range pictures keep their range after the mapping.
    Context jpeg(AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P);
    // The source is tagged limited range, so full range here can only come from the output's own
    // side.
    TagOutputColours(PlanSourcePictures(nullptr, dec.c, jpeg.c), dec.c, nullptr, jpeg.c, nullptr);
    EXPECT_EQ(jpeg.c->color_range, AVCOL_RANGE_JPEG);

    Context hdr(AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P10LE);
    p = PlanSourcePictures(nullptr, dec.c, hdr.c);
    EXPECT_TRUE(p.hdr);
    EXPECT_FALSE(p.toneMap);
    // With nothing to convert, the pictures pass unfiltered and the source's tags must go through
    // unchanged.
    EXPECT_TRUE(p.filters.empty());
    TagOutputColours(p, dec.c, nullptr, hdr.c, nullptr);
    EXPECT_EQ(hdr.c->color_trc, AVCOL_TRC_SMPTE2084);
    EXPECT_EQ(hdr.c->color_primaries, AVCOL_PRI_BT2020);
    EXPECT_EQ(hdr.c->colorspace, AVCOL_SPC_BT2020_NCL);

    // An SDR source is left as it is.
    Context plain(AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P);
    plain.c->color_trc = AVCOL_TRC_BT709;
    Context out(AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P);
    p = PlanSourcePictures(nullptr, plain.c, out.c);
    EXPECT_FALSE(p.hdr || p.toneMap);
    EXPECT_TRUE(p.filters.empty());
    TagOutputColours(p, plain.c, nullptr, out.c, nullptr);
    // The source says BT.709, yet the output keeps its default: tags are not copied for an SDR
    // source.
    EXPECT_EQ(out.c->color_trc, AVCOL_TRC_UNSPECIFIED);
}

}  // namespace
}  // namespace zv
