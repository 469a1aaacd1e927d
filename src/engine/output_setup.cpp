// Adding an output file and its video, audio and subtitle streams.

#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>

#include "engine/engine_util.h"
#include "engine/task.h"
#include "runtime/ffapi.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/output_file.h"
#include "runtime/unicode_io.h"
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

namespace {

// Falls back to normal compliance when the store holds no context for this type, so CheckCodec
// gets a usable level either way.
int Strictness(TOptionStore& store, AVMediaType type) {
    AVCodecContext* c = store.CodecContext(type);
    return c ? c->strict_std_compliance : FF_COMPLIANCE_NORMAL;
}

AVRational AspectToSar(double frameAspect, int width, int height) {
    double v = width && height ? frameAspect * height / width : frameAspect * 3 / 4;
    return ff::av_d2q(v, 255);
}

// Reads items of the form start,end,q separated by slashes into one array. The context is touched
// only after the whole text has parsed, so a bad item throws and leaves it as it was. The array
// comes from the av_ allocator because the codec context takes it over and frees it.
void ParseRcOverride(AVCodecContext* c, const std::string& text) {
    std::string rest = text;
    int count = 0;
    RcOverride* items = nullptr;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string item = rest.substr(0, slash);
        // The last item has no slash after it, so rest becomes empty and the loop ends. A single
        // trailing slash is accepted for the same reason, while an empty item between two slashes
        // fails the scan.
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        int start, end, q;
        if (std::sscanf(item.c_str(), "%d,%d,%d", &start, &end, &q) != 3) {
            ff::av_free(items);
            throw FFmpegException("error parsing rc_override");
        }
        // The result is kept apart from items because a failed av_realloc leaves the old block
        // allocated, and it must still be freed.
        auto* grown = static_cast<RcOverride*>(
            ff::av_realloc(items, sizeof(RcOverride) * static_cast<size_t>(count + 1)));
        if (!grown) {
            ff::av_free(items);
            throw FFmpegException("error parsing rc_override");
        }
        items = grown;
        RcOverride& r = items[count++];
        r.start_frame = start;
        r.end_frame = end;
        // A positive q is a fixed quantiser for the range. Zero or less is a quality factor in
        // percent with the sign turned: "100,200,-50" gives qscale 0 and quality_factor 0.5.
        if (q > 0) {
            r.qscale = q;
            r.quality_factor = 1.0f;
        } else {
            r.qscale = 0;
            r.quality_factor = -q / 100.0f;
        }
    }
    c->rc_override = items;
    c->rc_override_count = count;
}

// The channel layout that goes with a count, when the recorded one does not.
void SetChannels(AVCodecContext* c, uint64_t layout, int channels) {
    // The mask is used only when it describes exactly the wanted number of channels. Mask 0x3 with
    // 2 channels stays stereo; the same mask with 6 channels is dropped for the default 6-channel
    // layout.
    ff::av_channel_layout_uninit(&c->ch_layout);
    if (layout && ff::av_channel_layout_from_mask(&c->ch_layout, layout) == 0 &&
        c->ch_layout.nb_channels == channels)
        return;
    // A mask that parsed but has the wrong count has already filled the layout, so it is reset
    // before the default is written.
    ff::av_channel_layout_uninit(&c->ch_layout);
    ff::av_channel_layout_default(&c->ch_layout, channels);
}

// Text, bitmap or neither, from the codec's description.
enum class SubtitleKind { kNone, kText, kBitmap };

// An unknown codec, or one with neither property, gives kNone. NewSubtitleStreamIn takes that as
// "cannot tell" and does not treat it as a conflict.
SubtitleKind KindOf(AVCodecID id) {
    const AVCodecDescriptor* d = ff::avcodec_descriptor_get(id);
    if (!d) return SubtitleKind::kNone;
    if (d->props & AV_CODEC_PROP_BITMAP_SUB) return SubtitleKind::kBitmap;
    if (d->props & AV_CODEC_PROP_TEXT_SUB) return SubtitleKind::kText;
    return SubtitleKind::kNone;
}

// kNone would also read as "text", so call this only for a known kind, as the one caller does
// after checking both sides.
const char* KindName(SubtitleKind k) { return k == SubtitleKind::kBitmap ? "bitmap" : "text"; }

}  // namespace

const AVStream* TCustomFFmpeg::SubtitleSourceFor(const TOutputFileEntry& out) const {
    if (subtitlePin_) return subtitlePin_;
    // With maps, the map entry of the stream about to be made.
    if (!StreamMaps.empty()) {
        size_t n = out.Context->nb_streams;
        for (const auto& o : OutputFiles) {
            if (o.get() == &out) break;
            n += o->Context->nb_streams;
        }
        if (n >= StreamMaps.size()) return nullptr;
        const TStreamMap& m = StreamMaps[n];
        if (m.FileIndex < 0 || m.FileIndex >= static_cast<int>(InputFiles.size())) return nullptr;
        AVFormatContext* ic = InputFiles[m.FileIndex]->Context;
        if (m.StreamIndex < 0 || m.StreamIndex >= static_cast<int>(ic->nb_streams)) return nullptr;
        return ic->streams[m.StreamIndex];
    }
    // Otherwise the stream the run will choose: the best one of the first
    // input that has subtitles.
    for (const auto& in : InputFiles) {
        AVFormatContext* ic = in->Context;
        int best = ff::av_find_best_stream(ic, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
        if (best >= 0) return ic->streams[best];
    }
    return nullptr;
}

// The step shared by all three stream kinds: makes the stream in the muxer context and the setup
// entry that goes with it. The position is read before the new stream raises nb_streams, so the
// first stream takes the first id of the table. The AVStream is owned by the format context; the
// entry only points to it.
TOutputStreamSetup& TCustomFFmpeg::AddStream(TOutputFileEntry& out, AVMediaType type,
                                             TBsfChain& pending) {
    AVFormatContext* oc = out.Context;
    int pos = static_cast<int>(oc->nb_streams);
    AVStream* st = ff::avformat_new_stream(oc, nullptr);
    if (!st) throw FFmpegException("Could not alloc stream");
    // Positions past the end of the table get id 0 instead of reading beyond it.
    st->id = pos < kMaxStreams ? StreamIdTable[pos] : 0;
    out.Streams.emplace_back();
    TOutputStreamSetup& s = out.Streams.back();
    s.Stream = st;
    s.Type = type;
    s.Bsf = std::move(pending);
    // A moved-from object has no promised content, so it is cleared explicitly; otherwise the next
    // stream of this kind could inherit these filters.
    pending.clear();
    st->codecpar->codec_type = type;
    return s;
}

// The settings of an encoded (not copied) video stream: rate, size, aspect,
// pixel format, quality and the encoder's tables and passes.
void TCustomFFmpeg::SetVideoEncoding(TOutputStreamSetup& s, const AVCodec* codec,
                                     AVCodecContext* videoOpts) {
    AVCodecContext* c = s.Codec.get();
    AVStream* st = s.Stream;
    AVRational rate = FrameRate.num && FrameRate.den ? FrameRate : AVRational{25, 1};
    s.SourceTiming = !FrameRateGiven;  // the run times it from the stream that feeds it
    if (codec) c->codec_id = codec->id;
    options_->ApplyOptions(c, videoOpts, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
    if (codec && codec->supported_framerates && !ForceFps) {
        int idx = ff::av_find_nearest_q_idx(rate, codec->supported_framerates);
        rate = codec->supported_framerates[idx];
    }
    c->time_base = AVRational{rate.den, rate.num};
    c->framerate = rate;
    c->width = VideoWidth;
    c->height = VideoHeight;
    AVRational sar = AspectToSar(FrameAspectRatio, VideoWidth, VideoHeight);
    c->sample_aspect_ratio = sar;
    st->sample_aspect_ratio = sar;
    c->pix_fmt = FramePixFmt;
    if (codec && codec->pix_fmts) {
        bool listed = false;
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            listed = listed || *p == c->pix_fmt;
        bool mjpegKeeps = codec->id == AV_CODEC_ID_MJPEG &&
                          c->strict_std_compliance < FF_COMPLIANCE_NORMAL &&
                          (c->pix_fmt == AV_PIX_FMT_YUV420P || c->pix_fmt == AV_PIX_FMT_YUV422P);
        if (!listed && !mjpegKeeps) c->pix_fmt = codec->pix_fmts[0];
    }
    if (IntraOnly) c->gop_size = 0;
    if (VideoQScale != 0 || SameQuality) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        s.Quality = static_cast<float>(FF_QP2LAMBDA * VideoQScale);
        c->global_quality = static_cast<int>(s.Quality);
    }
    // The codec context frees both tables when it is freed.
    auto setMatrix = [](uint16_t*& dst, const std::optional<std::array<uint16_t, 64>>& m) {
        if (!m) return;
        ff::av_freep(&dst);
        dst = static_cast<uint16_t*>(ff::av_malloc(64 * sizeof(uint16_t)));
        if (!dst) throw FFmpegException("av_malloc fail");
        std::memcpy(dst, m->data(), 64 * sizeof(uint16_t));
    };
    setMatrix(c->intra_matrix, IntraMatrix);
    setMatrix(c->inter_matrix, InterMatrix);
    if (RcOverride) ParseRcOverride(c, *RcOverride);
    if (!c->rc_initial_buffer_occupancy) c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    // MeThreshold has no encoder field in this generation; it stays a setting.
    c->intra_dc_precision = IntraDcPrecision - 8;
    if (Psnr) c->flags |= AV_CODEC_FLAG_PSNR;
    if (Pass == 1)
        c->flags |= AV_CODEC_FLAG_PASS1;
    else if (Pass == 2)
        c->flags |= AV_CODEC_FLAG_PASS2;
}

TOutputStreamSetup& TCustomFFmpeg::NewVideoStreamIn(TOutputFileEntry& out) {
    AVFormatContext* oc = out.Context;
    TOutputStreamSetup& s = AddStream(out, AVMEDIA_TYPE_VIDEO, VideoBitstreamFilters);
    AVStream* st = s.Stream;
    AVCodecContext* videoOpts = options_->CodecContext(AVMEDIA_TYPE_VIDEO);

    const AVCodec* codec = nullptr;
    if (!VideoCopy) {
        if (!VideoCodecName.empty()) {
            std::string err;
            bool failed = false;
            codec = CheckCodec(VideoCodecName, AVMEDIA_TYPE_VIDEO, true,
                               Strictness(*options_, AVMEDIA_TYPE_VIDEO), &err, &failed);
            if (failed) throw FFmpegException(err);
            s.EncoderByName = true;
        } else {
            AVCodecID id =
                ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_VIDEO);
            codec = ff::avcodec_find_encoder(id);
        }
    }
    s.Encoder = codec;
    s.Codec.reset(ff::avcodec_alloc_context3(codec));
    AVCodecContext* c = s.Codec.get();
    if (!c) throw FFmpegException("avcodec_alloc_context failed");
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->thread_count = ThreadCount;
    if (VideoTag) c->codec_tag = VideoTag;

    if ((VideoGlobalHeader & 1) ||
        (VideoGlobalHeader == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER))) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (videoOpts) videoOpts->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (VideoGlobalHeader & 2) {
        c->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        if (videoOpts) videoOpts->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    }

    if (VideoCopy) {
        s.Copy = true;
        // Without a given aspect the source's stays (the run copies it).
        if (FrameAspectRatio > 0) {
            // The aspect is the picture's as seen; a copy keeps the stored
            // pictures, turned only by their display matrix.
            AVRational sar = VideoTurned
                                 ? AspectToSar(1 / FrameAspectRatio, VideoHeight, VideoWidth)
                                 : AspectToSar(FrameAspectRatio, VideoWidth, VideoHeight);
            st->sample_aspect_ratio = sar;
            c->sample_aspect_ratio = sar;
        }
    } else {
        SetVideoEncoding(s, codec, videoOpts);
    }
    ++EncoderChoiceCount;
    if (!VideoLanguage.empty()) {
        ff::av_dict_set(&st->metadata, "language", VideoLanguage.c_str(), 0);
        VideoLanguage.clear();
    }
    VideoDisable = false;
    VideoCodecName.clear();
    VideoCopy = false;
    FramePixFmt = AV_PIX_FMT_NONE;
    return s;
}

TOutputStreamSetup& TCustomFFmpeg::NewAudioStreamIn(TOutputFileEntry& out) {
    AVFormatContext* oc = out.Context;
    TOutputStreamSetup& s = AddStream(out, AVMEDIA_TYPE_AUDIO, AudioBitstreamFilters);
    AVStream* st = s.Stream;
    AVCodecContext* audioOpts = options_->CodecContext(AVMEDIA_TYPE_AUDIO);

    const AVCodec* codec = nullptr;
    if (!AudioCopy) {
        if (!AudioCodecName.empty()) {
            std::string err;
            bool failed = false;
            codec = CheckCodec(AudioCodecName, AVMEDIA_TYPE_AUDIO, true,
                               Strictness(*options_, AVMEDIA_TYPE_AUDIO), &err, &failed);
            if (failed) throw FFmpegException(err);
            s.EncoderByName = true;
        } else {
            AVCodecID id =
                ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_AUDIO);
            codec = ff::avcodec_find_encoder(id);
        }
    }
    s.Encoder = codec;
    s.Codec.reset(ff::avcodec_alloc_context3(codec));
    AVCodecContext* c = s.Codec.get();
    if (!c) throw FFmpegException("avcodec_alloc_context failed");
    c->codec_type = AVMEDIA_TYPE_AUDIO;
    c->thread_count = ThreadCount;
    if (AudioTag) c->codec_tag = AudioTag;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (audioOpts) audioOpts->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }

    if (AudioCopy) {
        s.Copy = true;
        SetChannels(c, 0, AudioChannels);
        c->sample_rate = AudioSampleRate;
    } else {
        options_->ApplyOptions(c, audioOpts, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
        if (codec) c->codec_id = codec->id;
        if (AudioQScale > kNoAudioQScale) {
            c->flags |= AV_CODEC_FLAG_QSCALE;
            s.Quality = static_cast<float>(FF_QP2LAMBDA * AudioQScale);
            c->global_quality = static_cast<int>(s.Quality);
        }
        SetChannels(c, ChannelLayout, AudioChannels);
        c->sample_fmt = AudioSampleFmt;
        c->sample_rate = AudioSampleRate;
        if (codec && codec->sample_fmts) {
            bool listed = false;
            for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
                listed = listed || *p == c->sample_fmt;
            if (!listed) c->sample_fmt = codec->sample_fmts[0];
        }
        if (codec && codec->supported_samplerates) {
            int best = 0;
            long long bestDist = LLONG_MAX;
            for (const int* r = codec->supported_samplerates; *r; ++r) {
                long long d = std::llabs(static_cast<long long>(*r) - c->sample_rate);
                if (d < bestDist) {
                    bestDist = d;
                    best = *r;
                }
            }
            if (best != c->sample_rate) {
                EngineLog(this, llWarning,
                          Format("Requested sampling rate unsupported using closest supported (%d)",
                                 best));
                c->sample_rate = best;
            }
        }
    }
    ++EncoderChoiceCount;
    c->time_base = AVRational{1, AudioSampleRate};
    if (!AudioLanguage.empty()) {
        ff::av_dict_set(&st->metadata, "language", AudioLanguage.c_str(), 0);
        AudioLanguage.clear();
    }
    AudioDisable = false;
    AudioCodecName.clear();
    AudioCopy = false;
    return s;
}

TOutputStreamSetup* TCustomFFmpeg::NewSubtitleStreamIn(TOutputFileEntry& out) {
    const AVCodec* codec = nullptr;
    bool copy = SubtitleCopy;
    bool byName = false;
    if (!copy) {
        std::string err;
        bool failed = false;
        codec = CheckCodec(SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, true,
                           Strictness(*options_, AVMEDIA_TYPE_SUBTITLE), &err, &failed);
        if (failed) throw FFmpegException(err);
        byName = codec != nullptr;
        // Without a name the format's own subtitle codec is taken, as for
        // video and audio; a stream with no encoder at all could never open.
        if (!codec) {
            AVCodecID id = ff::av_guess_codec(out.Context->oformat, nullptr, out.Context->url,
                                              nullptr, AVMEDIA_TYPE_SUBTITLE);
            codec = ff::avcodec_find_encoder(id);
        }
        // Pictures cannot become text nor text pictures: a source of the other
        // kind is copied when the container takes it, else left out.
        const AVStream* src = SubtitleSourceFor(out);
        const SubtitleKind from = src ? KindOf(src->codecpar->codec_id) : SubtitleKind::kNone;
        const SubtitleKind to = codec ? KindOf(codec->id) : SubtitleKind::kNone;
        if (from != SubtitleKind::kNone && to != SubtitleKind::kNone && from != to) {
            const AVCodecID srcId = src->codecpar->codec_id;
            const char* srcName = ff::avcodec_get_name(srcId);
            if (from == SubtitleKind::kBitmap &&
                ff::avformat_query_codec(out.Context->oformat, srcId, FF_COMPLIANCE_NORMAL) == 1) {
                EngineLog(this, llInfo,
                          Format("Subtitle stream: %s pictures are copied (%s encodes text only)",
                                 srcName, codec->name));
                copy = true;
                codec = nullptr;
                byName = false;
            } else {
                EngineLog(this, llWarning,
                          Format("Subtitle stream left out: the %s subtitles (%s) cannot be "
                                 "encoded as %s (%s) in %s",
                                 srcName, KindName(from), codec->name, KindName(to),
                                 out.Context->oformat->name));
                SubtitleBitstreamFilters.clear();
                SubtitleLanguage.clear();
                SubtitleDisable = false;
                SubtitleCodecName.clear();
                SubtitleCopy = false;
                return nullptr;
            }
        }
    }
    TOutputStreamSetup& s = AddStream(out, AVMEDIA_TYPE_SUBTITLE, SubtitleBitstreamFilters);
    AVStream* st = s.Stream;
    s.EncoderByName = byName;
    s.Encoder = codec;
    s.Codec.reset(ff::avcodec_alloc_context3(codec));
    AVCodecContext* c = s.Codec.get();
    if (!c) throw FFmpegException("avcodec_alloc_context failed");
    c->codec_type = AVMEDIA_TYPE_SUBTITLE;
    c->thread_count = ThreadCount;
    if (SubtitleTag) c->codec_tag = SubtitleTag;
    if (copy) {
        s.Copy = true;
    } else {
        // Generic options given for subtitle encoders reach the stream, as
        // they do for video and audio.
        options_->ApplyOptions(c, options_->CodecContext(AVMEDIA_TYPE_SUBTITLE),
                               AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_SUBTITLE_PARAM);
        if (codec) c->codec_id = codec->id;
    }
    ++EncoderChoiceCount;
    if (!SubtitleLanguage.empty()) {
        ff::av_dict_set(&st->metadata, "language", SubtitleLanguage.c_str(), 0);
        SubtitleLanguage.clear();
    }
    SubtitleDisable = false;
    SubtitleCodecName.clear();
    SubtitleCopy = false;
    return &s;
}

namespace {

// A feed of the streaming server took its layout from the server; neither
// the feed format nor the server is part of this library generation.
bool IsServerFeed(const std::string& fileName, const std::string& format) {
    // The prefix must be lower case, while the extension may be in either case. The length check
    // keeps the subtraction from wrapping on very short names.
    return fileName.compare(0, 5, "http:") == 0 &&
           (format == "ffm" ||
            (fileName.size() > 4 && LowerCase(fileName.substr(fileName.size() - 4)) == ".ffm"));
}

// The format named for the output (consumed), else the one its name suggests;
// null with the reason in error.
const AVOutputFormat* ChooseOutputFormat(std::string& pendingFormat, const std::string& fileName,
                                         std::string& error) {
    // The pending name is cleared only once a format is found for it. After a failure it stays
    // set, so the next call tries it again unless it is changed.
    if (!pendingFormat.empty()) {
        const AVOutputFormat* ofmt = ff::av_guess_format(pendingFormat.c_str(), nullptr, nullptr);
        if (!ofmt)
            error = Format("Requested output format '%s' is not a suitable output format",
                           pendingFormat.c_str());
        else
            pendingFormat.clear();
        return ofmt;
    }
    const AVOutputFormat* ofmt = ff::av_guess_format(nullptr, fileName.c_str(), nullptr);
    if (!ofmt) error = Format("Unable to find a suitable output format for '%s'", fileName.c_str());
    return ofmt;
}

// How an output reaches the disk: under a temporary name until it is
// complete; straight under its name (a device, a pipe, a protocol, files a
// muxer numbers itself); or not at all, since a file has that name.
enum class OutputTarget { kPartial, kDirect, kTaken };

OutputTarget TargetOf(const std::string& path, const std::string& url, const AVOutputFormat* ofmt,
                      const TOptionStore& options) {
    if (!IsUnicodeURL(url)) {
        const char* proto = ff::avio_find_protocol_name(url.c_str());
        if (!proto || std::strcmp(proto, "file") != 0) return OutputTarget::kDirect;
    }
    if (ofmt->flags & AVFMT_NOFILE) {
        // Only the picture writer naming one file (no frame number, or
        // "update") writes the one file it is given.
        if (std::strcmp(ofmt->name, "image2") != 0) return OutputTarget::kDirect;
        TDictionary priv;
        *priv.Ref() = options.PrivateOptionsFor(ofmt);
        const AVDictionaryEntry* e = ff::av_dict_get(priv.Get(), "update", nullptr, 0);
        const bool update =
            e && std::strcmp(e->value, "0") != 0 && std::strcmp(e->value, "false") != 0;
        if (!update && ff::av_filename_number_test(path.c_str())) return OutputTarget::kDirect;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return OutputTarget::kPartial;
    // Writing into a device or a pipe replaces no file.
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return OutputTarget::kDirect;
    return OutputTarget::kTaken;
}

// Used twice in AddOutputFile: once for the kinds the output could carry and once for those the
// inputs have.
struct StreamKinds {
    bool video = false, audio = false, subtitle = false;
};

// The kinds of stream the inputs have (of any input when joining: a joined
// input without sound gets silence); false on a stream type this generation
// does not know.
bool InputStreamKinds(const std::vector<std::unique_ptr<TInputFileEntry>>& inputs,
                      StreamKinds& has) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        AVFormatContext* ic = inputs[i]->Context;
        for (unsigned j = 0; j < ic->nb_streams; ++j) {
            switch (ic->streams[j]->codecpar->codec_type) {
                case AVMEDIA_TYPE_VIDEO:
                    has.video = true;
                    break;
                case AVMEDIA_TYPE_AUDIO:
                    has.audio = true;
                    break;
                case AVMEDIA_TYPE_SUBTITLE:
                    has.subtitle = true;
                    break;
                case AVMEDIA_TYPE_DATA:
                case AVMEDIA_TYPE_ATTACHMENT:
                case AVMEDIA_TYPE_UNKNOWN:
                    break;
                default:
                    return false;
            }
        }
    }
    return true;
}

// The recording time stamp is a creation-time tag in this generation;
// muxers convert tag names themselves.
void SetFileMetadata(AVFormatContext* oc, int64_t recordingTimestamp,
                     std::vector<std::pair<std::string, std::string>>& pending) {
    // Zero means no time was set. The value counts seconds since the epoch and is written in UTC,
    // with a constant zero fraction.
    if (recordingTimestamp) {
        std::time_t t = static_cast<std::time_t>(recordingTimestamp);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
        ff::av_dict_set(&oc->metadata, "creation_time", buf, 0);
    }
    // av_dict_set replaces an existing key, so walking backwards lets the first of several entries
    // with the same key win. A pending creation_time likewise replaces the one set above.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        ff::av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
    pending.clear();
}

}  // namespace

// Opens what the output writes to: a temporary file beside the final name, or
// the name itself (a device, a pipe, a protocol, a muxer that names its own
// files). The error text, empty on success.
std::string TCustomFFmpeg::OpenOutputTarget(TOutputFileEntry& out, const std::string& fileName,
                                            const std::string& url) {
    AVFormatContext* oc = out.Context;
    const AVOutputFormat* ofmt = oc->oformat;
    // The file behind the name ("file:x" is x).
    const std::string path = URLToFileName(url);
    switch (TargetOf(path, url, ofmt, *options_)) {
        case OutputTarget::kTaken:
            // Never over a file that exists, the source included.
            return ErrorText(fileName, AVERROR(EEXIST));
        case OutputTarget::kPartial: {
            std::string partial;
            const int fd = CreatePartialFile(path, partial);
            if (fd < 0) return ErrorText(fileName, AVERROR(-fd));
            out.PartialName = partial;
            writesPartials_ = true;
            out.FinalPath = path;
            // The muxer writes, and reopens (mp4 faststart), the temporary name.
            const std::string partialUrl = FileNameToURL(partial);
            char* name = ff::av_strdup(partialUrl.c_str());
            if (!name) {
                ::close(fd);
                throw FFmpegException("avformat_alloc_context failed");
            }
            ff::av_freep(&oc->url);
            oc->url = name;
            int ret;
            if (ofmt->flags & AVFMT_NOFILE) {
                ::close(fd);
                ret = OpenOutputIO(oc, partialUrl, AVIO_FLAG_WRITE);
            } else {
                ret = OpenOutputFd(oc, fd, partialUrl);
                out.FileOpened = ret == 0;
            }
            if (ret < 0) return ErrorText(fileName, ret);
            break;
        }
        case OutputTarget::kDirect:
            if (!(ofmt->flags & AVFMT_NOFILE)) {
                int ret = OpenOutputIO(oc, url, AVIO_FLAG_WRITE);
                if (ret < 0) return ErrorText(fileName, ret);
                out.FileOpened = true;
            }
            break;
    }
    return {};
}

void TCustomFFmpeg::ApplyMuxOptions(AVFormatContext* oc) {
    // Mux timing and the loop count (the muxers' own options now). The old
    // output parameter block has no counterpart: encoder and muxer parameters
    // are checked when the run opens them.
    oc->max_delay = static_cast<int>(MuxMaxDelay * 1000000);
    if (oc->priv_data) {
        ff::av_opt_set_int(oc->priv_data, "preload", static_cast<int64_t>(MuxPreload * 1000000), 0);
        ff::av_opt_set_int(oc->priv_data, "loop", LoopOutput, 0);
    }
    oc->flags |= AVFMT_FLAG_NONBLOCK;
    options_->ApplyOptions(oc, options_->FormatContext(), AV_OPT_FLAG_ENCODING_PARAM);
}

// Joining: every input is a segment of this one output.
void TCustomFFmpeg::JoinInputsInto(const std::shared_ptr<TOutputFileEntry>& out) {
    Join = true;
    int64_t sum = 0;
    for (auto& in : InputFiles) {
        if (in->Context->duration != AV_NOPTS_VALUE && in->Context->duration > 0)
            sum += in->Context->duration;
    }
    TotalDuration = sum ? sum : -1;
    while (OutputFiles.size() < InputFiles.size()) OutputFiles.push_back(out);
}

int TCustomFFmpeg::AddOutputFile(const std::string& fileName, bool join) {
    if (!options_) throw FFmpegException("The task is not reset (media libraries not loaded)");
    if (Join) {
        SetLastError("Cannot join more than one output file.");
        return -1;
    }
    if (static_cast<int>(OutputFiles.size()) >= kMaxFiles) {
        SetLastError(Format("Too many output files (at most %d)", kMaxFiles));
        return -1;
    }
    HasFilters = !VideoFilters.empty() || !BurnSubtitleFile.empty() || BurnSubtitleStream >= 0 ||
                 BurnBitmapStream >= 0;
    if (IsServerFeed(fileName, PendingFormat)) {
        SetLastError(
            Format("%s: streaming-server feed output (ffm) is not supported", fileName.c_str()));
        return -1;
    }
    std::string error;
    const AVOutputFormat* ofmt = ChooseOutputFormat(PendingFormat, fileName, error);
    if (!ofmt) {
        SetLastError(error);
        return -1;
    }

    // The muxer gets the whole name: it is the name the file is opened with,
    // muxers that reopen it (mp4 faststart) or number it (image sequences)
    // open that name, so a name the libraries would take for a protocol
    // carries the file prefix.
    const std::string url = FileNameToURL(fileName);
    AVFormatContext* oc = nullptr;
    if (ff::avformat_alloc_output_context2(&oc, ofmt, nullptr, url.c_str()) < 0 || !oc)
        throw FFmpegException("avformat_alloc_context failed");
    auto out = std::make_shared<TOutputFileEntry>();
    out->Context = oc;
    out->FileName = fileName;
    // Until it is complete, a failure (or an exception) takes the output back
    // out of the list and frees it with its streams.
    struct Pending {
        TCustomFFmpeg& t;
        std::shared_ptr<TOutputFileEntry> out;
        bool appended = false, done = false;
        ~Pending() {
            if (done) return;
            if (appended) t.OutputFiles.pop_back();
            t.ReleaseOutput(*out, true);
        }
    } pending{*this, out};
    auto fail = [&](const std::string& msg) {
        SetLastError(msg);
        return -1;
    };

    StreamKinds use;
    use.video = VideoCopy || !VideoCodecName.empty() || ofmt->video_codec != AV_CODEC_ID_NONE;
    use.audio = AudioCopy || !AudioCodecName.empty() || ofmt->audio_codec != AV_CODEC_ID_NONE;
    use.subtitle =
        SubtitleCopy || !SubtitleCodecName.empty() || ofmt->subtitle_codec != AV_CODEC_ID_NONE;
    if (!InputFiles.empty()) {
        StreamKinds has;
        if (!InputStreamKinds(InputFiles, has))
            return fail("check_audio_video_sub_inputs fail: invalid codec_type of input file");
        use.video = use.video && has.video;
        use.audio = use.audio && has.audio;
        use.subtitle = use.subtitle && has.subtitle;
    }
    if (AudioDisable) use.audio = false;
    if (VideoDisable) use.video = false;
    if (SubtitleDisable) use.subtitle = false;

    try {
        error = "new_video_stream fail: ";
        if (use.video) NewVideoStreamIn(*out);
        error = "new_audio_stream fail: ";
        if (use.audio) NewAudioStreamsIn(*out);
        error = "new_subtitle_stream fail: ";
        NewSubtitleStreamsIn(*out, use.subtitle);
    } catch (const std::exception& e) {
        return fail(error + e.what());
    }
    SetFileMetadata(oc, RecordingTimestamp, PendingMetadata);

    OutputFiles.push_back(out);
    pending.appended = true;
    if ((ofmt->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(oc->url))
        return fail(fileName + ": Number syntax expected in filename");
    if (std::string why = OpenOutputTarget(*out, fileName, url); !why.empty()) return fail(why);

    ApplyMuxOptions(oc);
    StreamIdTable.fill(0);
    pending.done = true;

    if (join && InputFiles.size() > 1) JoinInputsInto(out);
    return static_cast<int>(OutputFiles.size());
}

// Adds a further video stream to the output added last, using the settings pending now. Unlike in
// AddOutputFile, errors reach the caller as exceptions.
void TCustomFFmpeg::NewVideoStream() {
    if (OutputFiles.empty()) throw FFmpegException("At least one output file must be specified");
    NewVideoStreamIn(*OutputFiles.back());
}

void TCustomFFmpeg::NewAudioStream() {
    if (OutputFiles.empty()) throw FFmpegException("At least one output file must be specified");
    NewAudioStreamIn(*OutputFiles.back());
}

// Subtitles that had to be left out give no error here; the null result is dropped and only the
// log tells of it.
void TCustomFFmpeg::NewSubtitleStream() {
    if (OutputFiles.empty()) throw FFmpegException("At least one output file must be specified");
    NewSubtitleStreamIn(*OutputFiles.back());
}

}  // namespace zv
