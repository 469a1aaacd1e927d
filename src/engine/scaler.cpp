#include "engine/scaler.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "runtime/ffapi.h"
#include "runtime/handles.h"

namespace zv {

namespace {

bool Holds(SwsContext* ctx, const char* name, int64_t value) {
    int64_t v = 0;
    return ff::av_opt_get_int(ctx, name, 0, &v) >= 0 && v == value;
}

int Threads(const TScalerShape& s) { return s.Threads < 0 ? 1 : s.Threads; }

bool Scales(SwsContext* ctx, const TScalerShape& s) {
    // A scaler asked for as many threads as the machine has reads back the
    // count it chose, which is never one.
    int64_t threads = 0;
    const bool sameThreads = ff::av_opt_get_int(ctx, "threads", 0, &threads) >= 0 &&
                             (Threads(s) == 0 ? threads != 1 : threads == Threads(s));
    return sameThreads && Holds(ctx, "srcw", s.SrcWidth) && Holds(ctx, "srch", s.SrcHeight) &&
           Holds(ctx, "src_format", s.SrcFormat) && Holds(ctx, "dstw", s.DstWidth) &&
           Holds(ctx, "dsth", s.DstHeight) && Holds(ctx, "dst_format", s.DstFormat) &&
           Holds(ctx, "sws_flags", static_cast<unsigned>(s.Flags));
}

}  // namespace

int ScalerThreads(int codecThreads, int runningTasks, int cpus) {
    // Four bands keep a picture of video size well ahead of any encoder;
    // more gain no speed and take the caches from the encoder's threads
    // (measured: eight made a conversion's cpu time 2 to 4 % larger). Beside
    // other conversions the encoders have the processors busy already: six at
    // once on 15 processors took 5 % less time with one band than with four.
    constexpr int kMostThreads = 4;
    if (codecThreads > 0) return codecThreads;
    if (cpus <= 0) cpus = ff::av_cpu_count ? ff::av_cpu_count() : 1;
    const int share = cpus / (2 * std::max(runningTasks, 1));
    return std::clamp(share, 1, kMostThreads);
}

SwsContext* CachedScaler(SwsContext* ctx, const TScalerShape& shape) {
    TScalerHandle kept(ctx);
    if (kept && Scales(kept.get(), shape)) return kept.release();
    // The thread count is an option of the context, which the one-call
    // constructors of the library do not take.
    kept.reset(ff::sws_alloc_context());
    if (!kept) return nullptr;
    const std::pair<const char*, int64_t> options[] = {
        {"srcw", shape.SrcWidth},
        {"srch", shape.SrcHeight},
        {"src_format", shape.SrcFormat},
        {"dstw", shape.DstWidth},
        {"dsth", shape.DstHeight},
        {"dst_format", shape.DstFormat},
        {"sws_flags", static_cast<unsigned>(shape.Flags)},
        {"threads", Threads(shape)},
    };
    for (const auto& [name, value] : options) {
        if (ff::av_opt_set_int(kept.get(), name, value, 0) < 0) return nullptr;
    }
    if (ff::sws_init_context(kept.get(), nullptr, nullptr) < 0) return nullptr;
    return kept.release();
}

int ScalePicture(SwsContext* ctx, const AVFrame* src, AVFrame* dst) {
    // The frame call is the one that runs the scaler's threads. It takes
    // references to both pictures, so each must own its buffers; a picture
    // that borrows its memory goes the row-pointer way, on this thread.
    if (src->buf[0] && dst->buf[0]) {
        const int rows = ff::sws_scale_frame(ctx, dst, src);
        if (rows >= 0) return rows;
    }
    return ff::sws_scale(ctx, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
}

}  // namespace zv
