/*
 * Builds a display-ready version of the decoder's kept picture from its size, colour tags and
 * stream orientation. DisplayFilters only writes the needed steps as filter text; DisplayPicture
 * wraps the kept planes in a frame, asks for that text and either returns the wrapper at once or
 * runs it through a graph made for this one picture. Both read the decoder without changing it and
 * need a picture that is ready. The colour tags decide between tone mapping and a plain matrix
 * conversion, so they must describe the same picture as the planes.
 */
#include "probe/display_picture.h"

#include <utility>

#include "probe/probe.h"
#include "runtime/display_matrix.h"
#include "runtime/ffapi.h"
#include "runtime/filter_chain.h"
#include "runtime/hdr_colour.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"

namespace zv {

namespace {

// Callers may pass a null error when they do not want the reason; the empty handle alone then
// marks the failure.
TFrameHandle Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return TFrameHandle();
}

// The scale filter's name of a YUV matrix other than BT.601; null for
// BT.601 and for pictures that do not say.
const char* MatrixName(int colorSpace) {
    switch (colorSpace) {
        case AVCOL_SPC_BT709:
            return "bt709";
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return "bt2020";
        case AVCOL_SPC_SMPTE240M:
            return "smpte240m";
        case AVCOL_SPC_FCC:
            return "fcc";
        default:
            return nullptr;
    }
}

}  // namespace

std::string DisplayFilters(const TFFDecoder& decoder, int maxWidth, int maxHeight) {
    if (!decoder.PictureReady()) return {};
    const int w = decoder.PictureWidth(), h = decoder.PictureHeight();
    const auto fmt = static_cast<AVPixelFormat>(decoder.PicturePixelFormat());
    const AVFormatContext* fc = decoder.FormatContext();
    const int index = decoder.PacketStreamIndex();
    // The index is -1 when no picture is kept, so it is checked before use; without a stream, a
    // null goes to StreamOrientation.
    const AVStream* st =
        fc && index >= 0 && index < static_cast<int>(fc->nb_streams) ? fc->streams[index] : nullptr;
    const TOrientation turn = StreamOrientation(st);

    // Shrink first: the tone mapping and the turn then work on the small picture.
    std::string chain;
    if (maxWidth > 0 && maxHeight > 0) {
        int bw = maxWidth, bh = maxHeight;
        UprightSize(turn, bw, bh);  // the box as the stored picture lies
        // Only a picture larger than the box is scaled, so small ones are not enlarged. Even sides
        // suit YUV formats that store colour at half size.
        if (w > bw || h > bh) {
            chain = Format(
                "scale=w=%d:h=%d:force_original_aspect_ratio=decrease:"
                "force_divisible_by=2",
                bw, bh);
        }
    }
    const bool hdr = IsHdrTransfer(decoder.PictureColorTrc());
    if (hdr) {
        if (!chain.empty()) chain += ",";
        chain +=
            ToneMapFilters(decoder.PictureColorTrc(), decoder.PictureColorPrimaries(),
                           decoder.PictureColorSpace(), decoder.PictureColorRange(), "yuv420p");
    }
    const std::string upright = OrientationFilters(turn);
    if (!upright.empty()) {
        if (!chain.empty()) chain += ",";
        chain += upright;
    }
    // The bitmap conversion takes YUV for BT.601, as for untagged pictures;
    // a picture that says otherwise (HD video is BT.709, and so is what the
    // tone mapping gives) becomes RGB here with its own matrix.
    const char* matrix = hdr ? "bt709" : MatrixName(decoder.PictureColorSpace());
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(fmt);
    if (matrix && desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
        const bool full = !hdr && decoder.PictureColorRange() == AVCOL_RANGE_JPEG;
        if (!chain.empty()) chain += ",";
        chain +=
            Format("scale=in_color_matrix=%s:in_range=%s,format=bgr24", matrix, full ? "pc" : "tv");
    }
    return chain;
}

TFrameHandle DisplayPicture(const TFFDecoder& decoder, int maxWidth, int maxHeight,
                            std::string* error) {
    if (!decoder.PictureReady()) return Fail(error, "picture not ready, please decode first");
    const int w = decoder.PictureWidth(), h = decoder.PictureHeight();
    const auto fmt = static_cast<AVPixelFormat>(decoder.PicturePixelFormat());

    TFrameHandle picture(ff::av_frame_alloc());
    if (!picture) return Fail(error, ErrorText("picture", AVERROR(ENOMEM)));
    picture->format = fmt;
    picture->width = w;
    picture->height = h;
    // Only pointers are copied and no buffer reference is set, so freeing this frame leaves the
    // decoder's memory alone.
    for (int i = 0; i < 4; ++i) {
        picture->data[i] = decoder.PictureData()[i];
        picture->linesize[i] = decoder.PictureLinesize()[i];
    }
    picture->color_trc = static_cast<AVColorTransferCharacteristic>(decoder.PictureColorTrc());
    picture->color_primaries = static_cast<AVColorPrimaries>(decoder.PictureColorPrimaries());
    picture->colorspace = static_cast<AVColorSpace>(decoder.PictureColorSpace());
    picture->color_range = static_cast<AVColorRange>(decoder.PictureColorRange());

    const std::string chain = DisplayFilters(decoder, maxWidth, maxHeight);
    if (chain.empty()) return picture;
    // Tested after the empty chain has returned, so pictures that need no filter work without the
    // library.
    if (!ff::avfilter_graph_alloc) return Fail(error, "the filter library is not loaded");

    // The time base is arbitrary: one picture passes through, with time 0.
    const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1",
                                    w, h, static_cast<int>(fmt));
    TPictureGraph g;
    int rc = MakePictureGraph(args, g);
    if (!g.graph) return Fail(error, ErrorText("filter graph", rc));
    if (rc < 0) return Fail(error, ErrorText("picture filters", rc));
    AVFilterContext* const src = g.src;
    AVFilterContext* const sink = g.sink;

    rc = LinkFilterChain(g.graph.get(), chain, src, sink);
    if (rc >= 0) rc = ff::avfilter_graph_config(g.graph.get(), nullptr);
    if (rc < 0) return Fail(error, ErrorText("picture filters \"" + chain + "\"", rc));

    // The source copies the borrowed picture; the graph ends with its own.
    picture->pts = 0;
    rc = ff::av_buffersrc_add_frame_flags(src, picture.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
    // A null frame marks the end of input, so filters that hold pictures back let them go.
    if (rc >= 0) rc = ff::av_buffersrc_add_frame_flags(src, nullptr, 0);
    TFrameHandle shown(ff::av_frame_alloc());
    if (!shown) return Fail(error, ErrorText("picture", AVERROR(ENOMEM)));
    // The frame taken from the sink holds its own buffer references, so it outlives the graph,
    // which is freed on return.
    if (rc >= 0) rc = ff::av_buffersink_get_frame(sink, shown.get());
    if (rc < 0) return Fail(error, ErrorText("picture filters \"" + chain + "\"", rc));
    return shown;
}

}  // namespace zv
