// Streams copied without decoding: their parameters and their packets.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/encoder_close.h"
#include "engine/engine_util.h"
#include "engine/source_pictures.h"
#include "engine/transcode.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"

namespace zv {

// Prepares an output stream that takes its packets unchanged from ist. Settings that need decoded
// frames are refused first; then the source's parameters are copied, and the codec tag, time base,
// block alignment and aspect are adjusted on top of that copy, so these adjustments have to stay
// after it. CopyPacket later rescales each packet to the time base the output stream has by then.
void TTranscoder::SetupCopy(TOutputStream& ost, TInputStream& ist) {
    AVCodecParameters* ipar = ist.st->codecpar;
    AVCodecParameters* opar = ost.st->codecpar;
    AVFormatContext* oc = t_.OutputFiles[ost.fileIndex]->Context;
    switch (ipar->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            if (t_.VolumeFactor != 256)
                Fail("-acodec copy and -vol are incompatible (frames are not decoded)");
            if (t_.OnAudioHook)
                Fail("-acodec copy and AudioHook are incompatible (frames are not decoded)");
            break;
        case AVMEDIA_TYPE_VIDEO:
            if (t_.OnVideoInputHook || t_.OnVideoOutputHook)
                Fail("-vcodec copy and VideoHook are incompatible (frames are not decoded)");
            if (t_.UsingVhook || !t_.FrameHooks.empty())
                Fail("-vcodec copy and -vhook are incompatible (frames are not decoded)");
            if (CurrentPostHookFlags(t_))
                Fail("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            break;
        default:
            Fail("invalid codec_type of output stream");
    }
    // Read before avcodec_parameters_copy, which overwrites every field of opar including the tag.
    // A nonzero value here wins over the source's tag further down.
    const uint32_t ownTag = ost.enc ? ost.enc->codec_tag : opar->codec_tag;
    const AVRational sar = ost.st->sample_aspect_ratio;
    int ret = ff::avcodec_parameters_copy(opar, ipar);
    if (ret < 0) Fail("av_mallocz fail");
    CopyStreamSideData(ist.st, ost.st);
    // The tag goes along only where the container knows it for this codec.
    opar->codec_tag = ownTag;
    if (!ownTag) {
        const AVCodecTag* const* tags = oc->oformat->codec_tag;
        unsigned tmp = 0;
        // The source's tag is kept when the container has no tag table, when its table maps that
        // tag to this same codec, or when the table has no tag at all for the codec. Otherwise the
        // tag becomes 0, which leaves the choice to the muxer instead of writing one that means
        // another codec there.
        if (!tags || ff::av_codec_get_id(tags, ipar->codec_tag) == ipar->codec_id ||
            !ff::av_codec_get_tag2(tags, ipar->codec_id, &tmp))
            opar->codec_tag = ipar->codec_tag;
        else
            opar->codec_tag = 0;
    }
    // Containers that count in frames (AVI) need the codec's frame time, not
    // a fine container clock.
    ost.st->time_base = ist.st->time_base;
    const AVRational ctb = ff::av_stream_get_codec_timebase(ist.st);
    const int ticks = ist.dec && ist.dec->ticks_per_frame > 0 ? ist.dec->ticks_per_frame : 1;
    if (ctb.num > 0 && ctb.den > 0) {
        AVRational frameTb;
        ff::av_reduce(&frameTb.num, &frameTb.den, static_cast<int64_t>(ctb.num) * ticks, ctb.den,
                      INT32_MAX);
        // Both conditions must hold: the stream's clock is finer than one frame and finer than a
        // millisecond. With a codec time base of 1/50 and 2 ticks a frame, frameTb is 1/25; a
        // 1/90000 stream clock is then replaced by 1/25, while a 1/1000 clock is not below the
        // limit and stays.
        const double stb = static_cast<double>(ist.st->time_base.num) / ist.st->time_base.den;
        if (stb < static_cast<double>(frameTb.num) / frameTb.den && stb < 1.0 / 1000)
            ost.st->time_base = frameTb;
    }
    if (ipar->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (opar->codec_id == AV_CODEC_ID_AC3 ||
            (opar->codec_id == AV_CODEC_ID_MP3 && opar->block_align == 1))
            opar->block_align = 0;
    } else if (ipar->codec_type == AVMEDIA_TYPE_VIDEO) {
        // A given aspect goes on the stream and on the copied parameters alike:
        // muxers refuse a stream whose two disagree.
        if (sar.num > 0) {
            ost.st->sample_aspect_ratio = sar;
            opar->sample_aspect_ratio = sar;
        } else {
            ost.st->sample_aspect_ratio = ist.st->sample_aspect_ratio;
        }
        ost.st->avg_frame_rate = ist.st->avg_frame_rate;
        ost.st->r_frame_rate = ist.st->r_frame_rate;
    }
}

void TTranscoder::CopyPacket(TOutputStream& ost, const TInputStream& ist, AVPacket* pkt,
                             int64_t istPts) {
    // Until a first packet has been written, packets without the key flag are dropped, so that the
    // copy starts where a decoder can start. Dropped packets leave frameNumber at 0 and are not
    // counted in the sizes.
    if (!ost.frameNumber && !(pkt->flags & AV_PKT_FLAG_KEY) && !t_.CopyInitialNonKeyframes) return;
    const AVMediaType type = ist.st->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO)
        t_.AudioSize += pkt->size;
    else if (type == AVMEDIA_TYPE_VIDEO) {
        t_.VideoSize += pkt->size;
        ost.syncOpts++;
    }
    AVPacket* opkt = OutPacket(ost);
    // The new reference shares the payload with pkt but has its own timing fields, so the changes
    // below leave the caller's packet as it was.
    if (ff::av_packet_ref(opkt, pkt) < 0) Fail("av_mallocz fail");
    const AVRational itb = ist.st->time_base;
    const AVRational otb = ost.st->time_base;
    // The start time is turned into output units once and taken off both stamps. With StartTime
    // 2000000 µs and an output base of 1/1000, start is 2000; a pts of 270000 in 1/90000 becomes
    // 3000 and is written as 1000.
    const int64_t start = ff::av_rescale_q(t_.StartTime, kMicro, otb);
    opkt->stream_index = ost.st->index;
    opkt->pts =
        pkt->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(pkt->pts, itb, otb) - start : AV_NOPTS_VALUE;
    // A missing dts is filled from istPts, which is in µs, whereas a missing pts stays missing.
    // The time comes in as an argument because in the overlapped loop the read stage may already
    // have moved on when this runs.
    opkt->dts = (pkt->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(istPts, kMicro, otb)
                                            : ff::av_rescale_q(pkt->dts, itb, otb)) -
                start;
    opkt->duration = ff::av_rescale_q(pkt->duration, itb, otb);
    opkt->time_base = otb;
    WritePacket(ost, opkt);
    ost.frameNumber++;
    ost.reportFrames = ost.frameNumber;
}

}  // namespace zv
