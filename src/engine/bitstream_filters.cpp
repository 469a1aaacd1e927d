// Bitstream filter chains of the output streams.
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

void TTranscoder::SetupBitstreamFilters(TOutputStream& ost) {
    if (!ost.setup || ost.setup->Bsf.empty() || ost.primary != &ost) return;
    const AVCodecParameters* par = ost.st->codecpar;
    AVRational tb = ost.st->time_base;
    ost.bsfTimeBaseIn = tb;
    for (const AVBitStreamFilter* f : ost.setup->Bsf) {
        AVBSFContext* b = nullptr;
        if (ff::av_bsf_alloc(f, &b) < 0) Fail("av_mallocz fail");
        ost.bsfs.emplace_back(b);
        ost.bsfOut.emplace_back(ff::av_packet_alloc());
        if (!ost.bsfOut.back()) Fail("av_mallocz fail");
        ff::avcodec_parameters_copy(b->par_in, par);
        b->time_base_in = tb;
        int ret = ff::av_bsf_init(b);
        if (ret < 0)
            Fail(Format(
                "%s failed for stream %d, codec %s: %s", f->name, ost.st->index,
                ost.encodingNeeded && ost.enc && ost.enc->codec ? ost.enc->codec->name : "copy",
                ErrStr(ret).c_str()));
        par = b->par_out;
        tb = b->time_base_out;
    }
    // The muxer sees what the last filter produces (extradata of mp4toannexb and the like).
    ff::avcodec_parameters_copy(ost.st->codecpar, par);
    ost.bsfTimeBase = tb;
}

void TTranscoder::RunFilters(TOutputStream& ost, size_t level, AVPacket* pkt) {
    TOutputStream& owner = *ost.primary;
    if (level == owner.bsfs.size()) {
        if (pkt) MuxPacket(ost, pkt);
        return;
    }
    AVBSFContext* b = owner.bsfs[level].get();
    auto report = [&](int ret) {
        const std::string msg =
            Format("%s failed for stream %d, codec %s", b->filter->name, ost.st->index,
                   owner.encodingNeeded && owner.enc && owner.enc->codec ? owner.enc->codec->name
                                                                         : "copy") +
            ": " + ErrStr(ret);
        if (t_.ExitOnError) Fail(msg);
        Log(llError, msg);
    };
    // A packet the filter fails on goes on as it came; the filter takes the
    // original, so a reference is kept for that case.
    // The muxer may have changed the stream's time base after the chain was made.
    if (level == 0 && pkt && av_cmp_q(owner.bsfTimeBaseIn, ost.st->time_base) != 0)
        ff::av_packet_rescale_ts(pkt, ost.st->time_base, owner.bsfTimeBaseIn);
    TPacketHandle kept;
    if (pkt) {
        kept.reset(ff::av_packet_clone(pkt));
        if (!kept) Fail("av_mallocz fail");
    }
    int ret = ff::av_bsf_send_packet(b, pkt);
    if (ret < 0 && ret != AVERROR_EOF) {
        report(ret);
        if (pkt) RunFilters(ost, level + 1, pkt);
        return;
    }
    // One packet in may give none (held back), one, or several (split).
    AVPacket* out = owner.bsfOut[level].get();
    for (;;) {
        ret = ff::av_bsf_receive_packet(b, out);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) {
            report(ret);
            if (kept) RunFilters(ost, level + 1, kept.get());
            break;
        }
        kept.reset();  // the filter took it
        RunFilters(ost, level + 1, out);
        ff::av_packet_unref(out);
    }
    if (!pkt) RunFilters(ost, level + 1, nullptr);
}

void TTranscoder::FlushBitstreamFilters() {
    for (auto& p : osts_) {
        TOutputStream& ost = *p;
        if (ost.primary == &ost && !ost.bsfs.empty()) RunFilters(ost, 0, nullptr);
    }
}

}  // namespace zv
