#include "item/profile_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/entities.h"
#include "runtime/display_matrix.h"
#include "runtime/ffapi.h"
#include "runtime/frame_rate.h"
#include "runtime/logger.h"

namespace zv {

namespace {

// Must stay the same text as kSourceFrameSize, since items carry that value in their size, aspect
// and rate fields and Unset compares against this one.
constexpr const char* kIgnore = "ignore_me";

bool Unset(const std::string& v) { return v.empty() || v == kIgnore; }

// The nearest multiple of align, at least align.
int RoundTo(double v, int align) {
    // Without an alignment the result is still at least 1, so a strongly shrunk picture keeps a
    // usable side.
    if (align <= 1) return std::max(1, static_cast<int>(std::lround(v)));
    // Rounds to the nearest multiple, which may be upwards: 853.33 with align 2 becomes 854.
    // Callers with a hard upper bound therefore clamp the result.
    int r = static_cast<int>(std::lround(v / align)) * align;
    return std::max(align, r);
}

// For sizes and offsets that must not grow: 107 with align 2 gives 106.
int AlignDown(int v, int align) { return align <= 1 ? v : v / align * align; }

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// "x:y" or a decimal; 0 when it is neither.
double RatioOf(const std::string& text) {
    // Both sides of "x:y" must be positive, which also keeps a zero divisor out. Callers test for
    // a result above 0, so unreadable text acts like no aspect at all.
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        double x = std::atof(text.substr(0, colon).c_str());
        double y = std::atof(text.substr(colon + 1).c_str());
        return x > 0 && y > 0 ? x / y : 0;
    }
    return std::atof(text.c_str());
}

// The closest fraction with a denominator up to maxDen (continued fractions);
// the shape is worked out without the libraries, which the item may not have loaded.
void Fraction(double v, long maxDen, long& num, long& den) {
    // h1/k1 is the current convergent and h0/k0 the one before. 29.97 passes through 29/1, 30/1
    // and 989/33 to 2997/100.
    long h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double x = v;
    for (int i = 0; i < 64; ++i) {
        long a = static_cast<long>(std::floor(x));
        long h2 = a * h1 + h0, k2 = a * k1 + k0;
        // Stops before the new convergent is stored, so the last one within maxDen is the result.
        if (k2 > maxDen) break;
        h0 = h1;
        h1 = h2;
        k0 = k1;
        k1 = k2;
        double frac = x - a;
        // A remainder near zero means v is reached; going on would divide by it and add huge terms
        // made of rounding noise.
        if (frac < 1e-9 || std::fabs(double(h1) / k1 - v) < 1e-9) break;
        x = 1 / frac;
    }
    num = h1;
    den = k1 ? k1 : 1;
}

// A display aspect as the engine's "aspect" takes it: whole numbers x:y.
std::string AspectText(double ratio) {
    // The bound of 10000 keeps the numbers small while common shapes stay exact: 1.7778 computed
    // as 16/9 comes back as "16:9".
    long n = 0, d = 1;
    Fraction(ratio, 10000, n, d);
    return std::to_string(n) + ":" + std::to_string(d);
}

std::string RationalText(double v) {
    long n = 0, d = 1;
    Fraction(v, 100000, n, d);
    return std::to_string(n) + "/" + std::to_string(d);
}

// "30000/1001", "29.97", "30"; false for anything else.
bool ParseRate(const std::string& text, int& num, int& den) {
    if (Unset(text)) return false;
    size_t slash = text.find('/');
    if (slash != std::string::npos) {
        // Both parts are kept as written, so "30000/1001" stays exact, whereas the decimal "29.97"
        // becomes 2997/100. A zero or negative part is rejected by the final test.
        num = std::atoi(text.substr(0, slash).c_str());
        den = std::atoi(text.substr(slash + 1).c_str());
    } else {
        double v = std::atof(text.c_str());
        if (v <= 0) return false;
        long n = 0, d = 1;
        Fraction(v, 100000, n, d);
        num = static_cast<int>(n);
        den = static_cast<int>(d);
    }
    return num > 0 && den > 0;
}

bool OneOf(const std::string& codec, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return codec == n; });
}

// These two lists decide which level table LevelLimits searches; an encoder in neither gets no
// level limits and no level option.
bool IsH264(const std::string& encoder) {
    return OneOf(encoder, {"libx264", "libx264rgb", "libopenh264", "h264_vaapi", "h264_nvenc"});
}
bool IsH265(const std::string& encoder) {
    return OneOf(encoder, {"libx265", "hevc_vaapi", "hevc_nvenc"});
}

// The muxer an output extension chooses takes this codec as it is.
bool ContainerTakes(const std::string& ext, const std::string& codecName) {
    // The function pointer is null while the libraries are not loaded; the answer is then no, and
    // the stream is encoded instead of copied.
    if (codecName.empty() || !ff::av_guess_format) return false;
    // FFmpeg guesses the muxer from a file name, so a dummy "x" is put before the extension, which
    // must bring its dot: ".mp4" is looked up as "x.mp4".
    const AVOutputFormat* fmt = ff::av_guess_format(nullptr, ("x" + ext).c_str(), nullptr);
    const AVCodecDescriptor* d = ff::avcodec_descriptor_get_by_name(codecName.c_str());
    if (!fmt || !d) return false;
    // Just 1 counts as support. The query can also return 0 or a negative "not known", and both
    // lead to encoding.
    return ff::avformat_query_codec(fmt, d->id, FF_COMPLIANCE_NORMAL) == 1;
}

// Only the QuickTime family of muxers writes a display matrix.
bool KeepsDisplayMatrix(const std::string& ext) {
    if (!ff::av_guess_format) return false;
    const AVOutputFormat* fmt = ff::av_guess_format(nullptr, ("x" + ext).c_str(), nullptr);
    return fmt && OneOf(fmt->name, {"mp4", "mov", "ipod", "3gp", "3g2", "psp", "ismv", "f4v"});
}

// A setting without a list allows any source codec.
bool CopyAllowed(const TOptList& codecs, const std::string& source) {
    return !codecs || codecs->IndexOf(source) != -1;
}

// Encoders that want sizes in multiples of more than the chroma planes ask.
int EncoderAlign(const std::string& encoder) {
    // Raised above the chroma alignment by ShapeOutput, which takes the larger of the two.
    if (OneOf(encoder, {"h263", "h263p"})) return 4;
    return 1;
}

}  // namespace

TSourceFacts ReadSourceFacts(const TFFDecoder* probe, const std::string& videoSizeText) {
    TSourceFacts f;
    SplitFrameSize(videoSizeText, f.Width, f.Height);
    AVFormatContext* ctx = probe ? probe->FormatContext() : nullptr;
    if (!ctx || !ff::avcodec_get_name) return f;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && f.VideoCodec.empty() &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            f.VideoCodec = ff::avcodec_get_name(par->codec_id);
            // The engine turns the pictures upright as the display matrix
            // asks: the output is shaped from the picture as it is seen.
            const TOrientation orientation = StreamOrientation(st);
            const bool turned = orientation.SwapsSides();
            f.Turned = !orientation.Identity();
            if (par->width > 0 && par->height > 0) {
                f.Width = turned ? par->height : par->width;
                f.Height = turned ? par->width : par->height;
            }
            AVRational sar = ff::av_guess_sample_aspect_ratio(ctx, st, nullptr);
            if (sar.num > 0 && sar.den > 0) {
                f.SarNum = sar.num;
                f.SarDen = sar.den;
            }
            if (turned) std::swap(f.SarNum, f.SarDen);
            // The fastest a variable-rate clip runs: a device's limit must take
            // its fast parts, not only its average.
            const AVRational rate = SourceTopFrameRate(st);
            if (rate.num > 0 && rate.den > 0 && ::av_q2d(rate) <= 240) {
                f.RateNum = rate.num;
                f.RateDen = rate.den;
            }
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && f.AudioCodec.empty()) {
            f.AudioCodec = ff::avcodec_get_name(par->codec_id);
            f.SampleRate = par->sample_rate;
            f.Channels = par->ch_layout.nb_channels;
        }
    }
    return f;
}

void ApplyVideoSettingExtras(TMediaInfo& m, const TVideoCodc& v) {
    m.PixFmt = v.PixFmt;
    m.CodecProfile = v.CodecProfile;
    m.CodecLevel = v.Level;
    // The setting's own aspect is never filled by the reader; the codec file's
    // default is what the aspect box offers first.
    if (v.Aspect.empty()) m.Aspect = v.DefAspect;
}

TShape ShapePicture(const TShapeRequest& r) {
    TShape s;
    if (r.Width <= 0 || r.Height <= 0) return s;
    const double sar = r.Sar > 0 ? r.Sar : 1.0;
    const double dw = r.Width * sar;  // the source's display size, in rows
    const double dh = r.Height;
    int bw = 0, bh = 0;
    const bool sized = SplitFrameSize(r.Size, bw, bh) && bw > 0 && bh > 0;
    const double wantAspect = Unset(r.Aspect) ? 0 : RatioOf(r.Aspect);

    // Shrinks a size in proportion until the level's frame size takes it.
    auto withinLevel = [&](double& w, double& h) {
        if (r.MaxMacroblocks <= 0) return;
        double mbs = std::ceil(w / 16) * std::ceil(h / 16);
        if (mbs <= r.MaxMacroblocks) return;
        double f = std::sqrt(r.MaxMacroblocks / mbs);
        while (std::ceil(w * f / 16) * std::ceil(h * f / 16) > r.MaxMacroblocks) f *= 0.99;
        w *= f;
        h *= f;
    };

    if (!sized) {
        // The source's own size and shape, rounded to what the encoder takes.
        double w = r.Width, h = r.Height;
        withinLevel(w, h);
        s.Width = RoundTo(w, r.AlignW);
        s.Height = RoundTo(h, r.AlignH);
        s.KeepsSource = s.Width == r.Width && s.Height == r.Height && wantAspect == 0;
        s.Sar = wantAspect > 0 ? wantAspect * s.Height / s.Width : dw / dh * s.Height / s.Width;
        return s;
    }
    if (r.Zoom == "fit") {
        // Inside the box turned to the source's orientation, never enlarged.
        if (bw != bh && (dw < dh) != (bw < bh)) std::swap(bw, bh);
        double f = std::min({bw / dw, bh / dh, 1.0});
        double w = dw * f, h = dh * f;
        withinLevel(w, h);
        s.Width = std::min(RoundTo(w, r.AlignW), AlignDown(bw, r.AlignW));
        s.Height = std::min(RoundTo(h, r.AlignH), AlignDown(bh, r.AlignH));
        s.Sar = 1.0;
        return s;
    }
    s.Width = RoundTo(bw, r.AlignW);
    s.Height = RoundTo(bh, r.AlignH);
    s.Sar = wantAspect > 0 ? wantAspect * s.Height / s.Width : 1.0;
    if (r.Zoom != "letterbox" && r.Zoom != "crop") return s;  // stretched by the engine's scaler

    // The frame's display size, and the source scaled into (or over) it.
    const double fw = s.Width * s.Sar, fh = s.Height;
    const double f =
        r.Zoom == "letterbox" ? std::min(fw / dw, fh / dh) : std::max(fw / dw, fh / dh);
    const double pw = dw * f / s.Sar, ph = dh * f;  // in output pixels
    // Letterbox: the picture inside the frame, padded; crop: over it, cut.
    const bool boxed = r.Zoom == "letterbox";
    auto side = [boxed](int frame, double picture, int align) {
        const int p = RoundTo(picture, align);
        return boxed ? std::min(frame, p) : std::max(frame, p);
    };
    s.PictureWidth = side(s.Width, pw, r.AlignW);
    s.PictureHeight = side(s.Height, ph, r.AlignH);
    s.PictureLeft = AlignDown(std::abs(s.Width - s.PictureWidth) / 2, r.AlignW);
    s.PictureTop = AlignDown(std::abs(s.Height - s.PictureHeight) / 2, r.AlignH);
    s.Filters = "scale=" + std::to_string(s.PictureWidth) + ":" + std::to_string(s.PictureHeight) +
                ",setsar=" + RationalText(s.Sar);
    if (s.PictureWidth != s.Width || s.PictureHeight != s.Height) {
        s.Filters += std::string(boxed ? ",pad=" : ",crop=") + std::to_string(s.Width) + ":" +
                     std::to_string(s.Height) + ":" + std::to_string(s.PictureLeft) + ":" +
                     std::to_string(s.PictureTop) + (boxed ? ":black" : "");
    }
    return s;
}

// Returns true when num/den was changed. A maxRate, block rate or mbs of zero or less sets no
// limit; otherwise the stricter limit applies, such as 108000 blocks a second over 3600 blocks =
// 30.
bool CapFrameRate(int& num, int& den, double maxRate, long maxMbPerSecond, long mbs) {
    if (num <= 0 || den <= 0) return false;
    double limit = maxRate > 0 ? maxRate : 1e9;
    if (maxMbPerSecond > 0 && mbs > 0) limit = std::min(limit, double(maxMbPerSecond) / mbs);
    const double rate = double(num) / den;
    if (rate <= limit + 1e-6) return false;
    // Dropping every other frame keeps the motion even; any rate goes when nothing divides.
    for (int n = 2; n <= 8; ++n) {
        // Divisors are tried upwards, so the highest rate that fits wins: 60 under a limit of 30
        // becomes 60/2, 50 under 15 becomes 50/4. Below 10 frames a second division is given up
        // for the limit itself.
        if (rate / n <= limit + 1e-6 && rate / n >= 10) {
            den *= n;
            return true;
        }
    }
    long n = 0, d = 1;
    // Cutting to thousandths first keeps the fraction from ending above the limit; 7.5 becomes
    // 15/2.
    Fraction(std::floor(limit * 1000) / 1000, 100000, n, d);
    num = static_cast<int>(n);
    den = static_cast<int>(d);
    return true;
}

// Both limits are in 16x16 blocks, so ShapePicture and CapFrameRate need not know the codec. On
// false the outputs are untouched, and callers' zeros go on meaning "no limit".
bool LevelLimits(const std::string& codec, const std::string& level, long& maxFrameMbs,
                 long& maxMbPerSecond) {
    struct TLevel {
        const char* Name;
        long FrameMbs, MbPerSecond;
    };
    static const TLevel kH264[] = {
        {"1", 99, 1485},          {"1b", 99, 1485},          {"1.1", 396, 3000},
        {"1.2", 396, 6000},       {"1.3", 396, 11880},       {"2", 396, 11880},
        {"2.1", 792, 19800},      {"2.2", 1620, 20250},      {"3", 1620, 40500},
        {"3.1", 3600, 108000},    {"3.2", 5120, 216000},     {"4", 8192, 245760},
        {"4.1", 8192, 245760},    {"4.2", 8704, 522240},     {"5", 22080, 589824},
        {"5.1", 36864, 983040},   {"5.2", 36864, 2073600},   {"6", 139264, 4177920},
        {"6.1", 139264, 8355840}, {"6.2", 139264, 16711680},
    };
    // Luma samples a picture and a second, in 16x16 blocks.
    static const TLevel kH265[] = {
        {"1", 36864 / 256, 552960 / 256},           {"2", 122880 / 256, 3686400 / 256},
        {"2.1", 245760 / 256, 7372800 / 256},       {"3", 552960 / 256, 16588800 / 256},
        {"3.1", 983040 / 256, 33177600 / 256},      {"4", 2228224 / 256, 66846720 / 256},
        {"4.1", 2228224 / 256, 133693440 / 256},    {"5", 8912896 / 256, 267386880 / 256},
        {"5.1", 8912896 / 256, 534773760 / 256},    {"5.2", 8912896 / 256, 1069547520 / 256},
        {"6", 35651584 / 256, 1069547520 / 256},    {"6.1", 35651584 / 256, 2139095040 / 256},
        {"6.2", 35651584 / 256, 4278190080L / 256},
    };
    // The tables write whole levels without a fraction, so "4.0" is looked up as "4".
    std::string name = level;
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ".0") == 0)
        name.resize(name.size() - 2);
    // Generic because the two tables have different lengths and each must stay an array for the
    // range loop.
    auto find = [&](const auto& table) {
        for (const TLevel& l : table) {
            if (name == l.Name) {
                maxFrameMbs = l.FrameMbs;
                maxMbPerSecond = l.MbPerSecond;
                return true;
            }
        }
        return false;
    };
    if (IsH264(codec)) return find(kH264);
    if (IsH265(codec)) return find(kH265);
    return false;
}

bool CopiesSourceVideo(const TMediaInfo& m, const TSourceFacts& src) {
    const TVideoCodc* v = m.VideoSettings;
    if (!v || !v->CopySource || !m.Profile || m.Profile->VideoCodecs.empty()) return false;
    const bool cropped = m.Crop && m.Crop->Enabled &&
                         (m.Crop->LeftPercent > 0 || m.Crop->TopPercent > 0 ||
                          m.Crop->RightPercent > 0 || m.Crop->BottomPercent > 0);
    const bool marked = m.Watermark && m.Watermark->Enabled && !m.Watermark->Text.empty();
    return CopyAllowed(v->CopyCodecs, src.VideoCodec) && !cropped && !marked &&
           Unset(m.FrameSize) && Unset(m.FrameRate) && Unset(m.Aspect) &&
           ContainerTakes("." + m.Ext, src.VideoCodec) &&
           // Copied pictures stay as stored: sideways where the matrix is lost.
           (!src.Turned || KeepsDisplayMatrix("." + m.Ext));
}

void ShapeInput(const TMediaInfo& m, const TSourceFacts& src, TInputOptions& in) {
    if (!CopiesSourceVideo(m, src)) return;
    // Extra options are separated by line breaks, so existing ones stay intact.
    if (!in.ExtOptions.empty()) in.ExtOptions += "\n";
    // Asks the demuxer to fill in missing presentation times, as copied packets do not get new
    // ones from an encoder.
    in.ExtOptions += "fflags=+genpts";
}

namespace {

// The steps the output picture's sides come in: the pixel format's chroma
// and the encoder's own.
void PictureAlignment(const std::string& pixFmt, const std::string& encoder, int& alignW,
                      int& alignH) {
    alignW = alignH = 2;
    if (!pixFmt.empty() && ff::av_get_pix_fmt) {
        AVPixelFormat fmt = ff::av_get_pix_fmt(pixFmt.c_str());
        if (const AVPixFmtDescriptor* d =
                fmt == AV_PIX_FMT_NONE ? nullptr : ff::av_pix_fmt_desc_get(fmt)) {
            alignW = 1 << d->log2_chroma_w;
            alignH = 1 << d->log2_chroma_h;
        }
    }
    alignW = std::max(alignW, EncoderAlign(encoder));
    alignH = std::max(alignH, EncoderAlign(encoder));
}

// The size, aspect and filters of the shaped picture into the record.
void SetPictureSize(const TShape& s, int cw, int ch, bool cropped, TOutputOptions& o) {
    if (!s.Filters.empty()) {
        // The engine's own scaler stays out: the chain scales the cropped
        // picture itself, and the aspect is given for the size it starts from.
        o.VideoFilters = s.Filters;
        o.FrameSize.clear();
        o.FrameAspectRatio = AspectText(s.Sar * cw / ch);
    } else {
        o.FrameSize = SizeText(s.Width, s.Height);
        if (s.KeepsSource && !cropped)
            o.FrameAspectRatio.clear();  // the engine keeps the source's own
        else
            o.FrameAspectRatio = AspectText(s.Sar * s.Width / s.Height);
    }
}

// The frame rate: the chosen one or the source's, capped by the setting and
// the level for the shaped picture's size.
void SetFrameRate(const TMediaInfo& m, const TSourceFacts& src, const TShape& s,
                  const std::string& encoder, long maxMbPerSecond, TOutputOptions& o) {
    int num = 0, den = 0;
    const bool explicitRate = ParseRate(m.FrameRate, num, den);
    if (!explicitRate) {
        num = src.RateNum;
        den = src.RateDen;
    }
    long mbs = long((s.Width + 15) / 16) * ((s.Height + 15) / 16);
    int capNum = num, capDen = den;
    bool capped = CapFrameRate(capNum, capDen, std::atof(m.VideoSettings->MaxFrameRate.c_str()),
                               maxMbPerSecond, mbs);
    if (capped) {
        o.FrameRate = std::to_string(capNum) + "/" + std::to_string(capDen);
    } else if (encoder == "libx264" && num > 0 && den > 0) {
        // The chosen rate, rather than a fixed 30; none for the source's, so
        // that the engine keeps the source's timing (a variable rate too).
        o.FrameRate = explicitRate ? std::to_string(num) + "/" + std::to_string(den) : "";
    }
}

}  // namespace

TShapeRequest OutputShapeRequest(const TMediaInfo& m, const std::string& encoder,
                                 const TSourceFacts& src, int cw, int ch, bool cropped) {
    TShapeRequest r;
    r.Width = cw;
    r.Height = ch;
    r.Sar = double(src.SarNum) / std::max(1, src.SarDen);
    if (Unset(m.FrameSize) && cropped) {
        // At the source's size the cut picture is scaled back up; its pixels
        // take the aspect that keeps the cut picture's shape.
        r.Width = src.Width;
        r.Height = src.Height;
        r.Sar = (cw * r.Sar / ch) / (double(src.Width) / src.Height);
    }
    r.Size = m.FrameSize;
    r.Zoom = m.Zoom;
    r.Aspect = m.Aspect;
    PictureAlignment(m.PixFmt, encoder, r.AlignW, r.AlignH);
    long maxFrameMbs = 0, maxMbPerSecond = 0;
    if (!m.CodecLevel.empty() && m.CodecLevel != "auto" &&
        LevelLimits(encoder, m.CodecLevel, maxFrameMbs, maxMbPerSecond))
        r.MaxMacroblocks = static_cast<int>(maxFrameMbs);
    return r;
}

void ShapeOutput(const TMediaInfo& m, const TSourceFacts& src, TOutputOptions& o, TShape* shaped) {
    const TVideoCodc* v = m.VideoSettings;
    const TAudioCodc* a = m.AudioSettings;

    // The source's own streams, when the container takes them as they are.
    if (a && a->CopySource && !o.DisableAudio && CopyAllowed(a->CopyCodecs, src.AudioCodec) &&
        m.Volume == 100 && ContainerTakes(o.FileExt, src.AudioCodec)) {
        o.AudioCodec = "copy";
    }
    if (o.DisableVideo || !v) return;
    const bool cropped = o.CropTop > 0 || o.CropBottom > 0 || o.CropLeft > 0 || o.CropRight > 0;
    if (CopiesSourceVideo(m, src)) {
        o.VideoCodec = "copy";
        o.VideoPreset.clear();
        o.FrameRate.clear();
        o.FrameSize.clear();
        o.FrameAspectRatio.clear();
        return;
    }
    const std::string encoder = o.VideoCodec.empty() ? v->Codec : o.VideoCodec;

    o.PixelFormat = m.PixFmt;
    if (o.VideoTag.empty()) o.VideoTag = v->CodecTag;
    long maxFrameMbs = 0, maxMbPerSecond = 0;
    const bool leveled = !m.CodecLevel.empty() && m.CodecLevel != "auto" &&
                         LevelLimits(encoder, m.CodecLevel, maxFrameMbs, maxMbPerSecond);
    o.VideoProfile = m.CodecProfile;
    if (leveled) o.VideoLevel = m.CodecLevel;

    // The picture after the crop bands.
    int cw = src.Width, ch = src.Height;
    if (o.CropLeft > 0) cw -= o.CropLeft;
    if (o.CropRight > 0) cw -= o.CropRight;
    if (o.CropTop > 0) ch -= o.CropTop;
    if (o.CropBottom > 0) ch -= o.CropBottom;
    if (cw <= 0 || ch <= 0) return;
    const TShapeRequest r = OutputShapeRequest(m, encoder, src, cw, ch, cropped);
    TShape s = ShapePicture(r);
    if (shaped) *shaped = s;
    SetPictureSize(s, cw, ch, cropped, o);
    SetFrameRate(m, src, s, encoder, maxMbPerSecond, o);
}

}  // namespace zv
