// The transcoding loop: choosing the next input, reading, decoding and
// handing decoded data to the output streams.
#include "engine/transcode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "engine/control.h"
#include "engine/encoder_close.h"
#include "engine/engine_util.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"

namespace zv {

// Only the difference between two calls has a meaning, as the clock counts from an arbitrary
// point.
int64_t Now() { return ff::av_gettime_relative(); }

int64_t AvioPosition(AVIOContext* pb) {
    // avio_tell is a header inline; the bound avio_seek does the same.
    return pb ? ff::avio_seek(pb, 0, SEEK_CUR) : 0;
}

TOutputStream::~TOutputStream() {
    if (logfile) fclose(logfile);
    if (statsIn) {
        // The encoder context outlives this record: it must not keep the pointer.
        if (enc && enc->stats_in == statsIn) enc->stats_in = nullptr;
        ff::av_freep(&statsIn);
    }
}

TTranscoder::TTranscoder(TCustomFFmpeg& task) : t_(task) {}

TTranscoder::~TTranscoder() {
    // Anything still open after an exception is closed by the task (RunTask).
    osts_.clear();
    ists_.clear();
    if (vstats_) fclose(vstats_);
    if (subtitleOut_) ff::av_free(subtitleOut_);
}

// This never returns, so whatever a caller still holds must be freed before the call or by a
// destructor.
void TTranscoder::Fail(const std::string& msg) { throw FFmpegException(msg); }

void TTranscoder::Log(int level, const std::string& msg) { EngineLog(&t_, level, msg); }

void TTranscoder::Run() {
    pkt_.reset(ff::av_packet_alloc());
    decFrame_.reset(ff::av_frame_alloc());
    graphFrame_.reset(ff::av_frame_alloc());
    if (!pkt_ || !decFrame_ || !graphFrame_) Fail("av_mallocz fail");

    // A pause holds between the set-up steps too (the gate waits outside
    // every lock), so a paused task neither writes its header nor starts.
    const std::initializer_list<void (TTranscoder::*)()> steps = {
        &TTranscoder::BuildInputStreams,  &TTranscoder::BuildOutputStreams,
        &TTranscoder::SetupOutputStreams, &TTranscoder::OpenEncoders,
        &TTranscoder::OpenDecoders,       &TTranscoder::InitTimestamps,
        &TTranscoder::ApplyMetadataMaps,  &TTranscoder::CopyChapters,
        &TTranscoder::WriteHeaders,       &TTranscoder::LogMapping,
        &TTranscoder::WarnUnknownOptions};
    for (auto step : steps) {
        t_.PauseGate();
        (this->*step)();
    }

    for (auto& p : osts_) {
        TOutputStream& ost = *p;
        if (ost.primary == &ost && ost.encodingNeeded && ost.enc &&
            ost.enc->codec_type == AVMEDIA_TYPE_VIDEO)
            ost.video.sar = ost.enc->sample_aspect_ratio;
    }
    if (CanOverlapStages()) {
        RunStages();
        return;
    }
    loopStart_ = lastReport_ = Now();
    MainLoop();
    EndPhase();
}

// The vframes, aframes and dframes limits; subtitles have none.
bool TTranscoder::FrameLimitReached(const TOutputStream& ost, const TInputStream& ist) const {
    // The type is that of the source stream. A type without a limit of its own keeps INT32_MAX.
    const AVMediaType type = ist.st->codecpar->codec_type;
    int limit = INT32_MAX;
    if (type == AVMEDIA_TYPE_VIDEO)
        limit = t_.MaxVideoFrames;
    else if (type == AVMEDIA_TYPE_AUDIO)
        limit = t_.MaxAudioFrames;
    else if (type == AVMEDIA_TYPE_DATA)
        limit = t_.MaxDataFrames;
    // With a limit of 100 this turns true once frameNumber is 100, that is after the hundredth
    // counted frame.
    return type != AVMEDIA_TYPE_SUBTITLE && ost.frameNumber >= limit;
}

int TTranscoder::ChooseOnlyInput() const {
    // One input, no frame limits: what ChooseInput gives without the output
    // side's times and counts, which belong to the later stages.
    if (files_[0].eofReached || noPacket_[0]) return -1;
    // One output stream whose source is still within the recording time is enough to go on
    // reading; the others' packets are then dropped in MainLoop.
    for (auto& p : osts_)
        if (!ists_[p->sourceIndex]->isPastRecordingTime) return 0;
    return -1;
}

int TTranscoder::ChooseInput() {
    if (Overlapped()) return ChooseOnlyInput();
    if (t_.Join) {
        for (int i = 0; i < segmentStreams_; ++i) {
            const TOutputStream& ost = *osts_[segment_ * segmentStreams_ + i];
            if (FrameLimitReached(ost, *ists_[ost.sourceIndex])) {
                limitReached_ = true;
                return -1;
            }
        }
        return segment_;
    }
    int chosen = -1;
    double optsMin = 1e100;
    int64_t iptsMin = INT64_MAX;
    for (auto& p : osts_) {
        const TOutputStream& ost = *p;
        const TInputStream& ist = *ists_[ost.sourceIndex];
        if (ist.isPastRecordingTime || noPacket_[ist.fileIndex]) continue;
        const double opts = ost.outTime;
        const int64_t ipts = ist.pts;
        if (!files_[ist.fileIndex].eofReached) {
            if (t_.InputSync ? ipts < iptsMin : opts < optsMin) {
                iptsMin = ipts;
                optsMin = opts;
                chosen = ist.fileIndex;
            }
        }
        if (FrameLimitReached(ost, ist)) {
            limitReached_ = true;
            return -1;
        }
    }
    return chosen;
}

// A read that gave no packet: the end of the input, or a read error. Says
// what is worth saying; true when the loop ends here.
bool TTranscoder::EndOfInput(int fileIndex, int ret) {
    files_[fileIndex].eofReached = true;
    AVFormatContext* ic = t_.InputFiles[fileIndex]->Context;
    // The end of the file is the normal end; anything else (a cut or
    // damaged file, a read error) is said, and kept for the owner.
    const int ioError = ic->pb ? ic->pb->error : 0;
    const int why =
        ret != AVERROR_EOF ? ret : (ioError < 0 && ioError != AVERROR_EOF ? ioError : 0);
    std::string msg;
    if (why < 0) {
        msg = Format("Error while reading input file #%d (%s): %s", fileIndex,
                     t_.InputFiles[fileIndex]->FileName.c_str(), ErrStr(why).c_str());
    } else if (!files_[fileIndex].eofReported) {
        // A cut file often ends without an error: its packets stop
        // well before the length its header states.
        const int64_t start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
        const int64_t stated = ic->duration;
        const int64_t read = files_[fileIndex].readEnd - start;
        if (stated > 0 && files_[fileIndex].readEnd != INT64_MIN &&
            stated - read > std::max<int64_t>(1000000, stated / 50))
            msg =
                Format("Input file #%d (%s) ends at %.2f s, before its length of %.2f s", fileIndex,
                       t_.InputFiles[fileIndex]->FileName.c_str(), read / 1e6, stated / 1e6);
    }
    files_[fileIndex].eofReported = true;
    if (!msg.empty()) {
        Log(why < 0 ? llError : llWarning, msg);
        t_.Control->SetInputError(msg);
    }
    if (t_.Shortest && !t_.Join) return true;
    if (t_.Join) {
        bool leave = false;
        FinishSegment(fileIndex, leave);
        return leave;
    }
    return false;
}

// Where the packets read from the input so far end, for the early-end check;
// the packet dumped when asked for.
void TTranscoder::NoteReadPacket(int fileIndex) {
    AVFormatContext* ic = t_.InputFiles[fileIndex]->Context;
    if (pkt_->stream_index < static_cast<int>(ic->nb_streams)) {
        const int64_t ts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
        if (ts != AV_NOPTS_VALUE) {
            const AVRational stb = ic->streams[pkt_->stream_index]->time_base;
            const int64_t end =
                ff::av_rescale_q(ts + std::max<int64_t>(pkt_->duration, 0), stb, kMicro);
            files_[fileIndex].readEnd = std::max(files_[fileIndex].readEnd, end);
        }
    }
    if (t_.PacketDump && pkt_->stream_index < static_cast<int>(ic->nb_streams))
        ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt_.get(), t_.HexDump,
                             ic->streams[pkt_->stream_index]);
}

// The input's offset and scale applied to the packet just read, and a jump
// in the decoding times of a format that allows them taken out of the offset.
void TTranscoder::AdjustTimestamps(TInputStream& ist, int fileIndex) {
    AVFormatContext* ic = t_.InputFiles[fileIndex]->Context;
    const AVRational tb = ist.st->time_base;
    TInputFileEntry& in = *t_.InputFiles[fileIndex];
    const int64_t off = ff::av_rescale_q(in.TsOffset, kMicro, tb);
    if (pkt_->dts != AV_NOPTS_VALUE) pkt_->dts += off;
    if (pkt_->pts != AV_NOPTS_VALUE) pkt_->pts += off;
    const double scale = pkt_->stream_index < kMaxStreams ? in.TsScale[pkt_->stream_index] : 0;
    if (scale != 0) {
        if (pkt_->dts != AV_NOPTS_VALUE) pkt_->dts = std::llround(pkt_->dts * scale);
        if (pkt_->pts != AV_NOPTS_VALUE) pkt_->pts = std::llround(pkt_->pts * scale);
    }
    // Decoding timestamps are compared with decoding timestamps: the
    // picture times of a stream with B-frames run ahead of them.
    if (pkt_->dts != AV_NOPTS_VALUE && ist.nextDts != AV_NOPTS_VALUE &&
        (ic->iformat->flags & AVFMT_TS_DISCONT) && !t_.CopyTs) {
        const int64_t dtsUs = ff::av_rescale_q(pkt_->dts, tb, kMicro);
        const int64_t delta = dtsUs - ist.nextDts;
        if (std::llabs(delta) > static_cast<int64_t>(t_.DtsDeltaThreshold * 1000000) ||
            dtsUs + 1 < ist.dts) {
            in.TsOffset -= delta;
            if (t_.Verbose >= 3)
                Log(llVerbose,
                    Format("timestamp discontinuity %lld, new offset= %lld",
                           static_cast<long long>(delta), static_cast<long long>(in.TsOffset)));
            const int64_t d = ff::av_rescale_q(delta, kMicro, tb);
            pkt_->dts -= d;
            if (pkt_->pts != AV_NOPTS_VALUE) pkt_->pts -= d;
        }
    }
}

void TTranscoder::MainLoop() {
    segment_ = 0;
    noPacket_.assign(files_.size(), false);
    int noPacketCount = 0;

    while (!t_.StopWanted()) {
        t_.PauseGate();
        if (t_.StopWanted()) break;
        const int fileIndex = ChooseInput();
        if (fileIndex < 0) {
            if (t_.Join || noPacketCount == 0) break;
            std::fill(noPacket_.begin(), noPacket_.end(), false);
            noPacketCount = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (t_.LimitFileSize) {
            AVFormatContext* oc0 = t_.OutputFiles[0]->Context;
            if (AvioPosition(oc0->pb) > t_.LimitFileSize) {
                limitReached_ = true;
                break;
            }
        }
        AVFormatContext* ic = t_.InputFiles[fileIndex]->Context;
        int ret = ff::av_read_frame(ic, pkt_.get());
        if (ret == AVERROR(EAGAIN)) {
            noPacket_[fileIndex] = true;
            ++noPacketCount;
            continue;
        }
        if (ret < 0) {
            if (EndOfInput(fileIndex, ret)) break;
            continue;
        }
        std::fill(noPacket_.begin(), noPacket_.end(), false);
        noPacketCount = 0;
        NoteReadPacket(fileIndex);

        const TInputFile& f = files_[fileIndex];
        if (pkt_->stream_index < f.nbStreams) ists_[f.istIndex + pkt_->stream_index]->packetsRead++;
        if (pkt_->stream_index >= f.nbStreams || ists_[f.istIndex + pkt_->stream_index]->discard) {
            ff::av_packet_unref(pkt_.get());
            continue;
        }
        TInputStream& ist = *ists_[f.istIndex + pkt_->stream_index];
        AdjustTimestamps(ist, fileIndex);
        const AVRational tb = ist.st->time_base;
        if (t_.RecordingTime != kNoRecordingLimit) {
            // Pictures shown before the end may refer to one shown after it
            // but decoded before them: decoded video reads on to the end by
            // decoding time, and its pictures past the end are dropped.
            const bool byDts = pkt_->dts != AV_NOPTS_VALUE && DecodedOnly(ist);
            const int64_t ts = byDts || pkt_->pts == AV_NOPTS_VALUE ? pkt_->dts : pkt_->pts;
            if (ts != AV_NOPTS_VALUE &&
                ff::av_compare_ts(ts, tb, t_.RecordingTime + t_.StartTime, kMicro) >= 0) {
                ist.isPastRecordingTime = true;
                ff::av_packet_unref(pkt_.get());
                continue;
            }
        }
        ist.packetsFed++;
        if (!ProcessPacket(ist, pkt_.get())) {
            std::string msg =
                Format("Error while decoding stream #%d.%d (%s)", ist.fileIndex, ist.index,
                       MediaTypeName(ist.st->codecpar->codec_type).c_str());
            ff::av_packet_unref(pkt_.get());
            if (t_.ExitOnError) Fail(msg);
            if (t_.Verbose >= 0) Log(llVerbose, msg);
            continue;
        }
        ff::av_packet_unref(pkt_.get());
        if (Overlapped()) continue;  // the encode stage reports
        const int64_t now = Now();
        if (now - lastReport_ > t_.ProgressInterval) {
            lastReport_ = now;
            PrintReport(false, fileIndex);
        }
    }
}

void TTranscoder::FinishSegment(int fileIndex, bool& leave) {
    const bool lastInput = fileIndex + 1 >= static_cast<int>(files_.size());
    const TInputFile& f = files_[fileIndex];
    for (int i = 0; i < f.nbStreams; ++i) {
        TInputStream& ist = *ists_[f.istIndex + i];
        if (!ist.decodingNeeded || ist.flushed) continue;
        // What the decoders still hold. The encoders run on across segments;
        // only the last input drains them, once its sound is complete.
        bool got = false;
        DecodePacket(ist, nullptr, got);
        FlushDeinterlacer(ist);
        // Pictures the segment's filters still hold go to the encoder now.
        for (int k = 0; k < segmentStreams_; ++k) {
            TOutputStream& ost = *osts_[segment_ * segmentStreams_ + k];
            if (ost.sourceIndex == f.istIndex + i && !ost.gap && ost.encodingNeeded && ost.enc &&
                ost.enc->codec_type == AVMEDIA_TYPE_VIDEO)
                FlushFilters(ost, ist);
        }
        ff::avcodec_flush_buffers(ist.dec);
        ist.flushed = true;
    }
    // The sound stays continuous and in step with the pictures: every audio
    // record is filled with silence to where the segment ends (all of it for
    // an input without sound), and the next input starts there.
    // The pictures likewise: the last one is held to there (through all of
    // an input without pictures).
    const int64_t end = SegmentEnd(fileIndex);
    for (int i = 0; i < segmentStreams_; ++i) {
        TOutputStream& ost = *osts_[segment_ * segmentStreams_ + i];
        if (!ost.encodingNeeded || !ost.primary->enc) continue;
        if (ost.primary->enc->codec_type == AVMEDIA_TYPE_AUDIO)
            FillSilence(ost, end);
        else if (ost.primary->enc->codec_type == AVMEDIA_TYPE_VIDEO)
            HoldPicture(ost, end);
    }
    if (lastInput) {
        for (int i = 0; i < segmentStreams_; ++i) {
            TOutputStream& ost = *osts_[segment_ * segmentStreams_ + i];
            if (!ost.encodingNeeded || !ost.primary->enc) continue;
            if (ost.primary->enc->codec_type == AVMEDIA_TYPE_AUDIO)
                AudioDrain(ost);
            else if (ost.primary->enc->codec_type == AVMEDIA_TYPE_VIDEO)
                EncodePicture(ost, nullptr);
        }
        leave = true;
        return;
    }
    for (int i = 0; i < segmentStreams_; ++i) {
        TOutputStream& cur = *osts_[segment_ * segmentStreams_ + i];
        TOutputStream& next = *osts_[(segment_ + 1) * segmentStreams_ + i];
        next.frameNumber = cur.frameNumber;
        next.reportFrames = cur.reportFrames;
        next.syncOpts = cur.syncOpts;
        next.outTime = cur.outTime;
        next.lastQuality = cur.lastQuality;
        std::swap(next.audio.fifo, cur.audio.fifo);
        next.audio.nextPts = cur.audio.nextPts;
        cur.report = false;
    }
    t_.InputFiles[segment_ + 1]->TsOffset += end;
    ++segment_;
}

int64_t TTranscoder::SegmentEnd(int fileIndex) const {
    // The latest of: where the decoded data of the input ends, the pictures
    // given to the encoder, the samples taken so far. What has been written
    // lags behind by what the encoders hold.
    int64_t end = 0;
    const TInputFile& f = files_[fileIndex];
    for (int i = 0; i < f.nbStreams; ++i) {
        const TInputStream& ist = *ists_[f.istIndex + i];
        if (ist.decodingNeeded && ist.framesDecoded > 0 && ist.nextPts != AV_NOPTS_VALUE)
            end = std::max(end, ist.nextPts - t_.StartTime);
    }
    for (int i = 0; i < segmentStreams_; ++i) {
        const TOutputStream& ost = *osts_[segment_ * segmentStreams_ + i];
        const AVCodecContext* enc = ost.primary->enc;
        if (!ost.encodingNeeded || !enc || enc->time_base.num <= 0) continue;
        int64_t units = ost.syncOpts;
        if (enc->codec_type == AVMEDIA_TYPE_AUDIO && ost.audio.fifo.get())
            units += ff::av_audio_fifo_size(ost.audio.fifo.get());
        if (enc->codec_type == AVMEDIA_TYPE_AUDIO || enc->codec_type == AVMEDIA_TYPE_VIDEO)
            end = std::max(end, ff::av_rescale_q(units, enc->time_base, kMicro));
    }
    return end;
}

void TTranscoder::HoldPicture(TOutputStream& ost, int64_t endUs) {
    const AVFrame* held = ost.primary->video.held.get();
    AVCodecContext* enc = ost.primary->enc;
    if (!held || ost.primary->ownTimes) return;
    TVideoOut& v = ost.video;
    if (!v.encFrame) v.encFrame.reset(ff::av_frame_alloc());
    if (!v.encFrame) Fail("Video encoding failed");
    const int64_t want = ff::av_rescale_q(endUs, kMicro, enc->time_base);
    while (ost.syncOpts < want && !t_.StopWanted()) {
        t_.PauseGate();
        AVFrame* f = v.encFrame.get();
        if (ff::av_frame_ref(f, held) < 0) Fail("Video encoding failed");
        f->pict_type = AV_PICTURE_TYPE_NONE;
        f->pts = ost.syncOpts;
        f->sample_aspect_ratio = ost.primary->video.sar;
        ost.syncOpts++;
        ost.frameNumber++;
        EncodePicture(ost, f);
    }
}

void TTranscoder::FillSilence(TOutputStream& ost, int64_t endUs) {
    AVCodecContext* enc = ost.primary->enc;
    TAudioOut& a = ost.audio;
    EnsureFifo(ost);
    // What the segment's resampler still holds belongs before the silence.
    if (a.swr) {
        DrainResampler(ost);
        a.swr.reset();
        a.swrIn = TAudioFormatKey{};
    }
    const int64_t want = ff::av_rescale_q(endUs, kMicro, AVRational{1, enc->sample_rate});
    int64_t missing = want - (ost.syncOpts + ff::av_audio_fifo_size(a.fifo.get()));
    // A second at a time, encoded as it comes: a long clip without sound
    // needs no buffer of its length.
    const int block = enc->sample_rate;
    while (missing > 0 && !t_.StopWanted()) {
        t_.PauseGate();
        const int n = static_cast<int>(std::min<int64_t>(missing, block));
        EnsureConvCapacity(ost, n);
        ff::av_samples_set_silence(a.convPlanes.data(), 0, n, enc->ch_layout.nb_channels,
                                   enc->sample_fmt);
        if (ff::av_audio_fifo_write(a.fifo.get(), reinterpret_cast<void**>(a.convPlanes.data()),
                                    n) < n)
            Fail("av_fifo_realloc2() failed");
        missing -= n;
        const int frameSize = enc->frame_size;
        if (frameSize > 1) {
            while (ff::av_audio_fifo_size(a.fifo.get()) >= frameSize)
                EncodeSamples(ost, frameSize, false);
        } else if (const int queued = ff::av_audio_fifo_size(a.fifo.get()); queued > 0) {
            EncodeSamples(ost, queued, false);
        }
    }
}

void TTranscoder::SkipUnseenPictures(TInputStream& ist, const AVPacket* pkt) {
    AVCodecContext* dec = ist.dec;
    if (dec->codec_type != AVMEDIA_TYPE_VIDEO || !pkt || t_.CopyTs) return;
    // A picture wholly before the start (what a seek to a key frame decodes on
    // the way to it) is dropped after decoding; one that no other picture
    // refers to need not be decoded at all.
    const bool unseen = pkt->pts != AV_NOPTS_VALUE && pkt->duration > 0 &&
                        ff::av_rescale_q(pkt->pts + pkt->duration, ist.st->time_base, kMicro) <= 0;
    if (unseen && !ist.skippingUnseen && dec->skip_frame < AVDISCARD_NONREF) {
        ist.ownSkipFrame = dec->skip_frame;
        dec->skip_frame = AVDISCARD_NONREF;
        ist.skippingUnseen = true;
    } else if (!unseen && ist.skippingUnseen) {
        dec->skip_frame = static_cast<AVDiscard>(ist.ownSkipFrame);
        ist.skippingUnseen = false;
    }
}

bool TTranscoder::DecodePacket(TInputStream& ist, AVPacket* pkt, bool& gotAny) {
    AVCodecContext* dec = ist.dec;
    if (dec->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        if (!pkt) return true;
        AVSubtitle sub{};
        int got = 0;
        int ret = ff::avcodec_decode_subtitle2(dec, &sub, &got, pkt);
        if (ret < 0) return false;
        if (!got) return true;
        gotAny = true;
        const int64_t pts = pkt->pts;
        if (t_.StartTime == 0 || ist.pts >= t_.StartTime) {
            for (auto& p : osts_) {
                TOutputStream& ost = *p;
                if (ost.sourceIndex != files_[ist.fileIndex].istIndex + ist.index || ost.gap)
                    continue;
                if (ost.encodingNeeded) SubtitleOutput(ost, ist, &sub, pts);
            }
        }
        ff::avsubtitle_free(&sub);
        return true;
    }
    SkipUnseenPictures(ist, pkt);
    int ret = ff::avcodec_send_packet(dec, pkt);
    if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) return false;
    bool failed = false;
    for (;;) {
        ret = ff::avcodec_receive_frame(dec, decFrame_.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) {
            failed = true;
            break;
        }
        if (gotAny && pkt &&
            ((!ist.showedMultiPacketWarning && t_.Verbose > 0) || t_.Verbose > 1)) {
            Log(llError, Format("Multiple frames in a packet from stream %d", pkt->stream_index));
            ist.showedMultiPacketWarning = true;
        }
        gotAny = true;
        ist.framesDecoded++;
        t_.Control->framesDecoded.fetch_add(1, std::memory_order_relaxed);
        HandleDecodedFrame(ist, decFrame_.get());
        ff::av_frame_unref(decFrame_.get());
        if (t_.StopWanted() && pkt) break;
    }
    return !failed;
}

// In microseconds, from the best source at hand: the packet, then the codec's frame size, then the
// average frame rate. 1024 samples at 48000 Hz give 21333, one picture at 25 fps gives 40000. 0
// means the length is unknown, and the running times then stand still.
int64_t TTranscoder::PacketDuration(const TInputStream& ist, const AVPacket* pkt) const {
    const AVCodecParameters* par = ist.st->codecpar;
    if (pkt->duration > 0) return ff::av_rescale_q(pkt->duration, ist.st->time_base, kMicro);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0)
        return static_cast<int64_t>(par->frame_size) * 1000000 / par->sample_rate;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && ist.st->avg_frame_rate.num > 0)
        return ff::av_rescale_q(
            1, AVRational{ist.st->avg_frame_rate.den, ist.st->avg_frame_rate.num}, kMicro);
    return 0;
}

bool TTranscoder::ProcessPacket(TInputStream& ist, AVPacket* pkt) {
    if (ist.nextPts == AV_NOPTS_VALUE) ist.nextPts = ist.pts;
    if (pkt && pkt->dts != AV_NOPTS_VALUE)
        ist.nextPts = ist.pts = ff::av_rescale_q(pkt->dts, ist.st->time_base, kMicro);
    if (pkt) {
        if (pkt->dts != AV_NOPTS_VALUE)
            ist.dts = ist.nextDts = ff::av_rescale_q(pkt->dts, ist.st->time_base, kMicro);
        else if (ist.nextDts != AV_NOPTS_VALUE)
            ist.dts = ist.nextDts;
        if (ist.nextDts != AV_NOPTS_VALUE) ist.nextDts += PacketDuration(ist, pkt);
    }

    bool ok = true;
    if (ist.decodingNeeded) {
        bool got = false;
        ok = DecodePacket(ist, pkt, got);
        if (!pkt && ist.pictureSide) {
            // What the picture stage still holds goes first, then the drain.
            TStageItem item(TStageItem::kFlushPictures);
            item.ist = ist.pictureSide;
            HandOver(std::move(item));
        } else if (!pkt) {
            FlushDeinterlacer(ist);
            DrainEncoders(ist);
        }
    } else if (pkt) {
        // Not decoded: only the timestamps advance.
        ist.pts = ist.nextPts;
        ist.nextPts += PacketDuration(ist, pkt);
        if (t_.RateEmulation) {
            const int64_t ahead = ist.pts - (Now() - ist.start);
            if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
        }
    }
    if (!pkt) return ok;
    // Streams copied from this input get the packet too, also when another
    // output stream decodes it.
    if (t_.StartTime == 0 || ist.pts >= t_.StartTime) {
        const int me = files_[ist.fileIndex].istIndex + ist.index;
        for (auto& p : osts_) {
            if (p->sourceIndex != me || p->encodingNeeded || p->gap) continue;
            if (!Overlapped()) {
                CopyPacket(*p, ist, pkt, ist.pts);
                continue;
            }
            TStageItem item(TStageItem::kCopy);
            item.ost = p.get();
            item.ist = &ist;
            item.pts = ist.pts;
            item.fileIndex = ist.fileIndex;
            item.packet.reset(ff::av_packet_clone(pkt));
            if (!item.packet) Fail("av_mallocz fail");
            HandOver(std::move(item));
        }
    }
    return ok;
}

bool TTranscoder::DecodedOnly(const TInputStream& ist) const {
    if (!ist.decodingNeeded || ist.st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return false;
    const int me = files_[ist.fileIndex].istIndex + ist.index;
    return std::none_of(osts_.begin(), osts_.end(),
                        [&](const auto& o) { return o->sourceIndex == me && !o->encodingNeeded; });
}

bool TTranscoder::PastRecordingEnd(int64_t pts) const {
    return t_.RecordingTime != kNoRecordingLimit && pts >= t_.RecordingTime + t_.StartTime;
}

void TTranscoder::HandleDecodedFrame(TInputStream& ist, AVFrame* frame) {
    AVCodecContext* dec = ist.dec;
    const int64_t bets = frame->best_effort_timestamp;
    ist.pts =
        bets != AV_NOPTS_VALUE ? ff::av_rescale_q(bets, ist.st->time_base, kMicro) : ist.nextPts;
    int64_t duration = 0;
    if (dec->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (frame->sample_rate > 0)
            duration = static_cast<int64_t>(frame->nb_samples) * 1000000 / frame->sample_rate;
    } else if (frame->pkt_duration > 0) {
        duration = ff::av_rescale_q(frame->pkt_duration, ist.st->time_base, kMicro);
    } else if (ist.st->avg_frame_rate.num > 0) {
        duration = ff::av_rescale_q(
            1 + frame->repeat_pict,
            AVRational{ist.st->avg_frame_rate.den, ist.st->avg_frame_rate.num}, kMicro);
    }
    ist.nextPts = ist.pts + duration;

    if (t_.RateEmulation) {
        const int64_t ahead = ist.pts - (Now() - ist.start);
        if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
    }
    // Pictures and samples before the start of the input (what a seek to a
    // key frame decodes ahead of the asked position) are not output.
    const bool beforeStart = !t_.CopyTs && ist.pts + duration <= 0 && duration > 0;

    if (dec->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (beforeStart || PastRecordingEnd(ist.pts)) return;
        ist.quality = frame->quality;
        if (ist.pictureSide) {
            TStageItem item(TStageItem::kPicture);
            item.ist = ist.pictureSide;
            item.pts = ist.pts;
            item.quality = ist.quality;
            item.fileIndex = ist.fileIndex;
            item.frame.reset(ff::av_frame_alloc());
            if (!item.frame) Fail("av_mallocz fail");
            ff::av_frame_move_ref(item.frame.get(), frame);
            HandOver(std::move(item));
            return;
        }
        VideoDecoded(ist, frame);
        return;
    }
    if (dec->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (beforeStart) return;
        TAudioChunk chunk = AudioHookAndVolume(ist, frame);
        if (t_.StartTime == 0 || ist.pts >= t_.StartTime) OutputToStreams(ist, nullptr, &chunk);
    }
}

void TTranscoder::OutputToStreams(TInputStream& ist, AVFrame* frame, const TAudioChunk* chunk) {
    const int me = files_[ist.fileIndex].istIndex + ist.index;
    for (auto& p : osts_) {
        TOutputStream& ost = *p;
        if (ost.sourceIndex != me || !ost.encodingNeeded || ost.gap) continue;
        switch (ost.enc->codec_type) {
            case AVMEDIA_TYPE_AUDIO:
                if (chunk) AudioOutput(ost, ist, *chunk);
                break;
            case AVMEDIA_TYPE_VIDEO:
                if (frame) VideoFromDecoder(ost, ist, frame);
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                break;
            default:
                Fail("invalid codec_type");
        }
    }
}

}  // namespace zv
