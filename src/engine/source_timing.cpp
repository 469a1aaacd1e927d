#include "engine/source_timing.h"

#include <cstring>
#include <initializer_list>

#include "runtime/ffapi.h"
#include "runtime/frame_rate.h"

namespace zv {

namespace {

bool Valid(AVRational r) { return r.num > 0 && r.den > 0; }

bool OneOf(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

// Encoders that take any clock: they count time from the pictures' stamps.
// The others (the MPEG-4 part 2, H.263, WMV and MPEG-1/2 family, Theora,
// Xvid) share out their bitrate per clock tick or write the clock into the
// stream as the picture rate: they count in pictures of the top rate.
bool TakesAnyClock(const AVCodec* codec) {
    return codec && !codec->supported_framerates &&
           OneOf(codec->name, {"libx264", "libx264rgb", "libx265", "libvpx", "libvpx-vp9",
                               "libaom-av1", "libsvtav1", "librav1e"});
}

// The picture rate to run at: the top rate, or the codec's slowest rate that
// is not slower (its fastest when all are). The MPEG-1/2 list ends in
// unofficial rates below 20 that the encoder refuses by default.
AVRational ConstantRate(const AVCodec* codec, AVRational top, bool forceFps) {
    if (!codec || !codec->supported_framerates || forceFps) return top;
    AVRational best{0, 1}, fastest{0, 1};
    for (const AVRational* r = codec->supported_framerates; r->num; ++r) {
        if (av_q2d(*r) < 20) continue;
        if (!fastest.num || av_cmp_q(*r, fastest) > 0) fastest = *r;
        if (av_cmp_q(*r, top) >= 0 && (!best.num || av_cmp_q(*r, best) < 0)) best = *r;
    }
    return best.num ? best : fastest.num ? fastest : top;
}

}  // namespace

bool StoresPictureTimes(const AVOutputFormat* format) {
    if (!format || !format->name || (format->flags & AVFMT_NOTIMESTAMPS)) return false;
    return OneOf(format->name, {"mp4", "mov", "3gp", "3g2", "ipod", "psp", "ismv", "f4v",
                                "matroska", "webm", "flv", "mpegts", "asf", "asf_stream", "nut"});
}

TSourceTiming ChooseSourceTiming(const AVOutputFormat* format, const AVCodec* codec,
                                 AVStream* source, AVRational fallback, int videoSync,
                                 bool forceFps) {
    TSourceTiming t;
    AVRational top = SourceTopFrameRate(source);
    if (!Valid(top)) top = Valid(fallback) ? fallback : AVRational{25, 1};
    t.frameRate = top;
    t.ownTimes = videoSync != 1 && StoresPictureTimes(format);
    if (t.ownTimes && TakesAnyClock(codec)) {
        // The source's own clock when it is fine enough for its pictures.
        AVRational tb = source ? source->time_base : AVRational{0, 1};
        if (Valid(tb)) ff::av_reduce(&tb.num, &tb.den, tb.num, tb.den, 1 << 30);
        if (Valid(tb) && tb.den <= 1000000 && av_q2d(tb) * av_q2d(top) <= 1.0)
            t.timeBase = tb;
        else
            t.timeBase = AVRational{1, 90000};
        return t;
    }
    // A clock of pictures at the top rate: where the container keeps times the
    // slower pictures are stamped on it, elsewhere they are repeated.
    const AVRational rate = ConstantRate(codec, top, forceFps);
    t.timeBase = AVRational{rate.den, rate.num};
    t.frameRate = rate;
    return t;
}

}  // namespace zv
