// Adding an input file: open it, read its stream parameters, choose decoders.

#include <cmath>
#include <mutex>

#include "engine/engine_util.h"
#include "engine/task.h"
#include "runtime/display_matrix.h"
#include "runtime/ffapi.h"
#include "runtime/handles.h"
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

// The decoders named for the next input, per type; none where no name is set.
struct ForcedDecoders {
    const AVCodec* video = nullptr;
    const AVCodec* audio = nullptr;
    const AVCodec* subtitle = nullptr;

    const AVCodec* For(AVMediaType type) const {
        switch (type) {
            case AVMEDIA_TYPE_VIDEO:
                return video;
            case AVMEDIA_TYPE_AUDIO:
                return audio;
            case AVMEDIA_TYPE_SUBTITLE:
                return subtitle;
            default:
                return nullptr;
        }
    }
};

// The format named for the next input (consumed), else none.
const AVInputFormat* TakeForcedFormat(TCustomFFmpeg& t) {
    if (t.PendingFormat.empty()) return nullptr;
    const AVInputFormat* fmt = ff::av_find_input_format(t.PendingFormat.c_str());
    if (!fmt) {
        std::string name = t.PendingFormat;
        throw FFmpegException(Format("Unknown input format: \"%s\"", name.c_str()));
    }
    t.PendingFormat.clear();
    return fmt;
}

// The demuxer's open parameters (a dictionary in this generation) from the
// settings for raw and grabbing inputs.
void FillOpenParameters(const TCustomFFmpeg& t, TDictionary& params) {
    ff::av_dict_set_int(params.Ref(), "sample_rate", t.AudioSampleRate, 0);
    ff::av_dict_set_int(params.Ref(), "channels", t.AudioChannels, 0);
    if (t.FrameRate.num > 0 && t.FrameRate.den > 0)
        ff::av_dict_set(params.Ref(), "framerate",
                        Format("%d/%d", t.FrameRate.num, t.FrameRate.den).c_str(), 0);
    if (t.VideoWidth > 0 && t.VideoHeight > 0)
        ff::av_dict_set(params.Ref(), "video_size",
                        Format("%dx%d", t.VideoWidth, t.VideoHeight).c_str(), 0);
    if (t.FramePixFmt != AV_PIX_FMT_NONE)
        ff::av_dict_set(params.Ref(), "pixel_format", ff::av_get_pix_fmt_name(t.FramePixFmt), 0);
    if (t.VideoChannel) ff::av_dict_set_int(params.Ref(), "channel", t.VideoChannel, 0);
    if (!t.VideoStandard.empty())
        ff::av_dict_set(params.Ref(), "standard", t.VideoStandard.c_str(), 0);
    // Looping an input is the image demuxer's own option now.
    if (t.LoopInput) ff::av_dict_set(params.Ref(), "loop", "1", 0);
}

// False with the reason in error when a named decoder cannot be used.
bool FindForcedDecoders(TCustomFFmpeg& t, ForcedDecoders& d, std::string& error) {
    bool failed = false;
    TOptionStore& store = t.Options();
    d.video = CheckCodec(t.VideoCodecName, AVMEDIA_TYPE_VIDEO, false,
                         Strictness(store, AVMEDIA_TYPE_VIDEO), &error, &failed);
    if (failed) return false;
    d.audio = CheckCodec(t.AudioCodecName, AVMEDIA_TYPE_AUDIO, false,
                         Strictness(store, AVMEDIA_TYPE_AUDIO), &error, &failed);
    if (failed) return false;
    d.subtitle = CheckCodec(t.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, false,
                            Strictness(store, AVMEDIA_TYPE_SUBTITLE), &error, &failed);
    return !failed;
}

// Only the streams of the chosen program are read; false when the file has
// no such program.
bool SelectProgram(AVFormatContext* ic, int programId) {
    bool found = false;
    for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
    for (unsigned i = 0; i < ic->nb_programs; ++i) {
        AVProgram* p = ic->programs[i];
        if (p->id != programId) {
            p->discard = AVDISCARD_ALL;
        } else {
            found = true;
            for (unsigned j = 0; j < p->nb_stream_indexes; ++j)
                ic->streams[p->stream_index[j]]->discard = AVDISCARD_DEFAULT;
        }
    }
    return found;
}

// Seeks to the start time (consumed); returns the timestamp the input's
// offset is measured from.
int64_t SeekToStartTime(TCustomFFmpeg& t, AVFormatContext* ic, const std::string& fileName) {
    int64_t timestamp = t.StartTime;
    if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
    if (t.StartTime != 0) {
        if (ff::av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && t.Verbose > 0)
            EngineLog(&t, llVerbose,
                      Format("%s: could not seek to position %0.3f", fileName.c_str(),
                             timestamp / 1000000.0));
        t.StartTime = 0;
    }
    return timestamp;
}

// The task's picture settings follow the first video stream's decoder.
void TakeVideoSettings(TCustomFFmpeg& t, const AVStream* st, unsigned index, AVCodecContext* dec) {
    // Size, aspect and crop checks refer to the picture as it is seen; the
    // run turns the stored pictures upright.
    t.VideoTurned = StreamOrientation(st).SwapsSides();
    t.VideoHeight = t.VideoTurned ? dec->width : dec->height;
    t.VideoWidth = t.VideoTurned ? dec->height : dec->width;
    AVRational sar =
        st->sample_aspect_ratio.num ? st->sample_aspect_ratio : dec->sample_aspect_ratio;
    double ratio = sar.den ? static_cast<double>(sar.num) / sar.den : 0;
    if (static_cast<int64_t>(dec->width) * dec->height != 0) {
        if (ratio == 0) ratio = 1;
        t.FrameAspectRatio = ratio * dec->width / dec->height;
        if (t.VideoTurned) t.FrameAspectRatio = 1 / t.FrameAspectRatio;
    } else {
        t.FrameAspectRatio = ratio != 0 ? ratio : 4.0 / 3.0;
    }
    if (dec->pix_fmt == AV_PIX_FMT_NONE) dec->pix_fmt = AV_PIX_FMT_YUV420P;
    t.FramePixFmt = dec->pix_fmt;
    if (dec->lowres > 0) {
        // Edges are always emulated in this generation; only the size shrinks.
        t.VideoHeight >>= dec->lowres;
        t.VideoWidth >>= dec->lowres;
    }
    // MeThreshold asked the old decoders for motion-vector debug output;
    // that debug flag is gone in this generation.
    AVRational rfr = st->r_frame_rate;
    AVRational ctb = ff::av_stream_get_codec_timebase(st);
    int ticks = TicksPerFrame(st->codecpar->codec_id);
    if (ctb.num && rfr.num && (ctb.den != rfr.num * ticks || ctb.num != rfr.den) &&
        t.Verbose >= 0) {
        EngineLog(&t, llInfo,
                  Format("Seems stream %d codec frame rate differs from container "
                         "frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
                         index, static_cast<double>(ctb.den) / ctb.num, ctb.den, ctb.num,
                         static_cast<double>(rfr.num) / rfr.den, rfr.num, rfr.den));
    }
    t.FrameRate = rfr;
    t.FrameRateGiven = false;
}

void TakeAudioSettings(TCustomFFmpeg& t, const AVCodecContext* dec) {
    t.ChannelLayout = dec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? dec->ch_layout.u.mask : 0;
    t.AudioChannels = dec->ch_layout.nb_channels;
    t.AudioSampleRate = dec->sample_rate;
    t.AudioSampleFmt = dec->sample_fmt;
}

// The decoder context of one stream, with the decoding options and the
// discard settings of its type. Null when no context can be made; throws on a
// stream type this generation does not know.
TCodecContextHandle SetupInputStream(TCustomFFmpeg& t, AVStream* st, unsigned index,
                                     const ForcedDecoders& forced, TInputStreamSetup& s) {
    AVCodecParameters* par = st->codecpar;
    s.Stream = st;
    const AVCodec* chosen = forced.For(par->codec_type);
    TCodecContextHandle dec(
        ff::avcodec_alloc_context3(chosen ? chosen : ff::avcodec_find_decoder(par->codec_id)));
    if (!dec || ff::avcodec_parameters_to_context(dec.get(), par) < 0) return nullptr;
    dec->thread_count = t.ThreadCount;
    dec->pkt_timebase = st->time_base;
    TOptionStore& store = t.Options();
    switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            store.ApplyOptions(dec.get(), store.CodecContext(AVMEDIA_TYPE_VIDEO),
                               AV_OPT_FLAG_DECODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
            TakeVideoSettings(t, st, index, dec.get());
            s.Decoder = forced.video;
            ++t.DecoderChoiceCount;
            if (t.VideoDisable)
                st->discard = AVDISCARD_ALL;
            else if (t.VideoDiscard)
                st->discard = static_cast<AVDiscard>(t.VideoDiscard);
            break;
        case AVMEDIA_TYPE_AUDIO:
            store.ApplyOptions(dec.get(), store.CodecContext(AVMEDIA_TYPE_AUDIO),
                               AV_OPT_FLAG_DECODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
            TakeAudioSettings(t, dec.get());
            s.Decoder = forced.audio;
            ++t.DecoderChoiceCount;
            if (t.AudioDisable) st->discard = AVDISCARD_ALL;
            break;
        case AVMEDIA_TYPE_DATA:
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            s.Decoder = forced.subtitle;
            ++t.DecoderChoiceCount;
            if (t.SubtitleDisable) st->discard = AVDISCARD_ALL;
            break;
        case AVMEDIA_TYPE_ATTACHMENT:
        case AVMEDIA_TYPE_UNKNOWN:  // a known type: an empty decoder choice
            ++t.DecoderChoiceCount;
            break;
        default:
            throw FFmpegException("invalid codec_type");
    }
    return dec;
}

}  // namespace

bool TCustomFFmpeg::AddInputFile(const std::string& fileName) {
    if (!options_) throw FFmpegException("The task is not reset (media libraries not loaded)");
    if (static_cast<int>(InputFiles.size()) >= kMaxFiles) {
        SetLastError(Format("Too many input files (at most %d)", kMaxFiles));
        return false;
    }
    const AVInputFormat* fmt = TakeForcedFormat(*this);
    TInputFileHandle ic(ff::avformat_alloc_context());
    if (!ic) throw FFmpegException("avformat_alloc_context failed");
    // The settings for the next input are used once, however this ends.
    struct Consumed {
        TCustomFFmpeg& t;
        ~Consumed() {
            t.ClearCodecNames();
            t.VideoChannel = 0;
        }
    } consumed{*this};
    auto fail = [&](const std::string& msg) {
        SetLastError(msg);
        return false;
    };

    TDictionary params;
    FillOpenParameters(*this, params);
    options_->ApplyOptions(ic.get(), options_->FormatContext(), AV_OPT_FLAG_DECODING_PARAM);
    ForcedDecoders forced;
    if (std::string err; !FindForcedDecoders(*this, forced, err)) return fail(err);
    if (forced.video) ic->video_codec_id = forced.video->id;
    if (forced.audio) ic->audio_codec_id = forced.audio->id;
    if (forced.subtitle) ic->subtitle_codec_id = forced.subtitle->id;

    ic->flags |= AVFMT_FLAG_NONBLOCK;
    if (PgmyuvMode) ic->video_codec_id = AV_CODEC_ID_PGMYUV;
    AVFormatContext* opening = ic.release();
    int ret = OpenInputFile(&opening, FileNameToURL(fileName), fmt, params.Ref());
    ic.reset(opening);  // the helper frees the context when the open fails
    if (ret < 0) return fail(ErrorText(fileName, ret));

    if (ProgramId) {
        if (!SelectProgram(ic.get(), ProgramId)) return fail("Specified program id not found");
        ProgramId = 0;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ret = ff::avformat_find_stream_info(ic.get(), nullptr);
    }
    if (ret < 0) {
        std::string msg = Format("%s: could not find codec parameters", fileName.c_str());
        EngineLog(this, llVerbose, msg);
        if (Verbose >= 0) return fail(msg);
    }
    const int64_t timestamp = SeekToStartTime(*this, ic.get(), fileName);

    auto entry = std::make_unique<TInputFileEntry>();
    entry->FileName = fileName;
    entry->TsScale = PendingTsScale;
    std::vector<TCodecContextHandle> decoders;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        TInputStreamSetup s;
        decoders.push_back(SetupInputStream(*this, ic->streams[i], i, forced, s));
        if (!decoders.back()) return fail("avcodec_alloc_context failed");
        entry->Streams.push_back(std::move(s));
    }
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > TotalDuration)
        TotalDuration = ic->duration;

    // From here the entry owns the container and the decoder contexts.
    for (size_t i = 0; i < decoders.size(); ++i) entry->Streams[i].Codec = std::move(decoders[i]);
    entry->Context = ic.release();
    entry->TsOffset = CopyTs ? InputTsOffset : InputTsOffset - timestamp;
    InputFiles.push_back(std::move(entry));
    PendingTsScale.fill(0);
    const int index = static_cast<int>(InputFiles.size()) - 1;
    if (Verbose >= 0) ff::av_dump_format(InputFiles.back()->Context, index, fileName.c_str(), 0);
    InputFileAdded(index);
    return true;
}

}  // namespace zv
