// End of a run: draining decoders and encoders, trailers, closing codecs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/control.h"
#include "engine/encoder_close.h"
#include "engine/engine_util.h"
#include "engine/transcode.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"

namespace zv {

void TTranscoder::DrainEncoders(TInputStream& ist) {
    const int me = files_[ist.fileIndex].istIndex + ist.index;
    for (auto& p : osts_) {
        TOutputStream& ost = *p;
        if (ost.sourceIndex != me || !ost.encodingNeeded) continue;
        AVCodecContext* enc = ost.primary->enc;
        if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
            AudioDrain(ost);
        } else if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
            FlushFilters(ost, ist);
            EncodePicture(ost, nullptr);
        }
    }
}

void TTranscoder::EndPhase() {
    FlushDecoders();
    FinishOutputs();
}

void TTranscoder::FlushDecoders() {
    // A paused task stays paused while it drains and before its trailer:
    // it must not end, and let the next task start, behind the user's back.
    for (auto& p : ists_) {
        TInputStream& ist = *p;
        if (ist.decodingNeeded && !ist.flushed) {
            t_.PauseGate();
            ProcessPacket(ist, nullptr);
            ist.flushed = true;
        }
    }
}

void TTranscoder::FinishOutputs() {
    t_.PauseGate();
    // Packets the filters still hold (a last chunk of samples, a held frame).
    FlushBitstreamFilters();
    t_.PauseGate();
    TOutputFileEntry* last = nullptr;
    for (auto& outp : t_.OutputFiles) {
        if (outp.get() == last) continue;
        last = outp.get();
        int ret = ff::av_write_trailer(outp->Context);
        if (ret < 0) {
            // The file is incomplete: the task must not be reported as a success.
            const std::string msg = "av_write_trailer(): " + ErrStr(ret);
            Log(llError, msg);
            t_.Control->SetError(msg);
        } else {
            outp->TrailerWritten = true;
        }
    }
    PrintReport(true, -1);
    CloseCodecs();
    t_.Control->finished = !t_.StopWanted();
}

void TTranscoder::CloseCodecs() {
    std::lock_guard lk(CodecLock());
    auto drop = [](std::vector<AVCodecContext*>& list, AVCodecContext* c) {
        list.erase(std::remove(list.begin(), list.end(), c), list.end());
    };
    for (auto& p : osts_) {
        TOutputStream& ost = *p;
        if (!ost.encoderOpen) continue;
        if (ost.enc->stats_in) {
            ost.enc->stats_in = nullptr;
            ff::av_freep(&ost.statsIn);
        }
        CloseEncoder(ost.enc);
        ost.encoderOpen = false;
        drop(t_.OpenEncoders, ost.enc);
    }
    for (auto& p : ists_) {
        TInputStream& ist = *p;
        if (!ist.decoderOpen) continue;
        ff::avcodec_close(ist.dec);
        ist.decoderOpen = false;
        drop(t_.OpenDecoders, ist.dec);
    }
}

}  // namespace zv
