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
        if (ost.sourceIndex != me || !ost.encodingNeeded || ost.gap) continue;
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
    CheckInputsGaveMedia();
    FinishOutputs();
}

void TTranscoder::CheckInputsGaveMedia() {
    // A stopped run, or one a frame or size limit ended, ends where the user
    // wanted; it is not judged.
    if (t_.StopWanted() || limitReached_) return;
    for (size_t i = 0; i < files_.size(); ++i) {
        const TInputFile& f = files_[i];
        const AVFormatContext* ic = t_.InputFiles[i]->Context;
        const std::string& name = t_.InputFiles[i]->FileName;
        bool used = false;
        int64_t packets = 0;
        for (int k = 0; k < f.nbStreams; ++k) {
            const TInputStream& ist = *ists_[f.istIndex + k];
            used = used || !ist.discard;
            packets += ist.packetsRead;
        }
        if (!used) continue;
        // A start at or past the stated end asks for nothing: an empty
        // output is what was asked for.
        const int64_t start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
        if (t_.StartTime > 0 && ic->duration > 0 && t_.StartTime >= ic->duration + start) continue;
        if (packets == 0)
            Fail(
                Format("Input file #%d (%s) holds no media data: not one packet could be read "
                       "(the file ends after its header, as a cut-off download does)",
                       static_cast<int>(i), name.c_str()));
        for (int k = 0; k < f.nbStreams; ++k) {
            const TInputStream& ist = *ists_[f.istIndex + k];
            const AVStream* st = ist.st;
            if (!ist.decodingNeeded || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
                ist.framesDecoded > 0)
                continue;
            // Only a stream that had pictures to give: its packets reached the
            // decoder, or its header counts or times them and the recording
            // time did not end before its first packet.
            const bool stated =
                st->nb_frames > 0 || (st->duration != AV_NOPTS_VALUE && st->duration > 0);
            if (ist.packetsFed == 0 && (!stated || ist.isPastRecordingTime)) continue;
            bool audioGave = false;
            for (int a = 0; a < f.nbStreams; ++a) {
                const TInputStream& other = *ists_[f.istIndex + a];
                audioGave = audioGave || (other.st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                                          other.framesDecoded > 0);
            }
            Fail(
                Format("Video stream #%d.%d of input file #%d (%s) gave no picture (%lld "
                       "packets decoded%s): its data is missing or damaged",
                       static_cast<int>(i), k, static_cast<int>(i), name.c_str(),
                       static_cast<long long>(ist.packetsFed),
                       audioGave ? ", while its audio decoded" : ""));
        }
    }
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
