/*
 * Turns a media container into cached counters, a record of file-level facts and a CR LF text.
 * OpenMedia opens a container that the probe owns, while AttachFormatContext borrows one. Both
 * close the previous medium first and end in UpdateInfo, which fills the sizes, counts and
 * first-stream indices from the shared formatContext_. ReadStreamInfo and InfoText then read that
 * context and those fields, and only warn when nothing is open. ownsContext_ decides whether
 * closing frees the container or just forgets it. The free functions build the pieces of text that
 * go into the stream lines.
 */
#include "probe/probe.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "runtime/display_matrix.h"
#include "runtime/ffapi.h"
#include "runtime/hdr_colour.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"
#include "runtime/unicode_io.h"

namespace zv {

namespace {

constexpr const char* kNotLoaded = "file not loaded.";

// "s.uuuuuu" of a microsecond count; the sign goes in front so that a
// negative start time reads as one number.
std::string SecondsText(int64_t us) {
    // The sign is split off and the magnitude negated as unsigned, so even INT64_MIN has a defined
    // result. For -1500000 the parts are "-", 1 and 500000, giving "-1.500000"; without the split,
    // -0.5 s would lose its sign because the whole part is 0.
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
    // strtol leaves end at the start when there are no leading digits, as in "unknown". That and a
    // number outside int32_t both give 0, which callers treat as no value.
    if (end == v.c_str() || n < INT32_MIN || n > INT32_MAX) return 0;
    return static_cast<int32_t>(n);
}

// Seconds since 1970 of the container's creation time; 0 when it has none.
int64_t CreationTime(const AVDictionary* dict) {
    std::string v = Metadata(dict, "creation_time");
    if (v.empty()) return 0;
    int64_t us = 0;
    // av_parse_time yields microseconds since 1970 here because its last argument is 0, meaning a
    // date and not a duration. Text it can't parse counts as no creation time.
    if (ff::av_parse_time(&us, v.c_str(), 0) < 0) return 0;
    return us / 1000000;
}

// Local standard time of a UNIX time, daylight saving not applied.
std::string LocalStandardTimeText(int64_t seconds) {
    tzset();
    // After tzset, timezone holds the seconds west of UTC without daylight saving. Subtracting it
    // and formatting with gmtime_r gives standard time all year: one hour east of UTC it is -3600,
    // so 0 becomes 01:00:00.
    time_t t = static_cast<time_t>(seconds - timezone);
    struct tm tm {};
    if (!gmtime_r(&t, &tm)) return {};
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// The codec description of this library generation puts profile, tag and
// colour details in parentheses with blanks and commas inside, which would
// shift the picture size away from the third word that the media item
// reads. Inside parentheses blanks are dropped and commas become ';', and a
// blank before an opening parenthesis goes too; the words stay.
std::string CompactVideoDescription(const std::string& s) {
    // For example, "h264 (High), yuv420p(tv, bt709), 320x240" becomes "h264(High),
    // yuv420p(tv;bt709), 320x240", so splitting at commas leaves the size third. Commas and blanks
    // at depth 0 stay, since they separate the words.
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
            // A closing parenthesis without an opening one is copied but doesn't take depth below
            // 0, so the text after it is still handled as outside.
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

}  // namespace
// ---------------------------------------------------------------------------
// TCustomDecoder

TCustomDecoder::TCustomDecoder(TObject* owner) : TFFBaseComponent(owner) {
    // Virtual calls don't reach a derived class during construction; the qualified name says so.
    // With no container yet, this just sets the counters to -1.
    TCustomDecoder::UpdateInfo();
}

// The derived part is already destroyed here, so this runs the base version only. A derived class
// has to release its own resources in its own destructor.
TCustomDecoder::~TCustomDecoder() { TCustomDecoder::CloseMedia(); }

void TCustomDecoder::CheckLibraries() {
    // The first missing library in this order is the one named in the exception.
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
    // Checking comes first because it can throw: the medium already open then stays as it was.
    // CloseMedia is virtual, so a derived class can drop what depends on the old container before
    // it goes.
    CheckLibraries();
    CloseMedia();

    const AVInputFormat* fmt = nullptr;
    if (!formatName.empty()) {
        // An unknown format name fails before the file is touched, but the previous medium is
        // already closed by now. This failure is kept in lastErrMsg_ and not logged.
        fmt = ff::av_find_input_format(formatName.c_str());
        if (!fmt) {
            lastErrMsg_ = Format("Unknown input format: %s", formatName.c_str());
            return false;
        }
    }

    AVFormatContext* ctx = nullptr;
    int rc = OpenInputFile(&ctx, FileNameToURL(fileName), fmt, nullptr);
    // Set before the result is checked; on failure formatContext_ is still null, so CloseMedia has
    // no container to close.
    ownsContext_ = true;
    if (rc < 0 || !ctx) {
        Report(kReportError, ErrorText(fileName, rc < 0 ? rc : AVERROR_UNKNOWN));
        CloseMedia();
        return false;
    }
    // Stored before the streams are examined, so that the CloseMedia in the failure path below
    // closes this container.
    formatContext_ = ctx;

    {
        // avformat_find_stream_info may open decoders to learn the parameters, so it runs under
        // the lock shared with other codec opening. The block ends the lock before CloseMedia or
        // UpdateInfo run.
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        rc = ff::avformat_find_stream_info(formatContext_, nullptr);
    }
    if (rc < 0) {
        lastErrMsg_ = Format("%s: could not find codec parameters", fileName.c_str());
        CloseMedia();
        return false;
    }

    // Counting has to wait until now, because some formats reveal streams only while the packets
    // are read. forcedFormat_ is set last, as CloseMedia clears it, so it is non-empty only after
    // a successful forced open.
    UpdateInfo();
    forcedFormat_ = formatName;
    return true;
}

void TCustomDecoder::AttachFormatContext(AVFormatContext* ctx) {
    // Attaching the current container again changes nothing, ownership included: one opened by
    // OpenMedia is still closed here. The counters aren't refreshed either; call UpdateInfo for
    // that.
    if (ctx == formatContext_) return;
    CheckLibraries();
    CloseMedia();
    // This must follow CloseMedia, which still needs the old flag to decide whether the previous
    // container is to be freed.
    ownsContext_ = false;
    formatContext_ = ctx;
    UpdateInfo();
}

void TCustomDecoder::CloseContainer() {
    // A borrowed container is only forgotten, since whoever opened it closes it.
    if (formatContext_ && ownsContext_) CloseInputFile(&formatContext_);
    formatContext_ = nullptr;
}

void TCustomDecoder::CloseMedia() {
    forcedFormat_.clear();
    CloseContainer();
    // With the pointer now null, this puts each size, count and index back to -1.
    UpdateInfo();
}

void TCustomDecoder::UpdateInfo() {
    // Everything starts at -1, meaning no container. Once one is open the stream counts start from
    // 0 instead, so 0 means "open, but none of this kind", while a first-stream index stays -1 if
    // there is none.
    fileSize_ = -1;
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
    streamCount_ = programCount_ = -1;
    firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
    AVFormatContext* fc = formatContext_;
    if (!fc) return;

    // The I/O layer is asked first. If it has no context, reports an error or says 0, the size
    // comes from the file on disk when the URL names an existing one. Failing that, an error
    // becomes -1 and a reported 0 stays 0.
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
                // The old count is 0 only for the first stream of the kind, so the index is
                // recorded once. With audio, video, video the first video stream is 1 and the
                // video count 2.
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
    // AV_NOPTS_VALUE is the library's mark for an unknown time; it becomes -1 so that callers can
    // test the sign.
    info.StartTime = fc->start_time == AV_NOPTS_VALUE ? -1 : fc->start_time;
    info.Duration = fc->duration == AV_NOPTS_VALUE ? -1 : fc->duration;
    // Unknown or negative rates become 0, and a 64-bit rate too large for the field is held at
    // INT32_MAX instead of wrapping.
    if (fc->bit_rate <= 0)
        info.BitRate = 0;
    else
        info.BitRate = fc->bit_rate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fc->bit_rate);
    // This generation keeps timestamp, year and track only as metadata.
    info.Timestamp = CreationTime(fc->metadata);
    // A missing or non-numeric year falls back to the leading number of the date.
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
    // The match is exact, letter case included. "TIT2" gives "title", while a key not in the
    // table, such as "artist", comes back unchanged.
    for (const auto& n : kNames) {
        if (key == n.key) return n.name;
    }
    return key;
}

std::string TCustomDecoder::RateText(double value, const char* unit) {
    // Hundredths decide the form. 29.97 gives 2997, not a whole number, so two decimals are
    // printed; 25 gives 2500 and prints as "25"; 90000 gives 9000000, a multiple of 100000, and
    // prints as "90k". Rounding first makes 23.976 print as "23.98".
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
    // The loop below skips the language, which the stream line shows in parentheses. A dictionary
    // with nothing else would leave a bare heading, so it is left out altogether.
    if (count == 1 && first && SameText(first->key, "language")) return;

    lines.push_back(prefix + "Metadata:");
    const AVDictionaryEntry* e = nullptr;
    // Passing the previous entry back makes av_dict_get go on from it; the null at the start
    // begins the walk.
    while ((e = ff::av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
        if (std::strcmp(e->key, "language") == 0) continue;
        lines.push_back(Format("%s  %-16s: %s", prefix.c_str(), MetadataKeyName(e->key).c_str(),
                               e->value ? e->value : ""));
    }
}

namespace {

// The libraries' description of a stream's codec, as the viewer sees it.
std::string CodecDescription(const AVStream* st, const TOrientation& turn) {
    // This generation describes a codec from a codec context only: fill a
    // short-lived one from the stream's parameters.
    char desc[256] = {};
    // The context is never opened, only described, and the handle frees it on return. If it can't
    // be made or filled, desc stays empty and so does the description.
    TUnopenedCodecContextHandle cc(ff::avcodec_alloc_context3(nullptr));
    if (cc && ff::avcodec_parameters_to_context(cc.get(), st->codecpar) >= 0) {
        cc->pkt_timebase = st->time_base;
        // At the verbose and debug log levels the description adds the
        // coded size, the reference frames and the codec time base, all
        // unknown to a context made from parameters: "320x240 (0x0)" and
        // "1 reference frame" would move the size off the third word.
        // The size the viewer sees: a phone's portrait clip is stored
        // landscape with a turn beside it.
        if (turn.SwapsSides()) {
            // A quarter turn exchanges the sides, so the pixel aspect has to be inverted with
            // them: 1920x1080 becomes 1080x1920 and a pixel aspect of 4:3 becomes 3:4.
            std::swap(cc->width, cc->height);
            cc->sample_aspect_ratio =
                AVRational{cc->sample_aspect_ratio.den, cc->sample_aspect_ratio.num};
        }
        cc->coded_width = cc->width;
        cc->coded_height = cc->height;
        cc->refs = 0;
        cc->time_base = ff::av_stream_get_codec_timebase(st);
        ff::avcodec_string(desc, sizeof desc, cc.get(), 0);
    }
    std::string description = desc;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        description = CompactVideoDescription(description);
    return description;
}

// ", PAR a:b DAR c:d" when the stream's pixel aspect differs from its codec's.
std::string StreamAspectText(const AVStream* st, const TOrientation& turn) {
    const AVCodecParameters* par = st->codecpar;
    AVRational sar = st->sample_aspect_ratio;
    AVRational csar = par->sample_aspect_ratio;
    // Cross-multiplying compares the ratios without division, so 4:3 equals 8:6; the 64-bit
    // operands keep the products from overflowing. A stream aspect with numerator 0 is unset and
    // adds nothing.
    if (sar.num == 0 || int64_t(sar.num) * csar.den == int64_t(csar.num) * sar.den) return {};
    int width = par->width, height = par->height;
    if (turn.SwapsSides()) {
        std::swap(width, height);
        sar = AVRational{sar.den, sar.num};
    }
    int dnum = 0, dden = 0;
    // The display aspect is the picture shape times the pixel shape, in lowest terms. 720x576 with
    // pixels of 16:15 gives 11520:8640, so 4:3; after a quarter turn the same stream gives 3:4.
    ff::av_reduce(&dnum, &dden, int64_t(width) * sar.num, int64_t(height) * sar.den, 1024 * 1024);
    return Format(", PAR %d:%d DAR %d:%d", sar.num, sar.den, dnum, dden);
}

// A video stream's rates: fps, tbr, tbn, tbc.
std::string VideoRatesText(const AVStream* st) {
    std::string line;
    // Each rate is left out when either half of its fraction is 0, which would mean an unknown
    // rate or a division by zero. Time bases are tick lengths, so they are inverted: 1/90000
    // prints as "90k tbn".
    if (st->avg_frame_rate.num && st->avg_frame_rate.den)
        line += TCustomDecoder::RateText(av_q2d(st->avg_frame_rate), "fps");
    if (st->r_frame_rate.num && st->r_frame_rate.den)
        line += TCustomDecoder::RateText(av_q2d(st->r_frame_rate), "tbr");
    if (st->time_base.num && st->time_base.den)
        line += TCustomDecoder::RateText(1 / av_q2d(st->time_base), "tbn");
    AVRational ctb = ff::av_stream_get_codec_timebase(st);
    if (ctb.num && ctb.den) line += TCustomDecoder::RateText(1 / av_q2d(ctb), "tbc");
    return line;
}

}  // namespace

void TCustomDecoder::AppendStreamLines(std::vector<std::string>& lines, unsigned index) {
    AVFormatContext* fc = formatContext_;
    if (!fc || index >= fc->nb_streams) return;
    const AVStream* st = fc->streams[index];
    const AVCodecParameters* par = st->codecpar;

    std::string line = Format("Stream #%u", index);
    if (fc->iformat && (fc->iformat->flags & AVFMT_SHOW_IDS)) line += Format("[0x%x]", st->id);
    std::string lang = Metadata(st->metadata, "language");
    if (!lang.empty()) line += "(" + lang + ")";

    // The gcd is 0 only if both halves are 0; 1 then avoids dividing by zero. A time base of
    // 1000/90000 prints as 1/90.
    int g = static_cast<int>(ff::av_gcd(st->time_base.num, st->time_base.den));
    if (g == 0) g = 1;
    line += Format(", %d/%d", st->time_base.num / g, st->time_base.den / g);
    // Other kinds of stream get the default orientation, so that the description, aspect and
    // display steps below can take turn without asking the kind again.
    const TOrientation turn =
        par->codec_type == AVMEDIA_TYPE_VIDEO ? StreamOrientation(st) : TOrientation{};

    line += ": " + CodecDescription(st, turn);
    line += StreamAspectText(st, turn);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) line += VideoRatesText(st);

    if (st->start_time != AV_NOPTS_VALUE) {
        // Stream times count ticks of the stream's own time base. A start of 126000 at 1/90000
        // becomes 1400000 microseconds and prints as "1.400000".
        int64_t us = ff::av_rescale_q(st->start_time, st->time_base, kMicro);
        line += ", StartTime: " + SecondsText(us);
    }
    if (st->duration == AV_NOPTS_VALUE) {
        line += ", Duration: N/A";
    } else {
        line += ", Duration: " + TimeToText(ff::av_rescale_q(st->duration, st->time_base, kMicro));
    }
    // The stream line goes in before the indented display, dynamic range and metadata lines, which
    // belong beneath it.
    lines.push_back(line);
    if (!turn.Identity()) {
        // The turn and the mirroring may occur alone or together, as in "turned 90 degrees
        // clockwise and mirrored". The size given is the stored one, since the stream line already
        // has its sides exchanged.
        std::string how =
            turn.clockwise ? Format("turned %d degrees clockwise", turn.clockwise) : std::string();
        if (turn.mirrored) how += how.empty() ? "mirrored" : " and mirrored";
        lines.push_back(
            Format("  Display: %s (stored as %dx%d)", how.c_str(), par->width, par->height));
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && IsHdrTransfer(par->color_trc)) {
        lines.push_back(par->color_trc == AVCOL_TRC_ARIB_STD_B67
                            ? "  Dynamic range: HDR (HLG), shown in standard range"
                            : "  Dynamic range: HDR (PQ), shown in standard range");
    }
    AppendMetadata(lines, st->metadata, "  ");
}

std::string TCustomDecoder::InfoText() {
    AVFormatContext* fc = formatContext_;
    if (!fc) {
        Report(kReportWarning, kNotLoaded);
        return {};
    }
    // The media item parses this text, so the labels, their order and the line ends are an
    // interface; change them together with that parser.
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
    // A rate of 0 means unknown. The division drops the remainder, so 128900 prints as 128 kb/s.
    if (info.BitRate < 1)
        lines.push_back("Bit Rate: N/A");
    else
        lines.push_back(Format("Bit Rate: %d kb/s", info.BitRate / 1000));
    if (info.Timestamp > 0) lines.push_back("Time Stamp: " + LocalStandardTimeText(info.Timestamp));

    AppendMetadata(lines, fc->metadata, "");

    // Marks the streams listed under a program, so that the last loop adds just the remaining
    // ones. A stream shared by two programs is listed under both.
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
            // Skips an index beyond the stream array, which would also write outside shown.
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

}  // namespace zv
