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

// Each output stream keeps one packet, allocated on first use and reused afterwards. The stream
// still owns it, so callers move its contents out but must not free it.
AVPacket* TTranscoder::OutPacket(TOutputStream& ost) {
    if (!ost.outPkt) ost.outPkt.reset(ff::av_packet_alloc());
    if (!ost.outPkt) Fail("av_mallocz fail");
    return ost.outPkt.get();
}

// Sends one frame and then collects packets until the encoder asks for more input (EAGAIN) or has
// ended (EOF). A null frame starts the drain. The result is the byte total of the packets that
// came out, so it is 0 while the encoder still holds the picture back.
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
    AVPacket* encPkt = OutPacket(ost);
    for (;;) {
        // The call unreferences encPkt before filling it, which is why one packet can serve the
        // whole loop.
        ret = ff::avcodec_receive_packet(enc, encPkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) Fail(failure);
        total += encPkt->size;
        size_t sdSize = 0;
        const uint8_t* sd = ff::av_packet_get_side_data(encPkt, AV_PKT_DATA_QUALITY_STATS, &sdSize);
        // The quality lies in bytes 0 to 3, the picture type in byte 4, the error count in byte 5
        // and the 8-byte errors from offset 8. The loop bound keeps each read inside the data:
        // with sdSize 24 it copies errors 0 and 1, as a third would need 32 bytes.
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
        encPkt->stream_index = ost.st->index;
        // For example, pts 3 in 1/25 becomes 10800 in 1/90000.
        ff::av_packet_rescale_ts(encPkt, enc->time_base, ost.st->time_base);
        if (Overlapped() && !OnEncodeStage()) {
            // The encode stage counts the bytes when it writes the packet.
            TStageItem item(TStageItem::kPacket);
            item.ost = &ost;
            // Must be read before the move below, which resets encPkt and its size.
            item.bytes = encPkt->size;
            item.audio = audio;
            item.packet.reset(ff::av_packet_alloc());
            if (!item.packet) Fail("av_mallocz fail");
            ff::av_packet_move_ref(item.packet.get(), encPkt);
            HandOver(std::move(item));
            continue;
        }
        (audio ? t_.AudioSize : t_.VideoSize) += encPkt->size;
        WritePacket(ost, encPkt);
    }
    // Some encoders leave their last statistics for after the final packet.
    if (!frame && ost.primary->logfile && enc->stats_out)
        fputs(enc->stats_out, ost.primary->logfile);
    return total;
}

// Takes over the contents of the frame: on both paths the caller's frame ends up blank. A null
// frame drains the encoder.
void TTranscoder::EncodePicture(TOutputStream& ost, AVFrame* frame) {
    if (Overlapped() && !OnEncodeStage()) {
        TStageItem item(TStageItem::kEncodePicture);
        item.ost = &ost;
        // The counters are copied now, because ost may have moved on to later pictures by the time
        // the item is handled.
        item.frameNumber = ost.frameNumber;
        item.syncOpts = ost.syncOpts;
        item.fileIndex = pictureFileIndex_;
        if (frame) {
            item.frame.reset(ff::av_frame_alloc());
            if (!item.frame) Fail("Video encoding failed");
            ff::av_frame_move_ref(item.frame.get(), frame);
        }
        HandOver(std::move(item));
        return;
    }
    EncodePictureNow(ost, frame, ost.frameNumber, ost.syncOpts);
}

void TTranscoder::EncodePictureNow(TOutputStream& ost, AVFrame* frame, int64_t frameNumber,
                                   int64_t syncOpts) {
    if (!frame) {
        EncodeFrame(ost, nullptr);
        return;
    }
    // The filters may have changed the aspect since the previous picture.
    ost.primary->enc->sample_aspect_ratio = frame->sample_aspect_ratio;
    // These bytes may belong to earlier pictures when the encoder delays its output; with none, no
    // statistics line is written.
    const int64_t size = EncodeFrame(ost, frame);
    ff::av_frame_unref(frame);
    ost.reportFrames = frameNumber;
    // The line counts this frame: its number and the time after it.
    if (!t_.VstatsFileName.empty() && size > 0) WriteVstats(ost, size, frameNumber, syncOpts);
}

void TTranscoder::WritePacket(TOutputStream& ost, AVPacket* pkt) {
    if (Overlapped() && !OnEncodeStage()) {
        TStageItem item(TStageItem::kPacket);
        item.ost = &ost;
        item.packet.reset(ff::av_packet_alloc());
        if (!item.packet) Fail("av_mallocz fail");
        ff::av_packet_move_ref(item.packet.get(), pkt);
        HandOver(std::move(item));
        return;
    }
    // Packets of a stream with bitstream filters enter the chain at its first filter; the others
    // go straight to the muxer.
    if (!ost.primary->bsfs.empty()) {
        RunFilters(ost, 0, pkt);
        return;
    }
    MuxPacket(ost, pkt);
}

void TTranscoder::MuxPacket(TOutputStream& ost, AVPacket* pkt) {
    AVFormatContext* oc = t_.OutputFiles[ost.fileIndex]->Context;
    const AVRational filtered = ost.primary->bsfTimeBase;
    // Filtered packets carry the time base of the filter chain, and a numerator of 0 means that
    // none is set.
    if (!ost.primary->bsfs.empty() && filtered.num > 0 &&
        av_cmp_q(filtered, ost.st->time_base) != 0)
        ff::av_packet_rescale_ts(pkt, filtered, ost.st->time_base);
    // The stream's time is where its next packet would start.
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE) {
        const AVRational tb = ost.st->time_base;
        // For example, pts 7200 with duration 3600 in 1/90000 gives 0.12 s.
        double t = (ts + pkt->duration) * (static_cast<double>(tb.num) / tb.den);
        const AVRational fr = ost.st->avg_frame_rate;
        // A video packet without a duration counts as one frame, which is 0.04 s at 25 fps.
        if (pkt->duration <= 0 && ost.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && fr.num > 0)
            t += static_cast<double>(fr.den) / fr.num;
        // Packets arrive in decoding order, so with B-frames pts can step back; outTime keeps the
        // maximum.
        if (t > ost.outTime) ost.outTime = t;
    }
    pkt->stream_index = ost.st->index;
    // The muxer takes over the packet's reference and leaves pkt blank, so the time above has to
    // be worked out first.
    int ret = ff::av_interleaved_write_frame(oc, pkt);
    if (ret < 0) Fail("av_interleaved_write_frame(): " + ErrStr(ret));
    t_.OutputFiles[ost.fileIndex]->PacketWritten = true;
}

}  // namespace zv
