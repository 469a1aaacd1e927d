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

// The times of the video stream's pictures (µs from the container's start,
// in presentation order) and its key frames, from the packets alone.
std::string ReadPictures(AVFormatContext* ic, int video, const TPlanProceed& proceed,
                         std::vector<int64_t>& pictures, int64_t& keyFrames) {
    const AVStream* st = ic->streams[video];
    const int64_t start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
    // Only the pictures' packets are read: the demuxer skips the others' data.
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (static_cast<int>(i) != video) ic->streams[i]->discard = AVDISCARD_ALL;
    TPacketHandle pkt(ff::av_packet_alloc());
    if (!pkt) return ErrorText("packet", AVERROR(ENOMEM));
    std::vector<int64_t> keys;
    int rc;
    while ((rc = ff::av_read_frame(ic, pkt.get())) >= 0) {
        if (pkt->stream_index == video) {
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE) {
                const int64_t us = ff::av_rescale_q(ts, st->time_base, kMicros) - start;
                pictures.push_back(us);
                if (pkt->flags & AV_PKT_FLAG_KEY) keys.push_back(us);
            }
        }
        ff::av_packet_unref(pkt.get());
        if (proceed && !proceed()) return "stopped while cutting into chunks";
    }
    if (rc != AVERROR_EOF) return ErrorText(ic->url ? ic->url : "source", rc);
    std::sort(pictures.begin(), pictures.end());
    pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
    std::sort(keys.begin(), keys.end());
    keyFrames = std::unique(keys.begin(), keys.end()) - keys.begin();
    return {};
}

}  // namespace

TChunkPlan PlanChunks(const std::string& fileName, int count, const TPlanProceed& proceed) {
    return PlanChunksIn(fileName, count, 0, -1, proceed);
}

TChunkPlan PlanChunksIn(const std::string& fileName, int count, int64_t from, int64_t to,
                        const TPlanProceed& proceed) {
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
    plan.Duration = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration;
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    plan.PictureTime =
        rate.num > 0 ? ff::av_rescale_q(1, AVRational{rate.den, rate.num}, kMicros) : 40000;

    std::vector<int64_t> pictures;
    const std::string why = ReadPictures(ic.get(), video, proceed, pictures, plan.KeyFrames);
    if (!why.empty()) return Refuse(plan, why);
    if (plan.KeyFrames == 0) return Refuse(plan, fileName + ": the video has no key frames");
    if (plan.Duration <= 0) plan.Duration = pictures.back() + plan.PictureTime;
    if (clipped) {
        if (to < 0 || to > plan.Duration) to = plan.Duration;
        if (to <= from) return Refuse(plan, fileName + ": the range is empty");
        // The pictures the range shows: a picture under its start too.
        std::erase_if(pictures, [&](int64_t p) { return p + plan.PictureTime <= from || p >= to; });
        plan.Duration = to;
    }
    plan.Pictures = static_cast<int64_t>(pictures.size());
    if (plan.Pictures < count)
        return Refuse(plan, Format("%s: the video has %lld pictures, too few for %d chunks",
                                   fileName.c_str(), static_cast<long long>(plan.Pictures), count));

    // Chunk k begins at the picture that starts the k-th equal share of the
    // pictures (rounded to the nearer): with count <= pictures each share
    // holds one at least. The first begins where the range does.
    for (int k = 0; k < count; ++k) {
        TChunkPiece p;
        const int64_t at = (2 * k * plan.Pictures + count) / (2 * count);
        p.Start = k == 0 ? (clipped ? from : 0) : pictures[static_cast<size_t>(at)];
        if (k > 0) plan.Pieces.back().End = p.Start;
        plan.Pieces.push_back(p);
    }
    return plan;
}

void ChunkClip(const TChunkPlan& plan, size_t k, int64_t& start, int64_t& duration) {
    const TChunkPiece& p = plan.Pieces.at(k);
    const int64_t quarter = std::max<int64_t>(plan.PictureTime / 4, 1);
    // The input seeks back to the key frame at or before the start and the
    // engine drops the pictures ahead of it; it reads on to the end by decoding
    // time and drops the pictures from the end on, so the next piece's first
    // picture is its own.
    start = p.Start;
    duration = p.End < 0 ? -1 : p.End - quarter - start;
}

}  // namespace zv
