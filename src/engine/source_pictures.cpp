/*
 * Plans how decoded pictures are turned and tone-mapped for an encoder, then tags the output to
 * match. The plan's flags drive the tagging, so planning comes first and both must see the same
 * encoder pixel format. Copied streams skip the plan and take over their source's side data.
 */
#include "engine/source_pictures.h"

#include <cstring>

#include "runtime/ffapi.h"
#include "runtime/hdr_colour.h"

namespace zv {

// A null encoder or unknown pixel format counts as unable to carry HDR.
bool CarriesHdr(const AVCodecContext* enc) {
    if (!enc) return false;
    if (enc->codec_id != AV_CODEC_ID_HEVC && enc->codec_id != AV_CODEC_ID_VP9 &&
        enc->codec_id != AV_CODEC_ID_AV1)
        return false;
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(enc->pix_fmt);
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3 &&
           d->comp[0].depth >= 10;
}

// A null dec gives size 0 and no HDR handling; a null enc makes an HDR source count as needing a
// tone map.
TSourcePictures PlanSourcePictures(const AVStream* st, const AVCodecContext* dec,
                                   const AVCodecContext* enc) {
    TSourcePictures p;
    p.orientation = StreamOrientation(st);
    p.width = dec ? dec->width : 0;
    p.height = dec ? dec->height : 0;
    UprightSize(p.orientation, p.width, p.height);
    p.filters = OrientationFilters(p.orientation);
    p.hdr = dec && IsHdrTransfer(dec->color_trc);
    p.toneMap = p.hdr && !CarriesHdr(enc);
    if (p.toneMap &&
        (!ff::avfilter_get_by_name("zscale") || !ff::avfilter_get_by_name("tonemap"))) {
        // Clearing toneMap also makes TagOutputColours keep the source's tags, which still
        // describe the unmapped pictures.
        p.toneMap = false;
        p.toneMapMissing = true;
    }
    if (p.toneMap) {
        const char* name = enc ? ff::av_get_pix_fmt_name(enc->pix_fmt) : nullptr;
        const std::string tone =
            ToneMapFilters(dec->color_trc, dec->color_primaries, dec->colorspace, dec->color_range,
                           name ? name : "yuv420p");
        // The turn first: it moves 10-bit YUV, cheaper than the float light.
        p.filters += (p.filters.empty() ? "" : ",") + tone;
    }
    return p;
}

namespace {

// Absent or empty data is skipped, as is a failed allocation: the output then simply lacks that
// entry.
void CopySideData(const AVStream* in, AVStream* out, AVPacketSideDataType type) {
    size_t size = 0;
    const uint8_t* data = ff::av_stream_get_side_data(in, type, &size);
    if (!data || !size) return;
    uint8_t* dst = ff::av_stream_new_side_data(out, type, size);
    if (dst) std::memcpy(dst, data, size);
}

}  // namespace

void TagOutputColours(const TSourcePictures& plan, const AVCodecContext* dec, const AVStream* in,
                      AVCodecContext* enc, AVStream* out) {
    if (!plan.hdr || !dec || !enc) return;
    if (plan.toneMap) {
        enc->color_primaries = AVCOL_PRI_BT709;
        enc->color_trc = AVCOL_TRC_BT709;
        enc->colorspace = AVCOL_SPC_BT709;
        // The YUVJ formats imply full range, so the tag must agree with them; RGB formats keep the
        // range they had.
        const bool full = enc->pix_fmt == AV_PIX_FMT_YUVJ420P ||
                          enc->pix_fmt == AV_PIX_FMT_YUVJ422P ||
                          enc->pix_fmt == AV_PIX_FMT_YUVJ444P;
        const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(enc->pix_fmt);
        if (d && !(d->flags & AV_PIX_FMT_FLAG_RGB))
            enc->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        return;
    }
    enc->color_primaries = dec->color_primaries;
    enc->color_trc = dec->color_trc;
    enc->colorspace = dec->colorspace;
    enc->color_range = dec->color_range;
    // The mastering and light level data describe the HDR picture, so they are passed on only on
    // this path, not after a tone map.
    if (in && out) {
        CopySideData(in, out, AV_PKT_DATA_MASTERING_DISPLAY_METADATA);
        CopySideData(in, out, AV_PKT_DATA_CONTENT_LIGHT_LEVEL);
    }
}

void CopyStreamSideData(const AVStream* in, AVStream* out) {
    if (!in || !out) return;
    for (int i = 0; i < in->nb_side_data; ++i) {
        const AVPacketSideData& sd = in->side_data[i];
        size_t have = 0;
        // An entry the output already has wins over the source's.
        if (ff::av_stream_get_side_data(out, sd.type, &have)) continue;
        uint8_t* dst = ff::av_stream_new_side_data(out, sd.type, sd.size);
        if (dst) std::memcpy(dst, sd.data, sd.size);
    }
}

}  // namespace zv
