// Adding an input file: open it, read its stream parameters, choose decoders.

#include <cmath>
#include <mutex>

#include "engine/engine_util.h"
#include "engine/task.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/unicode_io.h"

namespace zv {

const AVCodec* CheckCodec(const std::string& name, AVMediaType type, bool encoder, int strict,
                          std::string* error, bool* failed) {
    *failed = false;
    if (name.empty()) return nullptr;
    const char* kind = encoder ? "encoder" : "decoder";
    const AVCodec* codec = encoder ? ff::avcodec_find_encoder_by_name(name.c_str())
                                   : ff::avcodec_find_decoder_by_name(name.c_str());
    if (!codec) {
        *error = Format("Unknown %s '%s'", kind, name.c_str());
        *failed = true;
        return nullptr;
    }
    if (codec->type != type) {
        *error = Format("Invalid %s type '%s'", kind, name.c_str());
        *failed = true;
        return nullptr;
    }
    if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strict > FF_COMPLIANCE_EXPERIMENTAL) {
        std::string msg = Format(
            "%s '%s' is experimental and might produce bad results.\r\n"
            "Add '-strict experimental' if you want to use it.",
            kind, codec->name);
        const AVCodec* def =
            encoder ? ff::avcodec_find_encoder(codec->id) : ff::avcodec_find_decoder(codec->id);
        if (def && !(def->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
            msg += Format("\r\nOr use the non experimental %s '%s'.", kind, def->name);
        *error = msg;
        *failed = true;
        return nullptr;
    }
    return codec;
}

namespace {

int Strictness(TOptionStore& store, AVMediaType type) {
    AVCodecContext* c = store.CodecContext(type);
    return c ? c->strict_std_compliance : FF_COMPLIANCE_NORMAL;
}

// Codecs whose time base counts fields: two ticks make one frame. The decoder
// sets this when it opens; the stream is not opened here, so it is known by id.
int TicksPerFrame(AVCodecID id) {
    return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_MPEG2VIDEO ? 2 : 1;
}

}  // namespace

bool TCustomFFmpeg::AddInputFile(const std::string& fileName) {
    if (!options_) throw FFmpegException("The task is not reset (media libraries not loaded)");
    if (static_cast<int>(InputFiles.size()) >= kMaxFiles) {
        SetLastError(Format("Too many input files (at most %d)", kMaxFiles));
        return false;
    }

    // 1. forced format
    const AVInputFormat* fmt = nullptr;
    if (!PendingFormat.empty()) {
        fmt = ff::av_find_input_format(PendingFormat.c_str());
        if (!fmt) {
            std::string name = PendingFormat;
            throw FFmpegException(Format("Unknown input format: \"%s\"", name.c_str()));
        }
        PendingFormat.clear();
    }

    // 2. context and open parameters (a dictionary for the demuxer in this generation)
    AVFormatContext* ic = ff::avformat_alloc_context();
    if (!ic) throw FFmpegException("avformat_alloc_context failed");

    auto fail = [&](const std::string& msg) {
        ClearCodecNames();
        VideoChannel = 0;
        if (ic) CloseInputFile(&ic);
        SetLastError(msg);
        return false;
    };

    AVDictionary* params = nullptr;
    ff::av_dict_set_int(&params, "sample_rate", AudioSampleRate, 0);
    ff::av_dict_set_int(&params, "channels", AudioChannels, 0);
    if (FrameRate.num > 0 && FrameRate.den > 0)
        ff::av_dict_set(&params, "framerate", Format("%d/%d", FrameRate.num, FrameRate.den).c_str(),
                        0);
    if (VideoWidth > 0 && VideoHeight > 0)
        ff::av_dict_set(&params, "video_size", Format("%dx%d", VideoWidth, VideoHeight).c_str(), 0);
    if (FramePixFmt != AV_PIX_FMT_NONE)
        ff::av_dict_set(&params, "pixel_format", ff::av_get_pix_fmt_name(FramePixFmt), 0);
    if (VideoChannel) ff::av_dict_set_int(&params, "channel", VideoChannel, 0);
    if (!VideoStandard.empty()) ff::av_dict_set(&params, "standard", VideoStandard.c_str(), 0);
    // Looping an input is the image demuxer's own option now.
    if (LoopInput) ff::av_dict_set(&params, "loop", "1", 0);
    options_->ApplyOptions(ic, options_->FormatContext(), AV_OPT_FLAG_DECODING_PARAM);

    // 3. forced decoders
    const AVCodec* vdec = nullptr;
    const AVCodec* adec = nullptr;
    const AVCodec* sdec = nullptr;
    {
        std::string err;
        bool failed = false;
        vdec = CheckCodec(VideoCodecName, AVMEDIA_TYPE_VIDEO, false,
                          Strictness(*options_, AVMEDIA_TYPE_VIDEO), &err, &failed);
        if (failed) {
            ff::av_dict_free(&params);
            return fail(err);
        }
        adec = CheckCodec(AudioCodecName, AVMEDIA_TYPE_AUDIO, false,
                          Strictness(*options_, AVMEDIA_TYPE_AUDIO), &err, &failed);
        if (failed) {
            ff::av_dict_free(&params);
            return fail(err);
        }
        sdec = CheckCodec(SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, false,
                          Strictness(*options_, AVMEDIA_TYPE_SUBTITLE), &err, &failed);
        if (failed) {
            ff::av_dict_free(&params);
            return fail(err);
        }
    }
    if (vdec) ic->video_codec_id = vdec->id;
    if (adec) ic->audio_codec_id = adec->id;
    if (sdec) ic->subtitle_codec_id = sdec->id;

    // 4. open
    ic->flags |= AVFMT_FLAG_NONBLOCK;
    if (PgmyuvMode) ic->video_codec_id = AV_CODEC_ID_PGMYUV;
    int ret = OpenInputFile(&ic, FileNameToURL(fileName), fmt, &params);
    ff::av_dict_free(&params);
    if (ret < 0) {
        ic = nullptr;  // freed by the helper
        return fail(ErrorText(fileName, ret));
    }

    // 5. program
    if (ProgramId) {
        bool found = false;
        for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
        for (unsigned i = 0; i < ic->nb_programs; ++i) {
            AVProgram* p = ic->programs[i];
            if (p->id != ProgramId) {
                p->discard = AVDISCARD_ALL;
            } else {
                found = true;
                for (unsigned j = 0; j < p->nb_stream_indexes; ++j)
                    ic->streams[p->stream_index[j]]->discard = AVDISCARD_DEFAULT;
            }
        }
        if (!found) return fail("Specified program id not found");
        ProgramId = 0;
    }

    // 6. stream information
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ret = ff::avformat_find_stream_info(ic, nullptr);
    }
    if (ret < 0) {
        std::string msg = Format("%s: could not find codec parameters", fileName.c_str());
        EngineLog(this, llVerbose, msg);
        if (Verbose >= 0) return fail(msg);
    }

    // 7. start-time seek
    int64_t timestamp = StartTime;
    if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
    if (StartTime != 0) {
        if (ff::av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && Verbose > 0)
            EngineLog(this, llVerbose,
                      Format("%s: could not seek to position %0.3f", fileName.c_str(),
                             timestamp / 1000000.0));
        StartTime = 0;
    }

    // 8. streams
    auto entry = std::make_unique<TInputFileEntry>();
    entry->Context = ic;
    entry->FileName = fileName;
    entry->TsScale = PendingTsScale;
    auto freeEntryStreams = [&]() {
        for (auto& s : entry->Streams) ff::avcodec_free_context(&s.Codec);
        entry->Streams.clear();
    };
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        AVCodecParameters* par = st->codecpar;
        TInputStreamSetup s;
        s.Stream = st;
        const AVCodec* chosen = nullptr;
        switch (par->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                chosen = vdec;
                break;
            case AVMEDIA_TYPE_AUDIO:
                chosen = adec;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                chosen = sdec;
                break;
            default:
                break;
        }
        const AVCodec* forCtx = chosen ? chosen : ff::avcodec_find_decoder(par->codec_id);
        s.Codec = ff::avcodec_alloc_context3(forCtx);
        if (!s.Codec || ff::avcodec_parameters_to_context(s.Codec, par) < 0) {
            if (s.Codec) ff::avcodec_free_context(&s.Codec);
            freeEntryStreams();
            return fail("avcodec_alloc_context failed");
        }
        s.Codec->thread_count = ThreadCount;
        s.Codec->pkt_timebase = st->time_base;
        AVCodecContext* dec = s.Codec;
        switch (par->codec_type) {
            case AVMEDIA_TYPE_VIDEO: {
                options_->ApplyOptions(dec, options_->CodecContext(AVMEDIA_TYPE_VIDEO),
                                       AV_OPT_FLAG_DECODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
                VideoHeight = dec->height;
                VideoWidth = dec->width;
                AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio
                                                             : dec->sample_aspect_ratio;
                double ratio = sar.den ? static_cast<double>(sar.num) / sar.den : 0;
                if (static_cast<int64_t>(dec->width) * dec->height != 0) {
                    if (ratio == 0) ratio = 1;
                    FrameAspectRatio = ratio * dec->width / dec->height;
                } else {
                    FrameAspectRatio = ratio != 0 ? ratio : 4.0 / 3.0;
                }
                if (dec->pix_fmt == AV_PIX_FMT_NONE) dec->pix_fmt = AV_PIX_FMT_YUV420P;
                FramePixFmt = dec->pix_fmt;
                if (dec->lowres > 0) {
                    // Edges are always emulated in this generation; only the size shrinks.
                    VideoHeight >>= dec->lowres;
                    VideoWidth >>= dec->lowres;
                }
                // MeThreshold asked the old decoders for motion-vector debug output;
                // that debug flag is gone in this generation.
                AVRational rfr = st->r_frame_rate;
                AVRational ctb = ff::av_stream_get_codec_timebase(st);
                int ticks = TicksPerFrame(par->codec_id);
                if (ctb.num && rfr.num && (ctb.den != rfr.num * ticks || ctb.num != rfr.den) &&
                    Verbose >= 0) {
                    EngineLog(this, llInfo,
                              Format("Seems stream %d codec frame rate differs from container "
                                     "frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
                                     i, static_cast<double>(ctb.den) / ctb.num, ctb.den, ctb.num,
                                     static_cast<double>(rfr.num) / rfr.den, rfr.num, rfr.den));
                }
                FrameRate = rfr;
                s.Decoder = vdec;
                ++DecoderChoiceCount;
                if (VideoDisable)
                    st->discard = AVDISCARD_ALL;
                else if (VideoDiscard)
                    st->discard = static_cast<AVDiscard>(VideoDiscard);
                break;
            }
            case AVMEDIA_TYPE_AUDIO:
                options_->ApplyOptions(dec, options_->CodecContext(AVMEDIA_TYPE_AUDIO),
                                       AV_OPT_FLAG_DECODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
                ChannelLayout =
                    dec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? dec->ch_layout.u.mask : 0;
                AudioChannels = dec->ch_layout.nb_channels;
                AudioSampleRate = dec->sample_rate;
                AudioSampleFmt = dec->sample_fmt;
                s.Decoder = adec;
                ++DecoderChoiceCount;
                if (AudioDisable) st->discard = AVDISCARD_ALL;
                break;
            case AVMEDIA_TYPE_DATA:
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                s.Decoder = sdec;
                ++DecoderChoiceCount;
                if (SubtitleDisable) st->discard = AVDISCARD_ALL;
                break;
            case AVMEDIA_TYPE_ATTACHMENT:
            case AVMEDIA_TYPE_UNKNOWN:  // a known type: an empty decoder choice
                ++DecoderChoiceCount;
                break;
            default:
                ff::avcodec_free_context(&s.Codec);
                freeEntryStreams();
                ClearCodecNames();
                VideoChannel = 0;
                CloseInputFile(&ic);
                throw FFmpegException("invalid codec_type");
        }
        entry->Streams.push_back(s);
    }

    // 9. total duration
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > TotalDuration)
        TotalDuration = ic->duration;

    // 10. append with its timestamp offset
    entry->TsOffset = CopyTs ? InputTsOffset : InputTsOffset - timestamp;
    InputFiles.push_back(std::move(entry));
    PendingTsScale.fill(0);
    int index = static_cast<int>(InputFiles.size()) - 1;

    // 11.
    if (Verbose >= 0) ff::av_dump_format(ic, index, fileName.c_str(), 0);

    // 12.
    VideoChannel = 0;
    ClearCodecNames();
    InputFileAdded(index);
    return true;
}

}  // namespace zv
