// Encoding of frames and writing of packets to the output files.
#include <algorithm>
#include <chrono>
#include <cmath>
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

int64_t TTranscoder::EncodeFrame(TOutputStream& ost, AVFrame* frame) {
    AVCodecContext* enc = ost.primary->enc;
    const bool audio = enc->codec_type == AVMEDIA_TYPE_AUDIO;
    const char* failure = audio ? "Audio encoding failed" : "Video encoding failed";
    if (!frame && EncoderWouldHangOnDrain(enc)) return 0;  // it holds nothing to drain
    int ret = ff::avcodec_send_frame(enc, frame);
    if (ret == AVERROR_EOF) return 0;  // drained already
    if (ret < 0) {
        Log(llError, std::string(failure) + ": " + ErrStr(ret));
        Fail(failure);
    }
    int64_t total = 0;
    for (;;) {
        ret = ff::avcodec_receive_packet(enc, encPkt_);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) Fail(failure);
        total += encPkt_->size;
        if (audio)
            t_.AudioSize += encPkt_->size;
        else
            t_.VideoSize += encPkt_->size;
        size_t sdSize = 0;
        const uint8_t* sd =
            ff::av_packet_get_side_data(encPkt_, AV_PKT_DATA_QUALITY_STATS, &sdSize);
        if (sd && sdSize >= 6) {
            int32_t q;
            std::memcpy(&q, sd, 4);
            ost.primary->lastQuality = q;
            ost.primary->lastPictType = sd[4];
            const int nbErr = sd[5];
            ost.primary->hasError = nbErr > 0;
            for (int i = 0; i < nbErr && i < 4 && sdSize >= 8 + 8 * static_cast<size_t>(i + 1); ++i)
                std::memcpy(&ost.primary->lastError[i], sd + 8 + 8 * i, 8);
        }
        if (ost.primary->logfile && enc->stats_out) fputs(enc->stats_out, ost.primary->logfile);
        encPkt_->stream_index = ost.st->index;
        ff::av_packet_rescale_ts(encPkt_, enc->time_base, ost.st->time_base);
        WritePacket(ost, encPkt_);
    }
    // Some encoders leave their last statistics for after the final packet.
    if (!frame && ost.primary->logfile && enc->stats_out)
        fputs(enc->stats_out, ost.primary->logfile);
    return total;
}

void TTranscoder::WritePacket(TOutputStream& ost, AVPacket* pkt) {
    if (!ost.primary->bsfs.empty()) {
        RunFilters(ost, 0, pkt);
        return;
    }
    MuxPacket(ost, pkt);
}

void TTranscoder::MuxPacket(TOutputStream& ost, AVPacket* pkt) {
    AVFormatContext* oc = t_.OutputFiles[ost.fileIndex]->Context;
    const AVRational filtered = ost.primary->bsfTimeBase;
    if (!ost.primary->bsfs.empty() && filtered.num > 0 &&
        av_cmp_q(filtered, ost.st->time_base) != 0)
        ff::av_packet_rescale_ts(pkt, filtered, ost.st->time_base);
    // The stream's time is where its next packet would start.
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE) {
        const AVRational tb = ost.st->time_base;
        double t = (ts + pkt->duration) * (static_cast<double>(tb.num) / tb.den);
        const AVRational fr = ost.st->avg_frame_rate;
        if (pkt->duration <= 0 && ost.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && fr.num > 0)
            t += static_cast<double>(fr.den) / fr.num;
        if (t > ost.outTime) ost.outTime = t;
    }
    pkt->stream_index = ost.st->index;
    int ret = ff::av_interleaved_write_frame(oc, pkt);
    if (ret < 0) Fail("av_interleaved_write_frame(): " + ErrStr(ret));
}

}  // namespace zv
