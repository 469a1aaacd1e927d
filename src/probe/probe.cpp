#include "probe/probe.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/unicode_io.h"

namespace zv {

namespace {

constexpr AVRational kMicroseconds = {1, 1000000};
constexpr const char* kNotLoaded = "file not loaded.";
constexpr int kPictureAlign = 32;
constexpr int kPicturePadding = 64;

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, n);
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.resize(n);
    return big;
}

// "s.uuuuuu" of a microsecond count; the sign goes in front so that a
// negative start time reads as one number.
std::string SecondsText(int64_t us) {
    const char* sign = us < 0 ? "-" : "";
    uint64_t a = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    return Format("%s%llu.%.6llu", sign, static_cast<unsigned long long>(a / 1000000),
                  static_cast<unsigned long long>(a % 1000000));
}

std::string Metadata(const AVDictionary* dict, const char* key) {
    if (!dict) return {};
    // Default flags: whole key, letter case ignored.
    const AVDictionaryEntry* e = ff::av_dict_get(dict, key, nullptr, 0);
    return e && e->value ? std::string(e->value) : std::string();
}

// Leading integer of a metadata value ("2009-05-01" -> 2009, "3/12" -> 3).
int32_t MetadataNumber(const AVDictionary* dict, const char* key) {
    std::string v = Metadata(dict, key);
    if (v.empty()) return 0;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str() || n < INT32_MIN || n > INT32_MAX) return 0;
    return static_cast<int32_t>(n);
}

// Seconds since 1970 of the container's creation time; 0 when it has none.
int64_t CreationTime(const AVDictionary* dict) {
    std::string v = Metadata(dict, "creation_time");
    if (v.empty()) return 0;
    int64_t us = 0;
    if (ff::av_parse_time(&us, v.c_str(), 0) < 0) return 0;
    return us / 1000000;
}

// Local standard time of a UNIX time, daylight saving not applied.
std::string LocalStandardTimeText(int64_t seconds) {
    tzset();
    time_t t = static_cast<time_t>(seconds - timezone);
    struct tm tm {};
    if (!gmtime_r(&t, &tm)) return {};
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

bool StrIEquals(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// The codec description of this library generation puts profile, tag and
// colour details in parentheses with blanks and commas inside, which would
// shift the picture size away from the third word that the media item
// reads. Inside parentheses blanks are dropped and commas become ';', and a
// blank before an opening parenthesis goes too; the words stay.
std::string CompactVideoDescription(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    int depth = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '(') {
            if (depth == 0 && !out.empty() && out.back() == ' ') out.pop_back();
            ++depth;
            out += c;
        } else if (c == ')') {
            if (depth > 0) --depth;
            out += c;
        } else if (depth > 0 && c == ' ') {
            // dropped
        } else if (depth > 0 && c == ',') {
            out += ';';
        } else {
            out += c;
        }
    }
    return out;
}

// A still-image input: "image2", and the per-format image readers
// ("png_pipe", "jpeg_pipe", ... and "image2pipe") that this generation picks
// for a single picture file.
bool IsStillImageFormat(const AVInputFormat* f) {
    if (!f || !f->name) return false;
    std::string name = f->name;
    if (StrIEquals(name.c_str(), "image2") || StrIEquals(name.c_str(), "image2pipe")) return true;
    return name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0;
}

// The error text of a failed open. Codes outside the fixed table only get a
// number there, so the system's own words follow in parentheses.
std::string OpenErrorText(const std::string& fileName, int code) {
    std::string text = ErrorText(fileName, code);
    if (ErrorCodeText(code).rfind("Error number ", 0) == 0) {
        char buf[AV_ERROR_MAX_STRING_SIZE];
        if (*ff::ErrToStr(code, buf)) text += std::string(" (") + buf + ")";
    }
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// TCustomDecoder

TCustomDecoder::TCustomDecoder(TObject* owner) : TFFBaseComponent(owner) {
    TCustomDecoder::UpdateInfo();
}

TCustomDecoder::~TCustomDecoder() { TCustomDecoder::CloseMedia(); }

void TCustomDecoder::CheckLibraries() {
    auto& loader = TFFLoader::Instance();
    if (!loader.Loaded(libAVCodec)) throw DecoderException("LibAVCodec not loaded.");
    if (!loader.Loaded(libAVFormat)) throw DecoderException("LibAVFormat not loaded.");
    if (!loader.Loaded(libAVUtil)) throw DecoderException("LibAVUtil not loaded.");
    if (!loader.Loaded(libSWScale)) throw DecoderException("LibSwScale not loaded.");
}

void TCustomDecoder::Report(int libLevel, const std::string& text) {
    lastErrMsg_ = text;
    TFFLogger::Default().Log(this, TFFLogger::FromLibLevel(libLevel), text);
}

bool TCustomDecoder::OpenMedia(const std::string& fileName, const std::string& formatName) {
    CheckLibraries();
    CloseMedia();

    const AVInputFormat* fmt = nullptr;
    if (!formatName.empty()) {
        fmt = ff::av_find_input_format(formatName.c_str());
        if (!fmt) {
            lastErrMsg_ = Format("Unknown input format: %s", formatName.c_str());
            return false;
        }
    }

    AVFormatContext* ctx = nullptr;
    int rc = OpenInputFile(&ctx, FileNameToURL(fileName), fmt, nullptr);
    ownsContext_ = true;
    if (rc < 0 || !ctx) {
        Report(kReportError, OpenErrorText(fileName, rc < 0 ? rc : AVERROR_UNKNOWN));
        CloseMedia();
        return false;
    }
    formatContext_ = ctx;

    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        rc = ff::avformat_find_stream_info(formatContext_, nullptr);
    }
    if (rc < 0) {
        lastErrMsg_ = Format("%s: could not find codec parameters", fileName.c_str());
        CloseMedia();
        return false;
    }

    UpdateInfo();
    forcedFormat_ = formatName;
    return true;
}

void TCustomDecoder::AttachFormatContext(AVFormatContext* ctx) {
    if (ctx == formatContext_) return;
    CheckLibraries();
    CloseMedia();
    ownsContext_ = false;
    formatContext_ = ctx;
    UpdateInfo();
}

void TCustomDecoder::CloseContainer() {
    if (formatContext_ && ownsContext_) CloseInputFile(&formatContext_);
    formatContext_ = nullptr;
}

void TCustomDecoder::CloseMedia() {
    forcedFormat_.clear();
    CloseContainer();
    UpdateInfo();
}

void TCustomDecoder::UpdateInfo() {
    fileSize_ = -1;
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
    streamCount_ = programCount_ = -1;
    firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
    AVFormatContext* fc = formatContext_;
    if (!fc) return;

    int64_t size = fc->pb ? ff::avio_size(fc->pb) : -1;
    if (size > 0) {
        fileSize_ = size;
    } else {
        std::string name = fc->url ? URLToFileName(fc->url) : std::string();
        if (!name.empty() && FileExists(name))
            fileSize_ = GetFileSize(name);
        else
            fileSize_ = size < 0 ? -1 : size;
    }

    streamCount_ = static_cast<int>(fc->nb_streams);
    programCount_ = static_cast<int>(fc->nb_programs);
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVCodecParameters* par = fc->streams[i]->codecpar;
        switch (par ? par->codec_type : AVMEDIA_TYPE_UNKNOWN) {
            case AVMEDIA_TYPE_VIDEO:
                if (videoStreamCount_++ == 0) firstVideoStream_ = static_cast<int>(i);
                break;
            case AVMEDIA_TYPE_AUDIO:
                if (audioStreamCount_++ == 0) firstAudioStream_ = static_cast<int>(i);
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                if (subtitleStreamCount_++ == 0) firstSubtitleStream_ = static_cast<int>(i);
                break;
            default:
                break;
        }
    }
}

TFileStreamInfo TCustomDecoder::ReadStreamInfo() {
    TFileStreamInfo info;
    AVFormatContext* fc = formatContext_;
    if (!fc) {
        Report(kReportWarning, kNotLoaded);
        return info;
    }
    info.StartTime = fc->start_time == AV_NOPTS_VALUE ? -1 : fc->start_time;
    info.Duration = fc->duration == AV_NOPTS_VALUE ? -1 : fc->duration;
    if (fc->bit_rate <= 0)
        info.BitRate = 0;
    else
        info.BitRate = fc->bit_rate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fc->bit_rate);
    // This generation keeps timestamp, year and track only as metadata.
    info.Timestamp = CreationTime(fc->metadata);
    info.Year = MetadataNumber(fc->metadata, "year");
    if (info.Year == 0) info.Year = MetadataNumber(fc->metadata, "date");
    info.Track = MetadataNumber(fc->metadata, "track");
    info.Title = Metadata(fc->metadata, "title");
    info.Author = Metadata(fc->metadata, "author");
    info.Copyright = Metadata(fc->metadata, "copyright");
    info.Comment = Metadata(fc->metadata, "comment");
    info.Album = Metadata(fc->metadata, "album");
    info.Genre = Metadata(fc->metadata, "genre");
    return info;
}

std::string TCustomDecoder::MediaFileName() {
    if (!formatContext_) {
        Report(kReportWarning, kNotLoaded);
        return {};
    }
    return formatContext_->url ? URLToFileName(formatContext_->url) : std::string();
}

std::string TCustomDecoder::MetadataKeyName(const std::string& key) {
    static const struct {
        const char* key;
        const char* name;
    } kNames[] = {
        {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},  {"TCON", "genre"},
        {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},      {"TENC", "encoder"},
        {"TEN", "encoder"},    {"TIT2", "title"},     {"TT2", "title"},      {"TLAN", "language"},
        {"TPE1", "artist"},    {"TP1", "artist"},     {"TPOS", "disc"},      {"TPUB", "publisher"},
        {"TRCK", "track"},     {"TRK", "track"},      {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
        {"TSOT", "titlesort"}, {"TYER", "year"},
    };
    for (const auto& n : kNames) {
        if (key == n.key) return n.name;
    }
    return key;
}

std::string TCustomDecoder::RateText(double value, const char* unit) {
    long long v = std::llround(value * 100);
    if (v % 100 != 0) return Format(", %3.2f %s", value, unit);
    if (v % (100 * 1000) != 0) return Format(", %1.0f %s", value, unit);
    return Format(", %1.0fk %s", value / 1000, unit);
}

void TCustomDecoder::AppendMetadata(std::vector<std::string>& lines, const AVDictionary* dict,
                                    const std::string& prefix) {
    if (!dict) return;
    int count = ff::av_dict_count(dict);
    if (count <= 0) return;
    const AVDictionaryEntry* first = ff::av_dict_get(dict, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    if (count == 1 && first && StrIEquals(first->key, "language")) return;

    lines.push_back(prefix + "Metadata:");
    const AVDictionaryEntry* e = nullptr;
    while ((e = ff::av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
        if (std::strcmp(e->key, "language") == 0) continue;
        lines.push_back(Format("%s  %-16s: %s", prefix.c_str(), MetadataKeyName(e->key).c_str(),
                               e->value ? e->value : ""));
    }
}

void TCustomDecoder::AppendStreamLines(std::vector<std::string>& lines, unsigned index) {
    AVFormatContext* fc = formatContext_;
    if (!fc || index >= fc->nb_streams) return;
    const AVStream* st = fc->streams[index];
    const AVCodecParameters* par = st->codecpar;

    std::string line = Format("Stream #%u", index);
    if (fc->iformat && (fc->iformat->flags & AVFMT_SHOW_IDS)) line += Format("[0x%x]", st->id);
    std::string lang = Metadata(st->metadata, "language");
    if (!lang.empty()) line += "(" + lang + ")";

    int g = static_cast<int>(ff::av_gcd(st->time_base.num, st->time_base.den));
    if (g == 0) g = 1;
    line += Format(", %d/%d", st->time_base.num / g, st->time_base.den / g);

    // This generation describes a codec from a codec context only: fill a
    // short-lived one from the stream's parameters.
    char desc[256] = {};
    if (AVCodecContext* cc = ff::avcodec_alloc_context3(nullptr)) {
        if (ff::avcodec_parameters_to_context(cc, par) >= 0) {
            cc->pkt_timebase = st->time_base;
            // At the verbose and debug log levels the description adds the
            // coded size, the reference frames and the codec time base, all
            // unknown to a context made from parameters: "320x240 (0x0)" and
            // "1 reference frame" would move the size off the third word.
            cc->coded_width = cc->width;
            cc->coded_height = cc->height;
            cc->refs = 0;
            cc->time_base = ff::av_stream_get_codec_timebase(st);
            ff::avcodec_string(desc, sizeof desc, cc, 0);
        }
        ff::avcodec_free_context(&cc);
    }
    std::string description = desc;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) description = CompactVideoDescription(description);
    line += ": " + description;

    AVRational sar = st->sample_aspect_ratio;
    AVRational csar = par->sample_aspect_ratio;
    if (sar.num != 0 && int64_t(sar.num) * csar.den != int64_t(csar.num) * sar.den) {
        int dnum = 0, dden = 0;
        ff::av_reduce(&dnum, &dden, int64_t(par->width) * sar.num, int64_t(par->height) * sar.den,
                      1024 * 1024);
        line = Format("%s, PAR %d:%d DAR %d:%d", line.c_str(), sar.num, sar.den, dnum, dden);
    }

    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (st->avg_frame_rate.num && st->avg_frame_rate.den)
            line += RateText(av_q2d(st->avg_frame_rate), "fps");
        if (st->r_frame_rate.num && st->r_frame_rate.den)
            line += RateText(av_q2d(st->r_frame_rate), "tbr");
        if (st->time_base.num && st->time_base.den)
            line += RateText(1 / av_q2d(st->time_base), "tbn");
        AVRational ctb = ff::av_stream_get_codec_timebase(st);
        if (ctb.num && ctb.den) line += RateText(1 / av_q2d(ctb), "tbc");
    }

    if (st->start_time != AV_NOPTS_VALUE) {
        int64_t us = ff::av_rescale_q(st->start_time, st->time_base, kMicroseconds);
        line += ", StartTime: " + SecondsText(us);
    }
    if (st->duration == AV_NOPTS_VALUE) {
        line += ", Duration: N/A";
    } else {
        line += ", Duration: " +
                TimeToText(ff::av_rescale_q(st->duration, st->time_base, kMicroseconds));
    }
    lines.push_back(line);
    AppendMetadata(lines, st->metadata, "  ");
}

std::string TCustomDecoder::InfoText() {
    AVFormatContext* fc = formatContext_;
    if (!fc) {
        Report(kReportWarning, kNotLoaded);
        return {};
    }
    std::vector<std::string> lines;
    const AVInputFormat* ifmt = fc->iformat;
    lines.push_back("File Name: " + MediaFileName());
    lines.push_back(std::string("Format Name: ") + (ifmt && ifmt->name ? ifmt->name : ""));
    lines.push_back(std::string("Format Long Name: ") +
                    (ifmt && ifmt->long_name ? ifmt->long_name : ""));
    lines.push_back("File Size: " + SizeToText(fileSize_));

    TFileStreamInfo info = ReadStreamInfo();
    if (info.Duration == AV_NOPTS_VALUE || info.Duration < 0)
        lines.push_back("Duration: N/A");
    else
        lines.push_back("Duration: " + TimeToText(info.Duration));
    if (info.StartTime >= 0) lines.push_back("StartTime: " + SecondsText(info.StartTime));
    if (info.BitRate < 1)
        lines.push_back("Bit Rate: N/A");
    else
        lines.push_back(Format("Bit Rate: %d kb/s", info.BitRate / 1000));
    if (info.Timestamp > 0) lines.push_back("Time Stamp: " + LocalStandardTimeText(info.Timestamp));

    AppendMetadata(lines, fc->metadata, "");

    std::vector<bool> shown(fc->nb_streams, false);
    for (unsigned p = 0; p < fc->nb_programs; ++p) {
        const AVProgram* prog = fc->programs[p];
        // This generation's demuxers name these service_name and service_provider.
        std::string name = Metadata(prog->metadata, "name");
        if (name.empty()) name = Metadata(prog->metadata, "service_name");
        std::string provider = Metadata(prog->metadata, "provider_name");
        if (provider.empty()) provider = Metadata(prog->metadata, "service_provider");
        if (name.empty()) name = "N/A";
        if (provider.empty()) provider = "N/A";
        lines.push_back(Format("Program %d %s@%s", prog->id, name.c_str(), provider.c_str()));
        AppendMetadata(lines, prog->metadata, "  ");
        for (unsigned k = 0; k < prog->nb_stream_indexes; ++k) {
            unsigned idx = prog->stream_index[k];
            if (idx >= fc->nb_streams) continue;
            AppendStreamLines(lines, idx);
            shown[idx] = true;
        }
    }
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        if (!shown[i]) AppendStreamLines(lines, i);
    }

    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

// ---------------------------------------------------------------------------
// TFFDecoder

TFFDecoder::TFFDecoder(TObject* owner)
    : TCustomDecoder(owner),
      converter_(24),
      framePTS_(AV_NOPTS_VALUE),
      packetDTS_(AV_NOPTS_VALUE),
      packetPTS_(AV_NOPTS_VALUE),
      lastSentPTS_(AV_NOPTS_VALUE),
      previousFramePTS_(AV_NOPTS_VALUE) {
    bitsPerPixel_ = 24;
    TFFDecoder::UpdateInfo();
}

TFFDecoder::~TFFDecoder() {
    TFFDecoder::CloseMedia();
    if (pictureBuffer_) ff::av_free(pictureBuffer_);
    pictureBuffer_ = nullptr;
    pictureBufferSize_ = 0;
    if (frame_) ff::av_frame_free(&frame_);
    if (packet_) ff::av_packet_free(&packet_);
    ResetConverter();
}

void TFFDecoder::ResetConverter() {
    converter_.Reset(bitsPerPixel_);
    converterBits_ = bitsPerPixel_;
}

void TFFDecoder::UpdateInfo() {
    TCustomDecoder::UpdateInfo();
    if (FirstVideoStream() >= 0)
        defaultStream_ = FirstVideoStream();
    else if (FirstAudioStream() >= 0)
        defaultStream_ = FirstAudioStream();
    else
        defaultStream_ = -1;
    AVFormatContext* fc = FormatContext();
    if (!fc) {
        defaultStartTime_ = -1;
        return;
    }
    int64_t t = defaultStream_ < 0 ? fc->start_time : fc->streams[defaultStream_]->start_time;
    defaultStartTime_ = t == AV_NOPTS_VALUE ? 0 : t;
}

void TFFDecoder::CloseVideoDecoder() {
    if (videoCodecContext_) {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ff::avcodec_free_context(&videoCodecContext_);
    }
    videoCodecContext_ = nullptr;
    videoCodecStream_ = -1;
    decoderDraining_ = false;
    if (packetPending_) ff::av_packet_unref(packet_);
    packetPending_ = false;
}

void TFFDecoder::CloseMedia() {
    defaultStream_ = -1;
    defaultStartTime_ = -1;
    videoStreamIndex_ = -1;
    endOfStream_ = false;
    ResetPicture();
    previousFramePTS_ = AV_NOPTS_VALUE;
    previousPacketPosition_ = -1;
    lastSentPTS_ = AV_NOPTS_VALUE;
    lastSentFlags_ = 0;
    CloseVideoDecoder();
    ResetConverter();
    TCustomDecoder::CloseMedia();
}

int TFFDecoder::SelectVideoStream(int index) {
    if (!FormatContext()) {
        Report(kReportWarning, kNotLoaded);
        return -1;
    }
    if (!OwnsContext()) {
        Report(kReportWarning, "file cannot be seeked, handle is readonly.");
        throw DecoderException(LastErrMsg());
    }
    if (index < 0) {
        index = videoStreamIndex_ >= 0 ? videoStreamIndex_ : FirstVideoStream();
        if (index < 0) {
            Report(kReportError, "no video stream.");
            return -1;
        }
    } else {
        if (index >= StreamCount()) {
            Report(kReportError, Format("stream index #%d is invalid.", index));
            return -1;
        }
        if (FormatContext()->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
            Report(kReportError, Format("stream #%d is not video stream.", index));
            return -1;
        }
    }
    if (index != videoStreamIndex_) ResetPicture();
    videoStreamIndex_ = index;
    return index;
}

AVCodecContext* TFFDecoder::OpenVideoDecoder(int index) {
    AVFormatContext* fc = FormatContext();
    if (!fc || index < 0 || index >= static_cast<int>(fc->nb_streams)) return nullptr;
    const AVStream* st = fc->streams[index];
    const AVCodecParameters* par = st->codecpar;
    if (par->width == 0 || par->height == 0) {
        Report(kReportError, "frame size of codec is invalid.");
        return nullptr;
    }
    if (videoCodecContext_ && videoCodecStream_ == index) return videoCodecContext_;
    CloseVideoDecoder();

    const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
    if (!codec) {
        Report(kReportError, Format("Unsupported codec (id=%d) for input file stream #%d",
                                    static_cast<int>(par->codec_id), index));
        return nullptr;
    }
    AVCodecContext* cc = ff::avcodec_alloc_context3(codec);
    bool ok = cc && ff::avcodec_parameters_to_context(cc, par) >= 0;
    if (ok) {
        cc->pkt_timebase = st->time_base;
        // Slice threads only: frame threads would hold pictures back and make
        // one thumbnail read further into the file.
        cc->thread_type = FF_THREAD_SLICE;
        cc->thread_count = 0;
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ok = ff::avcodec_open2(cc, codec, nullptr) >= 0;
    }
    if (!ok) {
        if (cc) {
            std::lock_guard<std::recursive_mutex> lock(CodecLock());
            ff::avcodec_free_context(&cc);
        }
        Report(kReportError, Format("Error while opening codec for input file stream #%d", index));
        return nullptr;
    }
    videoCodecContext_ = cc;
    videoCodecStream_ = index;
    decoderDraining_ = false;
    return cc;
}

int TFFDecoder::ReceivePicture(int64_t position) {
    int rc = ff::avcodec_receive_frame(videoCodecContext_, frame_);
    if (rc == AVERROR(EAGAIN)) return 0;
    if (rc < 0) return rc;
    TFFLogger::Default().LogFmt(
        this, llDebug, "pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, pict_type=%d",
        videoCodecStream_, static_cast<long long>(frame_->pkt_dts),
        static_cast<long long>(lastSentPTS_), lastSentFlags_, static_cast<int>(frame_->pict_type));
    bool kept = KeepPicture(frame_, position);
    ff::av_frame_unref(frame_);
    return kept ? 1 : AVERROR(ENOMEM);
}

bool TFFDecoder::DecodeNextPicture(int index) {
    int s = SelectVideoStream(index);
    if (s < 0) return false;
    AVFormatContext* fc = FormatContext();
    if (pictureReady_ && IsStillImageFormat(fc->iformat)) return true;
    if (endOfStream_) {
        Report(kReportInfo, "stream eof reached.");
        return false;
    }
    if (!OpenVideoDecoder(s)) return false;
    if (!frame_) frame_ = ff::av_frame_alloc();
    if (!packet_) packet_ = ff::av_packet_alloc();
    if (!frame_ || !packet_) {
        Report(kReportError, ErrorText("decode", AVERROR(ENOMEM)));
        return false;
    }

    int64_t position = fc->pb ? ff::avio_seek(fc->pb, 0, SEEK_CUR) : -1;
    if (position < 0) position = -1;

    // A packet may give several pictures: take what the decoder holds first.
    int errors = 0;
    for (;;) {
        if (packetPending_) {
            // Refused earlier because the decoder was full; it has room now.
            if (ff::avcodec_send_packet(videoCodecContext_, packet_) != AVERROR(EAGAIN)) {
                packetPending_ = false;
                ff::av_packet_unref(packet_);
            }
        }
        int got = ReceivePicture(position);
        if (got == 1) return true;
        if (got == AVERROR(ENOMEM)) {
            // Decoded, but the picture does not fit in memory to be kept.
            Report(kReportError, ErrorText("picture", got));
            return false;
        }
        if (got == AVERROR_EOF) break;
        if (decoderDraining_) {
            // A damaged picture is skipped; a decoder that only fails ends the stream.
            if (got < 0 && ++errors <= 64) continue;
            break;
        }
        if (packetPending_) {
            // Still refused and nothing came out: drop the packet, or this
            // would go round for ever.
            packetPending_ = false;
            ff::av_packet_unref(packet_);
            continue;
        }

        int rc = ff::av_read_frame(fc, packet_);
        if (rc < 0) {
            // End of input: drain the pictures the decoder still holds back.
            decoderDraining_ = true;
            // The pictures held back come out with the empty packet.
            lastSentPTS_ = AV_NOPTS_VALUE;
            lastSentFlags_ = 0;
            ff::avcodec_send_packet(videoCodecContext_, nullptr);
            continue;
        }
        if (packet_->stream_index == s) {
            videoCodecContext_->reordered_opaque = packet_->pts;
            lastSentPTS_ = packet_->pts;
            lastSentFlags_ = packet_->flags;
            if (ff::avcodec_send_packet(videoCodecContext_, packet_) == AVERROR(EAGAIN)) {
                packetPending_ = true;
                continue;
            }
        }
        ff::av_packet_unref(packet_);
    }
    Report(kReportInfo, "stream eof reached.");
    endOfStream_ = true;
    return false;
}

bool TFFDecoder::KeepPicture(const AVFrame* frame, int64_t position) {
    // The frame's own format and size: the stream may change size midway.
    AVPixelFormat fmt = static_cast<AVPixelFormat>(frame->format);
    // Rows aligned for the scaler's vector code, and a padded end that its
    // wide reads of the last row may touch.
    int size = ff::av_image_get_buffer_size(fmt, frame->width, frame->height, kPictureAlign);
    if (size > 0 && size + kPicturePadding > pictureBufferSize_) {
        if (pictureBuffer_) ff::av_free(pictureBuffer_);
        pictureBuffer_ = static_cast<uint8_t*>(ff::av_mallocz(size + kPicturePadding));
        pictureBufferSize_ = pictureBuffer_ ? size + kPicturePadding : 0;
    }

    picturePixelFormat_ = frame->format;
    pictureWidth_ = frame->width;
    pictureHeight_ = frame->height;
    pictureKeyFrame_ = frame->key_frame == 1;
    int type = static_cast<int>(frame->pict_type);
    pictureType_ = type >= 0 && type <= 7 ? static_cast<uint8_t>(type) : 0;

    int64_t raw;
    if (frame->pkt_dts == AV_NOPTS_VALUE && frame->reordered_opaque != AV_NOPTS_VALUE)
        raw = frame->reordered_opaque;
    else if (frame->pkt_dts != AV_NOPTS_VALUE)
        raw = frame->pkt_dts;
    else
        raw = lastSentPTS_;

    if (framePTS_ != AV_NOPTS_VALUE) previousFramePTS_ = framePTS_;
    const AVStream* st = FormatContext()->streams[videoCodecStream_];
    if (raw != AV_NOPTS_VALUE) {
        if (st->start_time != AV_NOPTS_VALUE) raw -= st->start_time;
        framePTS_ = ff::av_rescale_q(raw, st->time_base, kMicroseconds);
        ff::av_log(nullptr, AV_LOG_DEBUG, "decode PTS: %0.3f\n", framePTS_ / 1000000.0);
    } else {
        framePTS_ = AV_NOPTS_VALUE;
    }

    packetDTS_ = frame->pkt_dts;
    packetPTS_ = lastSentPTS_;
    packetStreamIndex_ = videoCodecStream_;
    if (packetPosition_ != -1) previousPacketPosition_ = packetPosition_;
    packetPosition_ = position;

    if (pictureBuffer_ && size > 0) {
        ff::av_image_fill_arrays(pictureData_, pictureLinesize_, pictureBuffer_, fmt, frame->width,
                                 frame->height, kPictureAlign);
        ff::av_image_copy(pictureData_, pictureLinesize_, const_cast<const uint8_t**>(frame->data),
                          frame->linesize, fmt, frame->width, frame->height);
        pictureReady_ = true;
    } else {
        for (auto& p : pictureData_) p = nullptr;
        for (auto& l : pictureLinesize_) l = 0;
        pictureReady_ = false;
    }
    return pictureReady_;
}

void TFFDecoder::ResetPicture() {
    if (framePTS_ != AV_NOPTS_VALUE) previousFramePTS_ = framePTS_;
    if (packetPosition_ != -1) previousPacketPosition_ = packetPosition_;
    picturePixelFormat_ = pictureWidth_ = pictureHeight_ = -1;
    pictureKeyFrame_ = false;
    pictureType_ = 0;
    framePTS_ = packetDTS_ = packetPTS_ = AV_NOPTS_VALUE;
    packetStreamIndex_ = -1;
    packetPosition_ = -1;
    pictureReady_ = false;
}

bool TFFDecoder::PictureToBitmap(std::unique_ptr<TBitmap>& bitmap) {
    if (!pictureReady_) {
        Report(kReportError, "picture not ready, please decode first");
        return false;
    }
    // 15 and 16 bits are both stored as 16: compare what was asked for.
    if (converterBits_ != bitsPerPixel_) ResetConverter();
    bool ok = converter_.FrameToBitmap(pictureData_, pictureLinesize_,
                                       static_cast<AVPixelFormat>(picturePixelFormat_),
                                       pictureWidth_, pictureHeight_);
    TBitmap* src = ok ? converter_.GetBitmap() : nullptr;
    if (src) {
        if (!bitmap || bitmap->Width() != src->Width() || bitmap->Height() != src->Height() ||
            bitmap->Format() != src->Format()) {
            bitmap = std::make_unique<TBitmap>(src->Width(), src->Height(), src->Format());
        }
        std::memcpy(bitmap->Data(), src->Data(),
                    static_cast<size_t>(src->Stride()) * static_cast<size_t>(src->Height()));
        return true;
    }
    bitmap = std::make_unique<TBitmap>(pictureWidth_, pictureHeight_, converter_.BitmapFormat());
    std::memset(bitmap->Data(), 0,
                static_cast<size_t>(bitmap->Stride()) * static_cast<size_t>(bitmap->Height()));
    Report(kReportError, "Cannot initialize the toRGB conversion context");
    return false;
}

}  // namespace zv
