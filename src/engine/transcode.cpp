#include "engine/transcode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/encoder_close.h"
#include "engine/engine_util.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"

namespace zv {

namespace {

constexpr AVRational kMicro{1, AV_TIME_BASE};

std::string ErrStr(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE];
    return ff::ErrToStr(code, buf);
}

// The names of MediaTypeName, as constants for the message formats.
const char* TypeName(AVMediaType type) {
    switch (type) {
        case AVMEDIA_TYPE_VIDEO:
            return "Video";
        case AVMEDIA_TYPE_AUDIO:
            return "Audio";
        case AVMEDIA_TYPE_DATA:
            return "Data";
        case AVMEDIA_TYPE_SUBTITLE:
            return "Subtitle";
        case AVMEDIA_TYPE_ATTACHMENT:
            return "Attachment";
        default:
            return "Unknown";
    }
}

int64_t Now() { return ff::av_gettime_relative(); }

int64_t AvioPosition(AVIOContext* pb) {
    // avio_tell is a header inline; the bound avio_seek does the same.
    return pb ? ff::avio_seek(pb, 0, SEEK_CUR) : 0;
}

}  // namespace

TInputStream::~TInputStream() {
    if (hookFrame) ff::av_frame_free(&hookFrame);
    if (deintFrame) ff::av_frame_free(&deintFrame);
    if (toS16) ff::swr_free(&toS16);
}

TOutputStream::~TOutputStream() {
    for (AVBSFContext*& b : bsfs) ff::av_bsf_free(&b);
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
    if (pkt_) ff::av_packet_free(&pkt_);
    if (encPkt_) ff::av_packet_free(&encPkt_);
    if (decFrame_) ff::av_frame_free(&decFrame_);
    if (graphFrame_) ff::av_frame_free(&graphFrame_);
    if (vstats_) fclose(vstats_);
    if (subtitleOut_) ff::av_free(subtitleOut_);
}

void TTranscoder::Fail(const std::string& msg) { throw FFmpegException(msg); }

void TTranscoder::Log(int level, const std::string& msg) { EngineLog(&t_, level, msg); }

// ---------------------------------------------------------------------------
// Set-up

void TTranscoder::BuildInputStreams() {
    for (size_t i = 0; i < t_.InputFiles.size(); ++i) {
        TInputFileEntry& in = *t_.InputFiles[i];
        TInputFile f;
        f.istIndex = static_cast<int>(ists_.size());
        f.nbStreams = static_cast<int>(in.Context->nb_streams);
        files_.push_back(f);
        for (int j = 0; j < f.nbStreams; ++j) {
            auto ist = std::make_unique<TInputStream>();
            ist->fileIndex = static_cast<int>(i);
            ist->index = j;
            ist->st = in.Context->streams[j];
            if (j < static_cast<int>(in.Streams.size())) {
                ist->dec = in.Streams[j].Codec;
                ist->decoder = in.Streams[j].Decoder;
            }
            if (t_.RateEmulation) ist->start = Now();
            ists_.push_back(std::move(ist));
        }
    }
}

void TTranscoder::DumpOutputs() {
    TOutputFileEntry* last = nullptr;
    for (size_t k = 0; k < t_.OutputFiles.size(); ++k) {
        TOutputFileEntry* out = t_.OutputFiles[k].get();
        if (out == last) continue;
        last = out;
        ff::av_dump_format(out->Context, static_cast<int>(k), out->FileName.c_str(), 1);
    }
}

void TTranscoder::BuildOutputStreams() {
    const int nbOut = static_cast<int>(t_.OutputFiles.size());
    int total = 0;
    for (int k = 0; k < nbOut; ++k) {
        AVFormatContext* oc = t_.OutputFiles[k]->Context;
        if (!oc->nb_streams) {
            ff::av_dump_format(oc, k, t_.OutputFiles[k]->FileName.c_str(), 1);
            Fail(Format("Output file #%d does not contain any stream", k));
        }
        total += static_cast<int>(oc->nb_streams);
    }
    nbOutputFiles_ = t_.Join ? 1 : nbOut;
    segmentStreams_ = static_cast<int>(t_.OutputFiles[0]->Context->nb_streams);

    auto findIst = [&](int file, int stream) -> TInputStream* {
        if (file < 0 || file >= static_cast<int>(files_.size())) return nullptr;
        if (stream < 0 || stream >= files_[file].nbStreams) return nullptr;
        return ists_[files_[file].istIndex + stream].get();
    };

    if (!t_.StreamMaps.empty()) {
        if (static_cast<int>(t_.StreamMaps.size()) != total)
            Fail("Number of stream maps must match number of output streams");
        for (const TStreamMap& m : t_.StreamMaps) {
            if (!findIst(m.FileIndex, m.StreamIndex))
                Fail(Format("Could not find input stream #%d.%d", m.FileIndex, m.StreamIndex));
            if (!findIst(m.SyncFileIndex, m.SyncStreamIndex))
                Fail(Format("Could not find sync stream #%d.%d", m.SyncFileIndex,
                            m.SyncStreamIndex));
        }
    }

    auto inProgram = [&](const TInputStream& ist) {
        if (!t_.ProgramId) return true;
        AVFormatContext* ic = t_.InputFiles[ist.fileIndex]->Context;
        for (unsigned p = 0; p < ic->nb_programs; ++p) {
            const AVProgram* prog = ic->programs[p];
            if (prog->id != t_.ProgramId) continue;
            for (unsigned s = 0; s < prog->nb_stream_indexes; ++s) {
                if (static_cast<int>(prog->stream_index[s]) == ist.index) return true;
            }
        }
        return false;
    };

    // The stream each input file would pick for a media type. The number of
    // frames read during stream analysis is not public in this library
    // generation; av_find_best_stream ranks by it (with disposition and bit
    // rate), so its choice stands in for "most frames".
    auto preferred = [&](const TInputStream& ist, AVMediaType type) {
        AVFormatContext* ic = t_.InputFiles[ist.fileIndex]->Context;
        return ff::av_find_best_stream(ic, type, -1, -1, nullptr, 0) == ist.index;
    };

    int n = 0;
    for (int k = 0; k < nbOut; ++k) {
        TOutputFileEntry& out = *t_.OutputFiles[k];
        AVFormatContext* oc = out.Context;
        for (unsigned i = 0; i < oc->nb_streams; ++i, ++n) {
            auto ost = std::make_unique<TOutputStream>();
            ost->fileIndex = k;
            ost->index = static_cast<int>(i);
            ost->st = oc->streams[i];
            if (i < out.Streams.size()) {
                ost->setup = &out.Streams[i];
                ost->enc = out.Streams[i].Codec;
            }
            AVMediaType type = ost->setup ? ost->setup->Type : ost->st->codecpar->codec_type;
            if (type == AVMEDIA_TYPE_UNKNOWN && ost->enc) type = ost->enc->codec_type;
            TInputStream* src = nullptr;
            TInputStream* sync = nullptr;
            if (!t_.StreamMaps.empty()) {
                const TStreamMap& m = t_.StreamMaps[n];
                src = findIst(m.FileIndex, m.StreamIndex);
                sync = findIst(m.SyncFileIndex, m.SyncStreamIndex);
                AVMediaType itype = src->st->codecpar->codec_type;
                if (itype != type) {
                    DumpOutputs();
                    Fail(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)",
                                m.FileIndex, m.StreamIndex, TypeName(itype), k, static_cast<int>(i),
                                TypeName(type)));
                }
            } else {
                int bestScore = -1;
                for (auto& cand : ists_) {
                    if (!cand->discard || cand->st->discard == AVDISCARD_ALL) continue;
                    if (cand->st->codecpar->codec_type != type) continue;
                    if (!inProgram(*cand)) continue;
                    if (t_.Join && cand->fileIndex != k) continue;
                    int score = preferred(*cand, type) ? 1 : 0;
                    if (score > bestScore) {
                        bestScore = score;
                        src = cand.get();
                    }
                }
                if (!src && !t_.ProgramId && !t_.Join) {
                    for (auto& cand : ists_) {
                        if (cand->st->codecpar->codec_type == type &&
                            cand->st->discard != AVDISCARD_ALL)
                            src = cand.get();
                    }
                }
                if (!src) {
                    ff::av_dump_format(oc, k, out.FileName.c_str(), 1);
                    Fail(Format("Could not find input stream matching output stream #%d.%d (%s)", k,
                                static_cast<int>(i), TypeName(type)));
                }
                sync = src;
            }
            src->discard = false;
            ost->sourceIndex = files_[src->fileIndex].istIndex + src->index;
            ost->syncIst = sync;
            ost->report = true;
            osts_.push_back(std::move(ost));
        }
    }
    // Join mode: the records of later segments share the first one's encoder.
    if (t_.Join) {
        for (size_t i = segmentStreams_; i < osts_.size(); ++i)
            osts_[i]->primary = osts_[i % segmentStreams_].get();
    }
}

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
    const uint32_t ownTag = ost.enc ? ost.enc->codec_tag : opar->codec_tag;
    const AVRational sar = ost.st->sample_aspect_ratio;
    int ret = ff::avcodec_parameters_copy(opar, ipar);
    if (ret < 0) Fail("av_mallocz fail");
    // The tag goes along only where the container knows it for this codec.
    opar->codec_tag = ownTag;
    if (!ownTag) {
        const AVCodecTag* const* tags = oc->oformat->codec_tag;
        unsigned tmp = 0;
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
        const double stb = static_cast<double>(ist.st->time_base.num) / ist.st->time_base.den;
        if (stb < static_cast<double>(frameTb.num) / frameTb.den && stb < 1.0 / 1000)
            ost.st->time_base = frameTb;
    }
    if (ipar->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (opar->codec_id == AV_CODEC_ID_AC3 ||
            (opar->codec_id == AV_CODEC_ID_MP3 && opar->block_align == 1))
            opar->block_align = 0;
    } else if (ipar->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (sar.num > 0)
            ost.st->sample_aspect_ratio = sar;
        else
            ost.st->sample_aspect_ratio = ist.st->sample_aspect_ratio;
        ost.st->avg_frame_rate = ist.st->avg_frame_rate;
        ost.st->r_frame_rate = ist.st->r_frame_rate;
    }
}

void TTranscoder::SetupEncoding(TOutputStream& ost, TInputStream& ist) {
    AVCodecContext* enc = ost.enc;
    AVCodecContext* dec = ist.dec;
    if (!enc || !dec) Fail("invalid codec_type of output stream");
    switch (enc->codec_type) {
        case AVMEDIA_TYPE_AUDIO: {
            if (enc->ch_layout.nb_channels == 0) {
                ff::av_channel_layout_default(&enc->ch_layout,
                                              t_.AudioChannels > 0 ? t_.AudioChannels : 2);
            }
            if (enc->sample_rate <= 0) enc->sample_rate = dec->sample_rate;
            if (enc->sample_fmt == AV_SAMPLE_FMT_NONE) {
                const AVCodec* c =
                    ost.setup && ost.setup->Encoder ? ost.setup->Encoder : enc->codec;
                enc->sample_fmt = (c && c->sample_fmts) ? c->sample_fmts[0] : dec->sample_fmt;
            }
            // Frames are stamped in samples.
            enc->time_base = AVRational{1, enc->sample_rate};
            ost.audio.resample = enc->sample_rate != dec->sample_rate || t_.AudioSync > 1;
            ist.decodingNeeded = true;
            ost.encodingNeeded = true;
            break;
        }
        case AVMEDIA_TYPE_VIDEO: {
            if (enc->pix_fmt == AV_PIX_FMT_NONE)
                Fail("Video pixel format is unknown, stream cannot be encoded");
            TVideoOut& v = ost.video;
            v.cropping = t_.CropTop || t_.CropBottom || t_.CropLeft || t_.CropRight;
            v.topBand = v.origTopBand = t_.CropTop;
            v.bottomBand = v.origBottomBand = t_.CropBottom;
            v.leftBand = v.origLeftBand = t_.CropLeft;
            v.rightBand = v.origRightBand = t_.CropRight;
            const int cw = dec->width - v.leftBand - v.rightBand;
            const int ch = dec->height - v.topBand - v.bottomBand;
            if (enc->width <= 0 || enc->height <= 0) {
                enc->width = cw;
                enc->height = ch;
            }
            if (enc->time_base.num <= 0 || enc->time_base.den <= 0) enc->time_base = {1, 25};
            if (enc->framerate.num <= 0)
                enc->framerate = AVRational{enc->time_base.den, enc->time_base.num};
            v.resample = cw != enc->width || ch != enc->height || dec->pix_fmt != enc->pix_fmt;
            if (v.resample && !t_.HasFilters) {
                v.pictTmp = ff::av_frame_alloc();
                if (!v.pictTmp) Fail("Cannot allocate temp picture, check pix fmt");
                v.pictTmp->format = enc->pix_fmt;
                v.pictTmp->width = enc->width;
                v.pictTmp->height = enc->height;
                if (ff::av_frame_get_buffer(v.pictTmp, 0) < 0)
                    Fail("Cannot allocate temp picture, check pix fmt");
                MakeScaler(ost, cw, ch, dec->pix_fmt);
                v.origWidth = dec->width;
                v.origHeight = dec->height;
                enc->bits_per_raw_sample = 0;
            }
            v.resampleWidth = cw;
            v.resampleHeight = ch;
            v.resamplePixFmt = dec->pix_fmt;
            ist.decodingNeeded = true;
            ost.encodingNeeded = true;
            std::string why;
            if (t_.HasFilters && !SetupFilters(ost, ist, why)) {
                if (why.empty()) Fail("Error opening filters!");
                Fail("Error opening filters: " + why);
            }
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            ist.decodingNeeded = true;
            ost.encodingNeeded = true;
            break;
        default:
            Fail("invalid codec_type of output stream");
    }
}

void TTranscoder::SetupTwoPass(TOutputStream& ost, int number) {
    AVCodecContext* enc = ost.enc;
    if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
    std::string name = (t_.PassLogFile.empty() ? std::string("ffmpeg2pass") : t_.PassLogFile) +
                       "-" + std::to_string(number) + ".log";
    if (name.size() > 1023) name.resize(1023);
    ost.passLogName = name;
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        ost.logfile = fopen(name.c_str(), "wb");
        if (!ost.logfile)
            Fail(Format("Cannot write log file %s for pass-1 encoding", name.c_str()));
    } else {
        uint8_t* buf = nullptr;
        int64_t size = 0;
        int ret = ReadWholeFile(name, &buf, &size);
        if (ret == -12)
            Fail(Format(
                "Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
                name.c_str()));
        if (ret < 0)
            Fail(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding",
                        name.c_str()));
        ost.statsIn = reinterpret_cast<char*>(buf);
        enc->stats_in = ost.statsIn;
    }
}

void TTranscoder::SetupOutputStreams() {
    for (size_t n = 0; n < osts_.size(); ++n) {
        TOutputStream& ost = *osts_[n];
        TInputStream& ist = *ists_[ost.sourceIndex];
        ff::av_dict_copy(&ost.st->metadata, ist.st->metadata, AV_DICT_DONT_OVERWRITE);
        ost.st->disposition = ist.st->disposition;
        if (ost.primary != &ost) {
            // A later join segment: encoder parameters belong to the first one.
            if (ost.setup && ost.setup->Copy) continue;
            if (ost.enc && ost.enc->codec_type == AVMEDIA_TYPE_VIDEO) {
                TVideoOut& v = ost.video;
                v.cropping = ost.primary->video.cropping;
                v.topBand = v.origTopBand = t_.CropTop;
                v.bottomBand = v.origBottomBand = t_.CropBottom;
                v.leftBand = v.origLeftBand = t_.CropLeft;
                v.rightBand = v.origRightBand = t_.CropRight;
                // The first picture of this segment finds the scaler it needs.
                v.resample = true;
                v.resampleWidth = v.resampleHeight = -1;
                v.origWidth = ist.dec ? ist.dec->width : 0;
                v.origHeight = ist.dec ? ist.dec->height : 0;
                v.pictTmp = ff::av_frame_alloc();
                v.pictTmp->format = ost.enc->pix_fmt;
                v.pictTmp->width = ost.enc->width;
                v.pictTmp->height = ost.enc->height;
                if (ff::av_frame_get_buffer(v.pictTmp, 0) < 0)
                    Fail("Cannot allocate temp picture, check pix fmt");
            } else if (ost.enc && ost.enc->codec_type == AVMEDIA_TYPE_AUDIO && ist.dec) {
                ost.audio.resample =
                    ost.enc->sample_rate != ist.dec->sample_rate || t_.AudioSync > 1;
            }
            ist.decodingNeeded = true;
            ost.encodingNeeded = true;
            continue;
        }
        ost.st->codecpar->bits_per_raw_sample = ist.st->codecpar->bits_per_raw_sample;
        ost.st->codecpar->chroma_location = ist.st->codecpar->chroma_location;
        if (ost.enc) {
            ost.enc->bits_per_raw_sample = ist.st->codecpar->bits_per_raw_sample;
            ost.enc->chroma_sample_location = ist.st->codecpar->chroma_location;
        }
        if (ost.setup && ost.setup->Copy) {
            SetupCopy(ost, ist);
        } else {
            SetupEncoding(ost, ist);
            SetupTwoPass(ost, static_cast<int>(n));
        }
    }
}

void TTranscoder::OpenEncoders() {
    for (auto& p : osts_) {
        TOutputStream& ost = *p;
        if (!ost.encodingNeeded || ost.primary != &ost) continue;
        AVCodecContext* enc = ost.enc;
        const AVCodec* codec = ost.setup && ost.setup->Encoder ? ost.setup->Encoder : nullptr;
        if (!codec) codec = ff::avcodec_find_encoder(enc->codec_id);
        if (!codec) {
            std::string msg =
                Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                       enc->codec_id, ost.fileIndex, ost.index, TypeName(enc->codec_type));
            Log(llError, msg);
            LogMapping();
            Fail(msg);
        }
        if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            // Text subtitle encoders start from the decoder's style header.
            TInputStream& ist = *ists_[ost.sourceIndex];
            OpenDecoder(ist);
            if (ist.dec->subtitle_header && !enc->subtitle_header) {
                enc->subtitle_header =
                    static_cast<uint8_t*>(ff::av_mallocz(ist.dec->subtitle_header_size + 1));
                if (!enc->subtitle_header) Fail("av_mallocz fail");
                std::memcpy(enc->subtitle_header, ist.dec->subtitle_header,
                            ist.dec->subtitle_header_size);
                enc->subtitle_header_size = ist.dec->subtitle_header_size;
            }
            if (enc->time_base.num <= 0 || enc->time_base.den <= 0) enc->time_base = kMicro;
        }
        {
            AVDictionary* opts = t_.Options().PrivateOptionsFor(codec);
            // Encoders that keep their own statistics file (libx264) get ours by name.
            if (!ost.passLogName.empty() && codec->priv_class &&
                ff::av_opt_find(const_cast<AVClass**>(&codec->priv_class), "stats", nullptr, 0,
                                AV_OPT_SEARCH_FAKE_OBJ))
                ff::av_dict_set(&opts, "stats", ost.passLogName.c_str(), AV_DICT_DONT_OVERWRITE);
            std::lock_guard lk(CodecLock());
            ost.savedCodecId = enc->codec_id;
            enc->thread_count = t_.ThreadCount;
            int ret = ff::avcodec_open2(enc, codec, &opts);
            ff::av_dict_free(&opts);
            if (ret < 0) {
                std::string msg = Format(
                    "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect "
                    "parameters such as bit_rate, rate, width or height. Please check error log "
                    "message to find out more detail information.",
                    ost.fileIndex, ost.index, TypeName(enc->codec_type));
                Log(llError, msg + " (" + ErrStr(ret) + ")");
                LogMapping();
                Fail(msg);
            }
            ost.encoderOpen = true;
            t_.OpenEncoders.push_back(enc);
        }
        t_.ExtraSize += enc->extradata_size;
        if (ff::avcodec_parameters_from_context(ost.st->codecpar, enc) < 0) Fail("av_mallocz fail");
        ost.st->time_base = enc->time_base;
        if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
            ost.st->avg_frame_rate = enc->framerate;
            ost.st->sample_aspect_ratio = enc->sample_aspect_ratio;
        }
        if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
            ost.audio.fifo =
                ff::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024);
            ost.audio.frame = ff::av_frame_alloc();
            if (!ost.audio.fifo || !ost.audio.frame) Fail("av_fifo_alloc fail");
        }
    }
    // Later join segments take their FIFOs over at the switch; they need none of their own.
    for (auto& p : osts_) {
        TOutputStream& ost = *p;
        if (ost.primary == &ost || !ost.encodingNeeded) continue;
        if (ost.enc && ost.enc->codec_type == AVMEDIA_TYPE_AUDIO) {
            ost.audio.frame = ff::av_frame_alloc();
        }
    }
}

void TTranscoder::OpenDecoder(TInputStream& ist) {
    if (ist.decoderOpen) return;
    AVCodecContext* dec = ist.dec;
    const AVCodec* codec = ist.decoder;
    if (!codec && dec) codec = ff::avcodec_find_decoder(dec->codec_id);
    if (!codec || !dec) {
        std::string msg = Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                                 ist.st->codecpar->codec_id, ist.fileIndex, ist.index,
                                 TypeName(ist.st->codecpar->codec_type));
        Log(llError, msg);
        LogMapping();
        Fail(msg);
    }
    std::lock_guard lk(CodecLock());
    dec->pkt_timebase = ist.st->time_base;
    dec->thread_count = t_.ThreadCount;
    int ret = ff::avcodec_open2(dec, codec, nullptr);
    if (ret < 0) {
        std::string msg = Format("Error while opening decoder for input stream #%d.%d (%s)",
                                 ist.fileIndex, ist.index, TypeName(dec->codec_type));
        Log(llError, msg);
        LogMapping();
        Fail(msg);
    }
    ist.decoderOpen = true;
    t_.OpenDecoders.push_back(dec);
}

void TTranscoder::OpenDecoders() {
    for (auto& p : ists_) {
        if (p->decodingNeeded) OpenDecoder(*p);
    }
}

void TTranscoder::InitTimestamps() {
    for (auto& p : ists_) {
        TInputStream& ist = *p;
        const AVRational fr = ist.st->avg_frame_rate;
        const int delay = ist.st->codecpar->video_delay;
        if (fr.num > 0 && fr.den > 0)
            ist.pts = -static_cast<int64_t>(std::llround(delay * 1000000.0 * fr.den / fr.num));
        else
            ist.pts = 0;
        ist.nextPts = AV_NOPTS_VALUE;
        ist.isStart = true;
    }
}

void TTranscoder::ApplyMetadataMaps() {
    for (const TMetaDataMap& m : t_.MetaDataMaps) {
        if (m.OutFile < 0 || m.OutFile >= static_cast<int>(t_.OutputFiles.size())) {
            LogMapping();
            Fail(Format("Invalid output file index %d map_meta_data(%d,%d)", m.OutFile, m.OutFile,
                        m.InFile));
        }
        if (m.InFile < 0 || m.InFile >= static_cast<int>(t_.InputFiles.size())) {
            LogMapping();
            Fail(Format("Invalid input file index %d map_meta_data(%d,%d)", m.InFile, m.OutFile,
                        m.InFile));
        }
        ff::av_dict_copy(&t_.OutputFiles[m.OutFile]->Context->metadata,
                         t_.InputFiles[m.InFile]->Context->metadata, AV_DICT_DONT_OVERWRITE);
    }
}

void TTranscoder::CopyChapters() {
    for (size_t i = 0; i < t_.InputFiles.size(); ++i) {
        AVFormatContext* ic = t_.InputFiles[i]->Context;
        if (!ic->nb_chapters) continue;
        TOutputFileEntry* last = nullptr;
        for (auto& outp : t_.OutputFiles) {
            if (outp.get() == last) continue;
            last = outp.get();
            AVFormatContext* oc = outp->Context;
            for (unsigned c = 0; c < ic->nb_chapters; ++c) {
                const AVChapter* in = ic->chapters[c];
                const int64_t offset = ff::av_rescale_q(t_.StartTime - t_.InputFiles[i]->TsOffset,
                                                        kMicro, in->time_base);
                const int64_t limit =
                    t_.RecordingTime == kNoRecordingLimit
                        ? INT64_MAX
                        : ff::av_rescale_q(t_.RecordingTime, kMicro, in->time_base);
                if (in->end < offset) continue;
                if (limit != INT64_MAX && in->start > offset + limit) break;
                auto** grown = static_cast<AVChapter**>(
                    ff::av_realloc(oc->chapters, sizeof(AVChapter*) * (oc->nb_chapters + 1)));
                if (!grown) Fail("av_realloc fail");
                oc->chapters = grown;
                auto* out = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
                if (!out) Fail("av_mallocz fail");
                out->id = in->id;
                out->time_base = in->time_base;
                out->start = std::max<int64_t>(0, in->start - offset);
                out->end = std::min(limit, in->end - offset);
                ff::av_dict_copy(&out->metadata, in->metadata, 0);
                oc->chapters[oc->nb_chapters++] = out;
            }
        }
    }
}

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

void TTranscoder::WriteHeaders() {
    for (auto& p : osts_) SetupBitstreamFilters(*p);
    TOutputFileEntry* last = nullptr;
    int k = 0;
    bool allRtp = true;
    for (auto& outp : t_.OutputFiles) {
        if (outp.get() == last) continue;
        last = outp.get();
        AVFormatContext* oc = outp->Context;
        AVDictionary* opts = t_.Options().PrivateOptionsFor(oc->oformat);
        int ret = ff::avformat_write_header(oc, &opts);
        ff::av_dict_free(&opts);
        if (ret < 0) {
            std::string msg = Format(
                "Could not write header for output file #%d (incorrect codec parameters ?)", k);
            Log(llError, msg + " (" + ErrStr(ret) + ")");
            LogMapping();
            Fail(msg);
        }
        if (std::strcmp(oc->oformat->name, "rtp") != 0) allRtp = false;
        ++k;
    }
    headersWritten_ = true;
    if (allRtp && k > 0) {
        std::vector<AVFormatContext*> ctxs;
        last = nullptr;
        for (auto& outp : t_.OutputFiles) {
            if (outp.get() != last) ctxs.push_back(outp->Context);
            last = outp.get();
        }
        char sdp[2048];
        ff::av_sdp_create(ctxs.data(), static_cast<int>(ctxs.size()), sdp, sizeof sdp);
        Log(llInfo, "SDP:\r\n" + Trim(sdp));
    }
}

void TTranscoder::LogMapping() {
    DumpOutputs();
    if (t_.Verbose < 0) return;
    Log(llVerbose, "Stream mapping:");
    for (auto& p : osts_) {
        const TOutputStream& ost = *p;
        const TInputStream& ist = *ists_[ost.sourceIndex];
        Log(llVerbose,
            Format("  Stream #%d.%d -> #%d.%d (%s)", ist.fileIndex, ist.index,
                   t_.Join ? 0 : ost.fileIndex, ost.index, TypeName(ist.st->codecpar->codec_type)));
        if (ost.syncIst && ost.syncIst != &ist)
            Log(llVerbose, Format(" [sync #%d.%d (%s)]", ost.syncIst->fileIndex, ost.syncIst->index,
                                  TypeName(ost.syncIst->st->codecpar->codec_type)));
    }
}

// ---------------------------------------------------------------------------
// Loop

void TTranscoder::Run() {
    pkt_ = ff::av_packet_alloc();
    encPkt_ = ff::av_packet_alloc();
    decFrame_ = ff::av_frame_alloc();
    graphFrame_ = ff::av_frame_alloc();
    if (!pkt_ || !encPkt_ || !decFrame_ || !graphFrame_) Fail("av_mallocz fail");

    BuildInputStreams();
    BuildOutputStreams();
    SetupOutputStreams();
    OpenEncoders();
    OpenDecoders();
    InitTimestamps();
    ApplyMetadataMaps();
    CopyChapters();
    WriteHeaders();
    LogMapping();

    MainLoop();
    EndPhase();
}

int TTranscoder::ChooseInput() {
    if (t_.Join) {
        for (int i = 0; i < segmentStreams_; ++i) {
            const TOutputStream& ost = *osts_[segment_ * segmentStreams_ + i];
            const AVMediaType type = ists_[ost.sourceIndex]->st->codecpar->codec_type;
            int limit = INT32_MAX;
            if (type == AVMEDIA_TYPE_VIDEO)
                limit = t_.MaxVideoFrames;
            else if (type == AVMEDIA_TYPE_AUDIO)
                limit = t_.MaxAudioFrames;
            else if (type == AVMEDIA_TYPE_DATA)
                limit = t_.MaxDataFrames;
            if (type != AVMEDIA_TYPE_SUBTITLE && ost.frameNumber >= limit) return -1;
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
        const AVMediaType type = ist.st->codecpar->codec_type;
        int limit = INT32_MAX;
        if (type == AVMEDIA_TYPE_VIDEO)
            limit = t_.MaxVideoFrames;
        else if (type == AVMEDIA_TYPE_AUDIO)
            limit = t_.MaxAudioFrames;
        else if (type == AVMEDIA_TYPE_DATA)
            limit = t_.MaxDataFrames;
        if (type != AVMEDIA_TYPE_SUBTITLE && ost.frameNumber >= limit) return -1;
    }
    return chosen;
}

void TTranscoder::MainLoop() {
    loopStart_ = lastReport_ = Now();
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
            if (AvioPosition(oc0->pb) > t_.LimitFileSize) break;
        }
        AVFormatContext* ic = t_.InputFiles[fileIndex]->Context;
        int ret = ff::av_read_frame(ic, pkt_);
        if (ret == AVERROR(EAGAIN)) {
            noPacket_[fileIndex] = true;
            ++noPacketCount;
            continue;
        }
        if (ret < 0) {
            files_[fileIndex].eofReached = true;
            if (t_.Shortest && !t_.Join) break;
            if (t_.Join) {
                bool leave = false;
                FinishSegment(fileIndex, leave);
                if (leave) break;
            }
            continue;
        }
        std::fill(noPacket_.begin(), noPacket_.end(), false);
        noPacketCount = 0;
        if (t_.PacketDump && pkt_->stream_index < static_cast<int>(ic->nb_streams))
            ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt_, t_.HexDump,
                                 ic->streams[pkt_->stream_index]);

        const TInputFile& f = files_[fileIndex];
        if (pkt_->stream_index >= f.nbStreams || ists_[f.istIndex + pkt_->stream_index]->discard) {
            ff::av_packet_unref(pkt_);
            continue;
        }
        TInputStream& ist = *ists_[f.istIndex + pkt_->stream_index];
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
        if (t_.RecordingTime != kNoRecordingLimit) {
            const int64_t ts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
            if (ts != AV_NOPTS_VALUE &&
                ff::av_compare_ts(ts, tb, t_.RecordingTime + t_.StartTime, kMicro) >= 0) {
                ist.isPastRecordingTime = true;
                ff::av_packet_unref(pkt_);
                continue;
            }
        }
        if (!ProcessPacket(ist, pkt_)) {
            std::string msg = Format("Error while decoding stream #%d.%d (%s)", ist.fileIndex,
                                     ist.index, TypeName(ist.st->codecpar->codec_type));
            ff::av_packet_unref(pkt_);
            if (t_.ExitOnError) Fail(msg);
            if (t_.Verbose >= 0) Log(llVerbose, msg);
            continue;
        }
        ff::av_packet_unref(pkt_);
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
        // The encoders run on across segments; only the last input drains them.
        if (lastInput) {
            ProcessPacket(ist, nullptr);
        } else {
            bool got = false;
            DecodePacket(ist, nullptr, got);
            FlushDeinterlacer(ist);
        }
        ff::avcodec_flush_buffers(ist.dec);
        ist.flushed = true;
    }
    if (lastInput) {
        leave = true;
        return;
    }
    double m = 0;
    for (int i = 0; i < segmentStreams_; ++i) {
        TOutputStream& cur = *osts_[segment_ * segmentStreams_ + i];
        TOutputStream& next = *osts_[(segment_ + 1) * segmentStreams_ + i];
        next.frameNumber = cur.frameNumber;
        next.syncOpts = cur.syncOpts;
        next.outTime = cur.outTime;
        next.lastQuality = cur.lastQuality;
        std::swap(next.audio.fifo, cur.audio.fifo);
        next.audio.nextPts = cur.audio.nextPts;
        m = std::max(m, cur.outTime);
        cur.report = false;
    }
    t_.InputFiles[segment_ + 1]->TsOffset += std::llround(m * 1000000);
    ++segment_;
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
                if (ost.sourceIndex != files_[ist.fileIndex].istIndex + ist.index) continue;
                if (ost.encodingNeeded) SubtitleOutput(ost, ist, &sub, pts);
            }
        }
        ff::avsubtitle_free(&sub);
        return true;
    }
    int ret = ff::avcodec_send_packet(dec, pkt);
    if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) return false;
    bool failed = false;
    for (;;) {
        ret = ff::avcodec_receive_frame(dec, decFrame_);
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
        HandleDecodedFrame(ist, decFrame_);
        ff::av_frame_unref(decFrame_);
        if (t_.StopWanted() && pkt) break;
    }
    return !failed;
}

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

    if (ist.decodingNeeded) {
        bool got = false;
        bool ok = DecodePacket(ist, pkt, got);
        if (!pkt) {
            FlushDeinterlacer(ist);
            DrainEncoders(ist);
        }
        return ok;
    }
    if (!pkt) return true;
    // Not decoded: only the timestamps advance.
    ist.pts = ist.nextPts;
    ist.nextPts += PacketDuration(ist, pkt);
    if (t_.RateEmulation) {
        const int64_t ahead = ist.pts - (Now() - ist.start);
        if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
    }
    if (t_.StartTime == 0 || ist.pts >= t_.StartTime) {
        const int me = files_[ist.fileIndex].istIndex + ist.index;
        for (auto& p : osts_) {
            if (p->sourceIndex == me && !p->encodingNeeded) CopyPacket(*p, ist, pkt);
        }
    }
    return true;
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
        if (beforeStart) return;
        ist.quality = frame->quality;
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
        if (ost.sourceIndex != me || !ost.encodingNeeded) continue;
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

void TTranscoder::CopyPacket(TOutputStream& ost, TInputStream& ist, AVPacket* pkt) {
    if (!ost.frameNumber && !(pkt->flags & AV_PKT_FLAG_KEY) && !t_.CopyInitialNonKeyframes) return;
    const AVMediaType type = ist.st->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO)
        t_.AudioSize += pkt->size;
    else if (type == AVMEDIA_TYPE_VIDEO) {
        t_.VideoSize += pkt->size;
        ost.syncOpts++;
    }
    AVPacket* opkt = encPkt_;
    if (ff::av_packet_ref(opkt, pkt) < 0) Fail("av_mallocz fail");
    const AVRational itb = ist.st->time_base;
    const AVRational otb = ost.st->time_base;
    const int64_t start = ff::av_rescale_q(t_.StartTime, kMicro, otb);
    opkt->stream_index = ost.st->index;
    opkt->pts =
        pkt->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(pkt->pts, itb, otb) - start : AV_NOPTS_VALUE;
    opkt->dts = (pkt->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(ist.pts, kMicro, otb)
                                            : ff::av_rescale_q(pkt->dts, itb, otb)) -
                start;
    opkt->duration = ff::av_rescale_q(pkt->duration, itb, otb);
    opkt->time_base = otb;
    WritePacket(ost, opkt);
    ost.frameNumber++;
}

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
    const int times = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
    // The clearing packet hides the rectangles; they are restored so that they are freed.
    const unsigned numRects = sub->num_rects;
    for (int i = 0; i < times; ++i) {
        // Shifted by the output's start time like the pictures, so that they stay in step.
        const int64_t subPts = ff::av_rescale_q(pts, ist.st->time_base, kMicro) - t_.StartTime +
                               static_cast<int64_t>(sub->start_display_time) * 1000;
        sub->pts = subPts;
        sub->end_display_time -= sub->start_display_time;
        sub->start_display_time = 0;
        if (i == 1) sub->num_rects = 0;  // the second packet clears the picture
        int size = ff::avcodec_encode_subtitle(enc, subtitleOut_, kSubtitleOutSize, sub);
        if (size < 0) Fail("Subtitle encoding failed");
        AVPacket* opkt = encPkt_;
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
    TOutputStream& owner = *ost.primary;
    AVFormatContext* oc = t_.OutputFiles[ost.fileIndex]->Context;
    for (size_t i = 0; i < owner.bsfs.size(); ++i) {
        AVBSFContext* b = owner.bsfs[i];
        int ret = ff::av_bsf_send_packet(b, pkt);
        if (ret >= 0) ret = ff::av_bsf_receive_packet(b, pkt);
        if (ret == AVERROR(EAGAIN)) return;  // the filter holds it for now
        if (ret < 0) {
            std::string msg =
                Format("%s failed for stream %d, codec %s", b->filter->name, pkt->stream_index,
                       owner.encodingNeeded && owner.enc && owner.enc->codec
                           ? owner.enc->codec->name
                           : "copy") +
                ": " + ErrStr(ret);
            if (t_.ExitOnError) Fail(msg);
            Log(llError, msg);
            if (pkt->size == 0) return;  // consumed by the failed filter
        }
    }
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
            EncodeFrame(ost, nullptr);
        }
    }
}

void TTranscoder::EndPhase() {
    for (auto& p : ists_) {
        TInputStream& ist = *p;
        if (ist.decodingNeeded && !ist.flushed) {
            ProcessPacket(ist, nullptr);
            ist.flushed = true;
        }
    }
    TOutputFileEntry* last = nullptr;
    for (auto& outp : t_.OutputFiles) {
        if (outp.get() == last) continue;
        last = outp.get();
        int ret = ff::av_write_trailer(outp->Context);
        if (ret < 0) {
            // The file is incomplete: the task must not be reported as a success.
            const std::string msg = "av_write_trailer(): " + ErrStr(ret);
            Log(llError, msg);
            t_.Error = true;
            t_.ErrorMessage = msg;
        }
    }
    PrintReport(true, -1);
    CloseCodecs();
    t_.Finished = !t_.StopWanted();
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

void TTranscoder::PrintReport(bool isLast, int fileIndex) {
    AVFormatContext* oc = t_.OutputFiles[0]->Context;
    int64_t totalSize = 0;
    if (oc->pb) {
        totalSize = ff::avio_size(oc->pb);
        if (totalSize <= 0) totalSize = AvioPosition(oc->pb);
        if (totalSize < 0) totalSize = 0;
    }
    std::string buf;
    buf.reserve(1024);
    bool vid = false;
    int frameNumber = 0, fps = 0;
    float q = 0;
    double t = 1e10;
    const double elapsed = (Now() - loopStart_) / 1000000.0;
    for (auto& p : osts_) {
        TOutputStream& ost = *p;
        if (!ost.report) continue;
        const AVMediaType type = ists_[ost.sourceIndex]->st->codecpar->codec_type;
        const float oq = ost.encodingNeeded ? ost.primary->lastQuality / 118.0f : -1.0f;
        if (!vid && type == AVMEDIA_TYPE_VIDEO) {
            frameNumber = static_cast<int>(ost.frameNumber);
            if (frameNumber == 0) return;
            q = oq;
            fps = elapsed > 1 ? static_cast<int>(frameNumber / elapsed + 0.5) : 0;
            buf += Format("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, q);
            if (isLast) buf += "L";
            if (t_.QpHistogram) {
                int qp = static_cast<int>(std::lround(q));
                if (qp >= 0 && qp < 52) qpHistogram_[qp]++;
                for (int j = 0; j < 32; ++j)
                    buf +=
                        Format("%X", static_cast<int>(std::lround(std::log2(qpHistogram_[j] + 1))));
            }
            if (ost.encodingNeeded && (ost.primary->enc->flags & AV_CODEC_FLAG_PSNR) &&
                ost.primary->hasError) {
                const AVCodecContext* enc = ost.primary->enc;
                const char types[3] = {'Y', 'U', 'V'};
                double errSum = 0, scaleSum = 0;
                buf += "PSNR=";
                for (int j = 0; j < 3; ++j) {
                    double scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0;
                    if (j) scale /= 4;
                    const double err = static_cast<double>(ost.primary->lastError[j]);
                    errSum += err;
                    scaleSum += scale;
                    buf += Format("%c:%2.2f ", types[j], -10.0 * std::log10(err / scale));
                }
                buf += Format("*:%2.2f ", -10.0 * std::log10(errSum / scaleSum));
            }
            vid = true;
        } else if (type == AVMEDIA_TYPE_VIDEO) {
            buf += Format("q=%2.1f ", oq);
        }
        if (ost.outTime > 0 && ost.outTime < t) t = ost.outTime;
    }
    if (t < 0.01) t = 0.01;

    if (t_.OnProgress || t_.Verbose > 0 || isLast) {
        const double bitrate = totalSize * 8 / t / 1000.0;
        buf +=
            Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", totalSize / 1024.0, t, bitrate);
        if (t_.FrameDups || t_.FrameDrops)
            buf += Format(" dup=%d drop=%d", t_.FrameDups, t_.FrameDrops);
        if (buf.size() > 1023) buf.resize(1023);
        if (dupDropChanged_ && t_.Verbose >= 0 && t_.OnProgress) {
            dupDropChanged_ = false;
            Log(llVerbose, buf);
        }
        if (t_.OnProgress) {
            t_.OnProgress(&t_, fileIndex, frameNumber, fps, q, static_cast<float>(bitrate),
                          totalSize, static_cast<int64_t>(t * 1000000), t_.TotalDuration);
        } else if (t_.Verbose >= 0) {
            Log(llVerbose, buf);
        }
    }
    if (isLast && t_.Verbose >= 0) {
        const double raw = static_cast<double>(t_.VideoSize + t_.AudioSize + t_.ExtraSize);
        Log(llVerbose,
            Format("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                   t_.VideoSize / 1024.0, t_.AudioSize / 1024.0, t_.ExtraSize / 1024.0,
                   raw > 0 ? (totalSize - raw) * 100.0 / raw : 0.0));
    }
}

}  // namespace zv
