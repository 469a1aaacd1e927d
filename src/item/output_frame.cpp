#include "item/output_frame.h"

#include <algorithm>
#include <string>

#include "item/media_item.h"
#include "profiles/entities.h"
#include "runtime/ffapi.h"

namespace zv {

namespace {

bool Unset(const std::string& v) { return v.empty() || v == kSourceFrameSize; }

// As the output record measures the bands: truncated, then down to even.
int EvenPixels(long double x) {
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
    if (cw <= 0 || ch <= 0) return f;
    const bool cropped = cropL > 0 || cropR > 0 || cropT > 0 || cropB > 0;
    const TVideoCodc* v = m.VideoSettings;
    const std::string encoder = !m.VideoCodec.empty() ? m.VideoCodec : v ? v->Codec : "";

    // The sizes the encoder takes: the chroma planes', four for H.263.
    int align = 2;
    if (!m.PixFmt.empty() && ff::av_get_pix_fmt && ff::av_pix_fmt_desc_get) {
        const AVPixelFormat fmt = ff::av_get_pix_fmt(m.PixFmt.c_str());
        if (const AVPixFmtDescriptor* d =
                fmt == AV_PIX_FMT_NONE ? nullptr : ff::av_pix_fmt_desc_get(fmt))
            align = std::max(1 << d->log2_chroma_w, 1 << d->log2_chroma_h);
    }
    if (encoder == "h263" || encoder == "h263p") align = std::max(align, 4);
    long maxFrameMbs = 0, maxMbPerSecond = 0;
    const bool leveled = !m.CodecLevel.empty() && m.CodecLevel != "auto" &&
                         LevelLimits(encoder, m.CodecLevel, maxFrameMbs, maxMbPerSecond);

    TShapeRequest r;
    r.Width = cw;
    r.Height = ch;
    r.Sar = double(src.SarNum) / std::max(1, src.SarDen);
    if (Unset(m.FrameSize) && cropped) {
        // At the source's size the cut picture is scaled back up.
        r.Width = src.Width;
        r.Height = src.Height;
        r.Sar = (cw * r.Sar / ch) / (double(src.Width) / src.Height);
    }
    r.Size = m.FrameSize;
    r.Zoom = m.Zoom;
    r.Aspect = m.Aspect;
    r.AlignW = r.AlignH = align;
    r.MaxMacroblocks = leveled ? maxFrameMbs : 0;
    const TShape s = ShapePicture(r);
    f.Width = s.Width;
    f.Height = s.Height;
    f.PictureWidth = s.Width;
    f.PictureHeight = s.Height;
    if (s.PictureWidth > 0 && s.PictureHeight > 0 && !s.Filters.empty()) {
        f.PictureWidth = s.PictureWidth;
        f.PictureHeight = s.PictureHeight;
        const bool cut = m.Zoom == "crop";
        f.PictureLeft = cut ? -s.PictureLeft : s.PictureLeft;
        f.PictureTop = cut ? -s.PictureTop : s.PictureTop;
    }
    return f;
}

}  // namespace zv
