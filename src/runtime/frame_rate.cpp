#include "runtime/frame_rate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runtime/ffapi.h"

namespace zv {

namespace {

bool Usable(AVRational r) { return r.num > 0 && r.den > 0 && av_q2d(r) <= 1000; }

// The shortest spacing of the index's pictures that lasts for three pictures
// in a row, in the stream's time base; 0 when the index does not list every
// picture. The library keeps an index in time order: one pass, no copy.
int64_t ShortestSpacing(AVStream* st) {
    const int count = ff::avformat_index_get_entries_count(st);
    if (count < 4) return 0;
    bool everyPicture = false;  // an index of key pictures only says little of the rate
    int64_t last = AV_NOPTS_VALUE;
    int64_t gaps[3] = {};
    int seen = 0;
    int64_t shortest = INT64_MAX;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* e = ff::avformat_index_get_entry(st, i);
        if (!e || e->timestamp == AV_NOPTS_VALUE) continue;
        if (!(e->flags & AVINDEX_KEYFRAME)) everyPicture = true;
        if (last != AV_NOPTS_VALUE && e->timestamp > last) {
            gaps[seen % 3] = e->timestamp - last;
            // The middle of each three gaps: the jitter of a single early
            // picture is followed by a late one and does not count, a burst
            // of fast pictures does.
            if (++seen >= 3) {
                int64_t w[3] = {gaps[0], gaps[1], gaps[2]};
                std::sort(w, w + 3);
                shortest = std::min(shortest, w[1]);
            }
        }
        if (last == AV_NOPTS_VALUE || e->timestamp > last) last = e->timestamp;
    }
    return everyPicture && shortest != INT64_MAX ? shortest : 0;
}

AVRational Snapped(double rate) {
    static const AVRational kCommon[] = {
        {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001}, {30, 1},  {48, 1},
        {50, 1},       {60000, 1001}, {60, 1}, {90, 1},       {100, 1}, {120000, 1001},
        {120, 1},      {240, 1},      {15, 1}, {12, 1},       {10, 1},  {20, 1}};
    // Jitter makes the shortest spacing a little short, so a common rate a
    // little above is taken, and one only just below: a constant rate below
    // the real one loses a picture every so often.
    AVRational best{0, 1};
    double bestError = 1;
    for (AVRational c : kCommon) {
        const double ratio = av_q2d(c) / rate;
        const double error = std::fabs(ratio - 1.0);
        if (ratio >= 0.995 && ratio <= 1.015 && error < bestError) {
            bestError = error;
            best = c;
        }
    }
    if (best.num) return best;
    return ff::av_d2q(rate, 1001000);
}

}  // namespace

AVRational SourceTopFrameRate(AVStream* st) {
    if (!st) return {0, 1};
    const int64_t spacing = ShortestSpacing(st);
    if (spacing > 0 && st->time_base.num > 0 && st->time_base.den > 0) {
        const double rate = st->time_base.den / (static_cast<double>(spacing) * st->time_base.num);
        // A constant-rate source keeps its exact base rate (30000/1001 where
        // a coarse clock makes the spacing look like 30); stamps closer than
        // any camera films are taken for broken ones.
        if (Usable(st->r_frame_rate) && std::fabs(rate / av_q2d(st->r_frame_rate) - 1.0) <= 0.015)
            return st->r_frame_rate;
        if (rate > 0 && rate <= 480) return Snapped(rate);
    }
    if (Usable(st->r_frame_rate)) return st->r_frame_rate;
    if (Usable(st->avg_frame_rate)) return st->avg_frame_rate;
    return {0, 1};
}

}  // namespace zv
