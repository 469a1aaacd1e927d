// Subtitle output: encoding decoded subtitles into packets.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "engine/encoder_close.h"
#include "engine/engine_util.h"
#include "engine/transcode.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"

namespace zv {

void TTranscoder::SubtitleOutput(TOutputStream& ost, TInputStream& ist, AVSubtitle* sub,
                                 int64_t pts) {
    if (pts == AV_NOPTS_VALUE) {
        if (t_.ExitOnError) Fail("Subtitle packets must have a pts");
        Log(llError, "Subtitle packets must have a pts");
        return;
    }
    constexpr int kSubtitleOutSize = 1048576;
    if (!subtitleOut_) {
        subtitleOut_ = static_cast<uint8_t*>(ff::av_malloc(kSubtitleOutSize));
        if (!subtitleOut_) Fail("av_mallocz fail");
    }
    AVCodecContext* enc = ost.primary->enc;
    // An event without pictures or text only ends the previous one, which
    // carries its own display time; DVB alone writes a clearing packet.
    if (sub->num_rects == 0 && enc->codec_id != AV_CODEC_ID_DVB_SUBTITLE) return;
    const int times = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
    // The clearing packet hides the rectangles; they are restored so that they are freed.
    const unsigned numRects = sub->num_rects;
    for (int i = 0; i < times; ++i) {
        // Shifted by the output's start time like the pictures, so that they stay in step.
        int64_t subPts = ff::av_rescale_q(pts, ist.st->time_base, kMicro) - t_.StartTime +
                         static_cast<int64_t>(sub->start_display_time) * 1000;
        sub->end_display_time -= sub->start_display_time;
        sub->start_display_time = 0;
        // An event from before the output's start (a clip) shows only the
        // part after it, or nothing: a negative time would move every stream.
        if (i == 0 && subPts < 0) {
            const int64_t end = subPts + static_cast<int64_t>(sub->end_display_time) * 1000;
            if (sub->end_display_time != UINT32_MAX) {
                if (end <= 0) return;
                sub->end_display_time = static_cast<uint32_t>(end / 1000);
            }
            subPts = 0;
        } else if (subPts < 0) {
            subPts = 0;
        }
        sub->pts = subPts;
        if (i == 1) sub->num_rects = 0;  // the second packet clears the picture
        int size = ff::avcodec_encode_subtitle(enc, subtitleOut_, kSubtitleOutSize, sub);
        if (size < 0) {
            Log(llError, "Subtitle encoding failed: " + ErrStr(size));
            Fail("Subtitle encoding failed");
        }
        AVPacket* opkt = OutPacket(ost);
        if (ff::av_new_packet(opkt, size) < 0) Fail("av_mallocz fail");
        std::memcpy(opkt->data, subtitleOut_, static_cast<size_t>(size));
        opkt->stream_index = ost.st->index;
        opkt->pts = ff::av_rescale_q(subPts, kMicro, ost.st->time_base);
        if (enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE)
            opkt->pts +=
                ff::av_rescale_q(i == 0 ? 0 : 90 * static_cast<int64_t>(sub->end_display_time),
                                 AVRational{1, 90000}, ost.st->time_base);
        opkt->dts = opkt->pts;
        // Containers take a text's display time from the packet.
        if (enc->codec_id != AV_CODEC_ID_DVB_SUBTITLE)
            opkt->duration =
                ff::av_rescale_q(sub->end_display_time, AVRational{1, 1000}, ost.st->time_base);
        WritePacket(ost, opkt);
    }
    sub->num_rects = numRects;
}

}  // namespace zv
