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
    for (const AVBitStreamFilter* f : ost.setup->Bsf) {
        AVBSFContext* b = nullptr;
        if (ff::av_bsf_alloc(f, &b) < 0) Fail("av_mallocz fail");
        ost.bsfs.push_back(b);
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
}

// False when the chain holds or consumed the packet and nothing is to be written.
bool TTranscoder::FilterPacket(TOutputStream& owner, AVPacket* pkt) {
    for (size_t i = 0; i < owner.bsfs.size(); ++i) {
        AVBSFContext* b = owner.bsfs[i];
        int ret = ff::av_bsf_send_packet(b, pkt);
        if (ret >= 0) ret = ff::av_bsf_receive_packet(b, pkt);
        if (ret == AVERROR(EAGAIN)) return false;  // the filter holds it for now
        if (ret < 0) {
            std::string msg =
                Format("%s failed for stream %d, codec %s", b->filter->name, pkt->stream_index,
                       owner.encodingNeeded && owner.enc && owner.enc->codec
                           ? owner.enc->codec->name
                           : "copy") +
                ": " + ErrStr(ret);
            if (t_.ExitOnError) Fail(msg);
            Log(llError, msg);
            if (pkt->size == 0) return false;  // consumed by the failed filter
        }
    }
    return true;
}

}  // namespace zv
