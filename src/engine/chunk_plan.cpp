#include "engine/chunk_plan.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/ffapi.h"
#include "runtime/handles.h"
#include "runtime/loader.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"
#include "runtime/unicode_io.h"

namespace zv {

namespace {

constexpr AVRational kMicros{1, 1000000};

TChunkPlan Refuse(TChunkPlan plan, const std::string& why) {
    plan.Pieces.clear();
    plan.Error = why;
    return plan;
}

}  // namespace

TChunkPlan PlanChunks(const std::string& fileName, int count) {
    return PlanChunksIn(fileName, count, 0, -1);
}

TChunkPlan PlanChunksIn(const std::string& fileName, int count, int64_t from, int64_t to) {
    TChunkPlan plan;
    const bool clipped = from > 0 || to >= 0;
    if (count < 1) return Refuse(plan, "the number of chunks must be at least 1");
    AVFormatContext* opened = nullptr;
    int rc = OpenInputFile(&opened, FileNameToURL(fileName), nullptr, nullptr);
    if (rc < 0) return Refuse(plan, ErrorText(fileName, rc));
    TInputFileHandle ic(opened);
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        rc = ff::avformat_find_stream_info(ic.get(), nullptr);
    }
    if (rc < 0) return Refuse(plan, fileName + ": could not find codec parameters");
    const int video = ff::av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return Refuse(plan, fileName + ": no video stream to cut into chunks");
    const AVStream* st = ic->streams[video];
    const int64_t start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
    plan.Duration = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration;
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    plan.PictureTime =
        rate.num > 0 ? ff::av_rescale_q(1, AVRational{rate.den, rate.num}, kMicros) : 40000;

    // The key frames in presentation order, from the packets alone.
    std::vector<int64_t> keys;
    int64_t last = AV_NOPTS_VALUE;
    TPacketHandle pkt(ff::av_packet_alloc());
    if (!pkt) return Refuse(plan, ErrorText("packet", AVERROR(ENOMEM)));
    while ((rc = ff::av_read_frame(ic.get(), pkt.get())) >= 0) {
        if (pkt->stream_index == video) {
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE) {
                const int64_t us = ff::av_rescale_q(ts, st->time_base, kMicros) - start;
                if (pkt->flags & AV_PKT_FLAG_KEY) keys.push_back(us);
                if (last == AV_NOPTS_VALUE || us > last) last = us;
            }
        }
        ff::av_packet_unref(pkt.get());
    }
    if (rc != AVERROR_EOF) return Refuse(plan, ErrorText(fileName, rc));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    plan.KeyFrames = static_cast<int64_t>(keys.size());
    if (keys.empty()) return Refuse(plan, fileName + ": the video has no key frames");
    if (plan.Duration <= 0 && last != AV_NOPTS_VALUE) plan.Duration = last + plan.PictureTime;
    if (clipped) {
        // The range's own start begins the first chunk (the engine seeks to
        // it as for one piece); only key frames well inside it cut.
        if (to < 0 || (plan.Duration > 0 && to > plan.Duration)) to = plan.Duration;
        if (to <= from) return Refuse(plan, fileName + ": the range is empty");
        const int64_t margin = plan.PictureTime;
        std::erase_if(keys, [&](int64_t k) { return k < from + margin || k > to - margin; });
        keys.insert(keys.begin(), from);
        plan.Duration = to;
    }
    if (static_cast<int64_t>(keys.size()) < count)
        return Refuse(plan, Format("%s: the video has %lld key frames, too few for %d chunks",
                                   fileName.c_str(), static_cast<long long>(keys.size()), count));

    // Chunk k begins at the key frame nearest to k/count of the length (the
    // earlier one of two as near), never before the previous chunk's, and
    // leaving one key frame for each chunk after it.
    std::vector<size_t> at{0};
    for (int k = 1; k < count; ++k) {
        const int64_t target = keys.front() + (plan.Duration - keys.front()) * k / count;
        size_t best = at.back() + 1;
        for (size_t i = best; i + static_cast<size_t>(count - k) <= keys.size(); ++i) {
            if (std::llabs(keys[i] - target) < std::llabs(keys[best] - target)) best = i;
        }
        at.push_back(best);
    }
    for (size_t k = 0; k < at.size(); ++k) {
        TChunkPiece p;
        p.Start = keys[at[k]];
        p.End = k + 1 < at.size() ? keys[at[k + 1]] : -1;
        plan.Pieces.push_back(p);
    }
    return plan;
}

void ChunkClip(const TChunkPlan& plan, size_t k, int64_t& start, int64_t& duration) {
    const TChunkPiece& p = plan.Pieces.at(k);
    const int64_t quarter = std::max<int64_t>(plan.PictureTime / 4, 1);
    // The seek back lands on the key frame itself; the engine keeps no
    // picture before the start, so the start may not lie after it. The first
    // chunk begins where the source does: nothing to seek.
    start = k == 0 ? 0 : p.Start;
    duration = p.End < 0 ? -1 : p.End - quarter - start;
}

}  // namespace zv
