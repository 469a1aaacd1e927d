// The option dispatcher: command-line option names (without "-") to settings.

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "engine/engine_util.h"
#include "engine/task.h"
#include "runtime/ffapi.h"
#include "runtime/logger.h"

namespace zv {

namespace {

using Handler = void (*)(TCustomFFmpeg& t, const std::string& name, const std::string& value);

// Compares with the exact text "0", so an empty value, "false" or "00" switches a setting on.
bool AsBool(const std::string& v) { return v != "0"; }

// Returns microseconds. With duration set, "90" and "00:01:30" both give 90000000; otherwise the
// text is read as a date and the result counts from the Unix epoch. Text that does not parse
// throws, and the message carries the option's name, which is why callers pass it in.
int64_t ParseTime(const std::string& name, const std::string& value, bool duration) {
    int64_t us = 0;
    if (ff::av_parse_time(&us, value.c_str(), duration ? 1 : 0) < 0) {
        throw FFmpegException(Format("Invalid %s specification for %s: %s",
                                     duration ? "duration" : "date", name.c_str(), value.c_str()));
    }
    return us;
}

// Accepts an option and leaves the task unchanged apart from a log line. Without such an entry the
// name would fall through to SetGenericOption.
void DoNothing(TCustomFFmpeg& t, const std::string& name, const std::string&) {
    EngineLog(&t, llInfo, "Do nothing: option - " + name);
}

// Two integers in the manner of strtol with base 0, one character skipped after each.
void ParseMap(const std::string& value, TStreamMap& m) {
    // The characters between the numbers are skipped unchecked, so "0:1" and "0.1" read alike.
    // "0:1,2:3" gives file 0, stream 1, sync file 2 and sync stream 3. Base 0 also means that
    // "0x10" is 16 and "010" is 8.
    const char* p = value.c_str();
    m.FileIndex = static_cast<int>(ReadLong(p));
    // Guards the terminator: when the text ends after the first number, p must stay on the final
    // zero and not step past it.
    if (*p) ++p;
    m.StreamIndex = static_cast<int>(ReadLong(p));
    if (*p) {
        ++p;
        m.SyncFileIndex = static_cast<int>(ReadLong(p));
        if (*p) ++p;
        m.SyncStreamIndex = static_cast<int>(ReadLong(p));
    } else {
        // With no second pair the stream is its own sync reference: "0:1" also sets the sync pair
        // to 0 and 1.
        m.SyncFileIndex = m.FileIndex;
        m.SyncStreamIndex = m.StreamIndex;
    }
}

// One row of the dispatch table that SetOption scans from the top.
struct Entry {
    const char* name;
    // Null marks a name that SetOption handles in its own branches, because these free-standing
    // handlers cannot reach the task's private members.
    Handler fn;
};

// The lambda has no captures, which is what lets it convert to the plain function pointer Handler.
// The field name is pasted in as a token, so a misspelt one fails to compile.
#define ZV_BOOL(opt, field)                                                   \
    {                                                                         \
        opt, [](TCustomFFmpeg& t, const std::string&, const std::string& v) { \
            t.field = AsBool(v);                                              \
        }                                                                     \
    }
// The conversion runs before the assignment, so a malformed number throws ConvertException and
// leaves the field as it was.
#define ZV_INT(opt, field)                                                    \
    {                                                                         \
        opt, [](TCustomFFmpeg& t, const std::string&, const std::string& v) { \
            t.field = StrToInt(v);                                            \
        }                                                                     \
    }
// As with the integers, text that does not convert throws before the field is touched.
#define ZV_FLOAT(opt, field)                                                  \
    {                                                                         \
        opt, [](TCustomFFmpeg& t, const std::string&, const std::string& v) { \
            t.field = StrToFloat(v);                                          \
        }                                                                     \
    }
// Stores the value as given. An empty value therefore clears the field, unlike setters such as
// SetVideoFilters, which keep the old text.
#define ZV_TEXT(opt, field)                                                                  \
    {                                                                                        \
        opt, [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.field = v; } \
    }

// In the order names are matched; the first match runs.
// clang-format off
const Entry kOptions[] = {
    {"L", DoNothing}, {"h", DoNothing}, {"version", DoNothing}, {"formats", DoNothing},
    {"codecs", DoNothing}, {"bsfs", DoNothing}, {"protocols", DoNothing}, {"filters", DoNothing},
    {"i", DoNothing}, {"y", DoNothing}, {"benchmark", DoNothing},
    {"threads", [](TCustomFFmpeg&, const std::string& n, const std::string&) {
         throw FFmpegException("TODO: option - " + n);
     }},
    {"padtop", [](TCustomFFmpeg&, const std::string&, const std::string&) { throw FFmpegException("Please use vfilters=pad"); }},
    {"padbottom", [](TCustomFFmpeg&, const std::string&, const std::string&) { throw FFmpegException("Please use vfilters=pad"); }},
    {"padleft", [](TCustomFFmpeg&, const std::string&, const std::string&) { throw FFmpegException("Please use vfilters=pad"); }},
    {"padright", [](TCustomFFmpeg&, const std::string&, const std::string&) { throw FFmpegException("Please use vfilters=pad"); }},
    {"padcolor", [](TCustomFFmpeg&, const std::string&, const std::string&) { throw FFmpegException("Please use vfilters=pad"); }},
    {"timelimit", [](TCustomFFmpeg& t, const std::string&, const std::string&) {
         EngineLog(&t, llWarning, "Warning: -timelimit not implemented on Windows");
     }},
    {"loglevel", [](TCustomFFmpeg&, const std::string&, const std::string& v) {
         // The logger's own error is not one the option callers expect.
         try {
             TFFLogger::Default().SetLogLevelByName(v);
         } catch (const std::invalid_argument& e) {
             // Malformed numbers raise this same type, so a caller can treat a bad level name and
             // a bad number alike.
             throw ConvertException(e.what());
         }
     }},
    {"fs", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.LimitFileSize = StrToInt64(v); }},
    ZV_INT("dframes", MaxDataFrames), ZV_INT("vframes", MaxVideoFrames), ZV_INT("aframes", MaxAudioFrames),
    ZV_BOOL("dump", PacketDump), ZV_BOOL("hex", HexDump), ZV_BOOL("re", RateEmulation),
    ZV_BOOL("loop_input", LoopInput), ZV_BOOL("shortest", Shortest), ZV_BOOL("intra", IntraOnly),
    ZV_BOOL("vn", VideoDisable), ZV_BOOL("sameq", SameQuality), ZV_BOOL("deinterlace", Deinterlace),
    ZV_BOOL("psnr", Psnr), ZV_BOOL("qphist", QpHistogram), ZV_BOOL("force_fps", ForceFps),
    ZV_BOOL("an", AudioDisable), ZV_BOOL("sn", SubtitleDisable), ZV_BOOL("isync", InputSync),
    ZV_INT("loop_output", LoopOutput), ZV_INT("v", Verbose), ZV_INT("vsync", VideoSync),
    ZV_INT("async", AudioSync), ZV_INT("vglobal", VideoGlobalHeader), ZV_INT("programid", ProgramId),
    ZV_INT("copyinkf", CopyInitialNonKeyframes), ZV_INT("vdt", VideoDiscard),
    ZV_INT("me_threshold", MeThreshold), ZV_INT("top", TopFieldFirst), ZV_INT("dc", IntraDcPrecision),
    ZV_INT("vol", VolumeFactor), ZV_INT("vc", VideoChannel),
    // The sample rate and channel count of the next streams; values <= 0 are ignored.
    {"ar", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetAudioSampleRate(StrToInt(v)); }},
    {"ac", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetAudioChannels(StrToInt(v)); }},
    ZV_FLOAT("adrift_threshold", AudioDriftThreshold), ZV_FLOAT("dts_delta_threshold", DtsDeltaThreshold),
    ZV_FLOAT("aq", AudioQScale), ZV_FLOAT("muxdelay", MuxMaxDelay), ZV_FLOAT("muxpreload", MuxPreload),
    {"copyts", [](TCustomFFmpeg& t, const std::string&, const std::string&) { t.CopyTs = true; }},
    {"xerror", [](TCustomFFmpeg& t, const std::string&, const std::string&) { t.ExitOnError = true; }},
    ZV_TEXT("passlogfile", PassLogFile), ZV_TEXT("vlang", VideoLanguage), ZV_TEXT("alang", AudioLanguage),
    ZV_TEXT("slang", SubtitleLanguage), ZV_TEXT("tvstd", VideoStandard),
    {"rc_override", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.RcOverride = v; }},
    {"vstats_file", [](TCustomFFmpeg& t, const std::string&, const std::string& v) {
         t.VstatsFileName = v;
         // Undoes the mark set by "vstats", so of the two options the later one decides both the
         // name and where the file goes.
         t.VstatsBesideOutput = false;
     }},
    {"vfilters", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetVideoFilters(v); }},
    {"vf", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetVideoFilters(v); }},
    {"f", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetFormat(v); }},
    {"t", [](TCustomFFmpeg& t, const std::string& n, const std::string& v) { t.SetRecordingTime(ParseTime(n, v, true)); }},
    {"ss", [](TCustomFFmpeg& t, const std::string& n, const std::string& v) { t.StartTime = ParseTime(n, v, true); }},
    {"itsoffset", [](TCustomFFmpeg& t, const std::string& n, const std::string& v) { t.InputTsOffset = ParseTime(n, v, true); }},
    {"timestamp", [](TCustomFFmpeg& t, const std::string& n, const std::string& v) {
         // Microseconds become whole seconds, rounded to the nearest: 1500000 gives 2. The output
         // setup uses the result as a time_t for the creation_time tag and takes 0 to mean that no
         // time was given.
         t.RecordingTimestamp = std::llround(ParseTime(n, v, false) / 1000000.0);
     }},
    {"map", [](TCustomFFmpeg& t, const std::string&, const std::string& v) {
         // The table holds 400 entries; more is a configuration error, not an overflow.
         if (t.StreamMaps.size() >= static_cast<size_t>(kMaxStreamMaps))
             throw FFmpegException(Format("Too many stream maps (at most %d)", kMaxStreamMaps));
         TStreamMap m;
         ParseMap(v, m);
         // The order of the entries matters: SubtitleSourceFor finds a stream's entry by its
         // running number across the output files, so the third map belongs to the third output
         // stream.
         t.StreamMaps.push_back(m);
     }},
    {"map_meta_data", [](TCustomFFmpeg& t, const std::string&, const std::string& v) {
         // Tested before parsing, so a refused option leaves the list unchanged.
         if (t.MetaDataMaps.size() >= static_cast<size_t>(kMaxMetaDataMaps))
             throw FFmpegException(Format("Too many metadata maps (at most %d)", kMaxMetaDataMaps));
         const char* p = v.c_str();
         TMetaDataMap m;
         // The output file comes first: "1:0" gives OutFile 1 and InFile 0.
         m.OutFile = static_cast<int>(ReadLong(p));
         if (*p) ++p;
         m.InFile = static_cast<int>(ReadLong(p));
         t.MetaDataMaps.push_back(m);
     }},
    {"itsscale", [](TCustomFFmpeg& t, const std::string&, const std::string& v) {
         const char* p = v.c_str();
         // Kept as a long, not narrowed to int as in "map", so that a huge number cannot wrap into
         // the valid range before the test below. "1:0.5" gives stream 1 and scale 0.5.
         long stream = ReadLong(p);
         if (*p) ++p;
         double scale = std::strtod(p, nullptr);
         // Must come before the indexing below; a negative number is refused as well as one past
         // the end.
         if (stream < 0 || stream >= kMaxStreams)
             throw FFmpegException(Format("stream index over MAX_STREAMS(%d)", kMaxStreams));
         t.PendingTsScale[stream] = scale;
     }},
    {"metadata", [](TCustomFFmpeg& t, const std::string&, const std::string& v) {
         // Splits at the first '=', so later ones belong to the value: "title=a=b" gives the key
         // "title" and the value "a=b". "title=" is accepted with an empty value.
         size_t eq = v.find('=');
         if (eq == std::string::npos) throw FFmpegException("Missing =");
         t.AddMetadata(v.substr(0, eq), v.substr(eq + 1));
     }},
    {"target", [](TCustomFFmpeg& t, const std::string&, const std::string& v) {
         // Without a recognised prefix the whole trimmed text is the target and the norm stays
         // "auto".
         std::string s = Trim(v), norm = "auto", target = s;
         for (const char* n : {"pal", "ntsc", "film"}) {
             // The dash is part of the comparison, so a target that merely begins with the same
             // letters is not split. "pal-dvd" gives norm "pal" and target "dvd".
             std::string prefix = std::string(n) + "-";
             if (s.compare(0, prefix.size(), prefix) == 0) {
                 norm = n;
                 target = s.substr(prefix.size());
                 break;
             }
         }
         t.SetTarget(target, norm, "ntsc");
     }},
    {"b", nullptr}, {"vb", nullptr}, {"ab", nullptr},  // bit rates, below
    {"r", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetFrameRate(v); }},
    {"s", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetFrameSize(v); }},
    {"aspect", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetFrameAspectRatio(v); }},
    {"pix_fmt", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetPixelFormat(v); }},
    {"sample_fmt", nullptr},
    {"croptop", [](TCustomFFmpeg& t, const std::string& n, const std::string& v) { t.SetCrop(n, v); }},
    {"cropbottom", [](TCustomFFmpeg& t, const std::string& n, const std::string& v) { t.SetCrop(n, v); }},
    {"cropleft", [](TCustomFFmpeg& t, const std::string& n, const std::string& v) { t.SetCrop(n, v); }},
    {"cropright", [](TCustomFFmpeg& t, const std::string& n, const std::string& v) { t.SetCrop(n, v); }},
    {"qscale", [](TCustomFFmpeg& t, const std::string&, const std::string& v) {
         double q = StrToFloat(v);
         // Zero has to be refused because the video stream setup reads a VideoQScale of 0 as no
         // quality given. The upper bound of 255 itself is accepted.
         if (q <= 0 || q > 255) throw FFmpegException("qscale must be > 0.0 and <= 255");
         t.VideoQScale = q;
     }},
    {"vcodec", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetVideoCodec(v); }},
    {"acodec", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetAudioCodec(v); }},
    {"scodec", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetSubtitleCodec(v); }},
    {"vtag", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetVideoTag(v); }},
    {"atag", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetAudioTag(v); }},
    {"stag", [](TCustomFFmpeg& t, const std::string&, const std::string& v) { t.SetSubtitleTag(v); }},
    {"pass", [](TCustomFFmpeg& t, const std::string&, const std::string& v) {
         int p = StrToInt(v);
         // The stream setup turns 1 and 2 into the encoder's first-pass and second-pass flags;
         // another number would set neither of them.
         if (p != 1 && p != 2) throw FFmpegException("pass number can be only 1 or 2");
         t.Pass = p;
     }},
    {"vstats", [](TCustomFFmpeg& t, const std::string&, const std::string&) {
         std::time_t now = std::time(nullptr);
         std::tm tm{};
         // Fills the caller's own structure, where localtime would share one static buffer between
         // threads.
         localtime_r(&now, &tm);
         // Six digits and the terminator take 7 bytes. At 14:05:09 the file name becomes
         // "vstats_140509.log".
         char stamp[16];
         std::strftime(stamp, sizeof stamp, "%H%M%S", &tm);
         // Placed beside the first output when the run starts (the program's
         // folder is not for writing).
         t.VstatsFileName = std::string("vstats_") + stamp + ".log";
         t.VstatsBesideOutput = true;
     }},
    {"vhook", nullptr},
    {"intra_matrix", nullptr}, {"inter_matrix", nullptr},
    {"newvideo", [](TCustomFFmpeg& t, const std::string&, const std::string&) { t.NewVideoStream(); }},
    {"newaudio", [](TCustomFFmpeg& t, const std::string&, const std::string&) { t.NewAudioStream(); }},
    {"newsubtitle", [](TCustomFFmpeg& t, const std::string&, const std::string&) { t.NewSubtitleStream(); }},
    {"streamid", [](TCustomFFmpeg& t, const std::string& n, const std::string& v) {
         size_t colon = v.find(':');
         // Both sides of the colon need text, so ":5" and "3:" get the syntax message and not a
         // number conversion error.
         if (colon == std::string::npos || colon == 0 || colon + 1 >= v.size())
             throw FFmpegException(Format(
                 "Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                 v.c_str(), n.c_str()));
         int index = StrToInt(v.substr(0, colon));
         int id = StrToInt(v.substr(colon + 1));
         // The table has one entry per output stream number 0..19.
         if (index < 0 || index >= kMaxStreams)
             throw FFmpegException(Format("stream index over MAX_STREAMS(%d)", kMaxStreams));
         // AddStream reads the entry at the new stream's position in its file, and AddOutputFile
         // zeroes the table once an output is complete. The option must therefore come before the
         // output it is meant for. "0:256" gives the first stream the id 256.
         t.StreamIdTable[index] = id;
     }},
    {"absf", nullptr}, {"vbsf", nullptr}, {"sbsf", nullptr},
    {"apre", nullptr}, {"vpre", nullptr}, {"spre", nullptr}, {"fpre", nullptr},
};

// clang-format on

#undef ZV_BOOL
#undef ZV_INT
#undef ZV_FLOAT
#undef ZV_TEXT

}  // namespace

// A linear scan in which the first equal name ends the search: its handler runs, or, for a null
// handler, one of the branches below. A name not in the table goes to SetGenericOption. Exceptions
// from handlers and setters pass through to the caller.
void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
    for (const Entry& e : kOptions) {
        // Whole names are compared, case included, so "b" does not catch "bsfs".
        if (name != e.name) continue;
        if (e.fn) {
            e.fn(*this, name, value);
            return;
        }
        // Entries that need the task's private helpers.
        if (name == "b" || name == "vb" || name == "ab") {
            SetBitRate(name, value);
        } else if (name == "sample_fmt") {
            // "list" logs the formats and leaves the setting alone. An unknown name is stored as
            // AV_SAMPLE_FMT_NONE without an error; the audio stream setup then takes the first
            // format the encoder lists, if it lists formats.
            if (value == "list")
                LogSampleFormats();
            else
                AudioSampleFmt = ff::av_get_sample_fmt(value.c_str());
        } else if (name == "vhook") {
            AddFrameHook(value);
        } else if (name == "intra_matrix") {
            ParseMatrix(IntraMatrix, value);
        } else if (name == "inter_matrix") {
            ParseMatrix(InterMatrix, value);
        } else if (name == "absf") {
            AddBitstreamFilter(AudioBitstreamFilters, value);
        } else if (name == "vbsf") {
            AddBitstreamFilter(VideoBitstreamFilters, value);
        } else if (name == "sbsf") {
            AddBitstreamFilter(SubtitleBitstreamFilters, value);
        } else {
            // The names left at this point are the presets: "apre", "vpre", "spre" and "fpre". A
            // new table row with a null handler needs its own branch above, or it would be applied
            // as a preset.
            ApplyPreset(name, value);
        }
        return;
    }
    // Reached when no row matched. The result is not used here, whereas SetBitRate depends on it.
    SetGenericOption(name, value);
}

// Applies a batch of options in the order SplitOptionText yields them. If one throws, those before
// it stay applied and the rest are not reached. Names in kSkipped are dropped without a message.
void TCustomFFmpeg::ParseOptionText(const std::string& text, bool allowCodecAndSize) {
    static const char* const kSkipped[] = {"newvideo", "newaudio", "newsubtitle", "apre",
                                           "vpre",     "spre",     "vfilters",    "vf"};
    for (const auto& [name, value] : SplitOptionText(text)) {
        bool skip = false;
        for (const char* n : kSkipped) skip = skip || name == n;
        if (skip) continue;
        // With the flag off, the codec names and the frame size keep their current settings, while
        // the other options of the text still apply.
        if (!allowCodecAndSize &&
            (name == "acodec" || name == "vcodec" || name == "scodec" || name == "s"))
            continue;
        SetOption(name, value);
    }
}

// ---------------------------------------------------------------------------
// Setters that the encoder component also calls directly.

void TCustomFFmpeg::SetFormat(const std::string& value) {
    // An empty value means no change, here and in several setters below, so a caller can pass on
    // an unset text without testing it.
    if (value.empty()) return;
    std::string name = value;
    // The old name is mapped to the image writer, and PgmyuvMode keeps the fact that it was used,
    // since PendingFormat no longer shows it.
    if (name == "pgmyuv") {
        name = "image2";
        PgmyuvMode = true;
        EngineLog(this, llInfo, "pgmyuv format is deprecated, use image2");
    }
    // Held as text and not checked here. AddOutputFile looks the name up, reports an unknown one,
    // and clears it on success, so it serves one output.
    PendingFormat = name;
}

void TCustomFFmpeg::SetFrameRate(const std::string& value) {
    if (value.empty()) return;
    AVRational r{0, 0};
    // Takes a number, a fraction such as "30000/1001" or a name such as "ntsc". The result goes to
    // a local first, so a bad text leaves the previous rate in place.
    if (ff::av_parse_video_rate(&r, value.c_str()) < 0)
        throw FFmpegException("Incorrect frame rate");
    FrameRate = r;
    // Tells the video stream setup that the rate was asked for; otherwise it marks the stream to
    // be timed from its source.
    FrameRateGiven = true;
}

void TCustomFFmpeg::SetFrameSize(const std::string& value) {
    if (value.empty()) return;
    int w = 0, h = 0;
    // Takes "1280x720" or a name such as "hd720". Width and height change together or, on an
    // error, not at all.
    if (ff::av_parse_video_size(&w, &h, value.c_str()) < 0)
        throw FFmpegException("Incorrect frame size");
    VideoWidth = w;
    VideoHeight = h;
}

void TCustomFFmpeg::SetFrameAspectRatio(const std::string& value) {
    // Turns a failed conversion into 0, so that malformed text ends in the one error message below
    // and not in a ConvertException.
    auto intOrZero = [](const std::string& s) {
        try {
            return StrToInt(s);
        } catch (const ConvertException&) {
            return 0;
        }
    };
    double ar = 0;
    size_t colon = value.find(':');
    if (colon != std::string::npos) {
        int x = intOrZero(value.substr(0, colon));
        int y = intOrZero(value.substr(colon + 1));
        // The cast avoids integer division: "16:9" gives about 1.778, not 1. A zero or negative
        // second number yields 0, which is refused below.
        ar = y > 0 ? static_cast<double>(x) / y : 0;
    } else {
        try {
            ar = StrToFloat(value);
        } catch (const ConvertException&) {
            ar = 0;
        }
    }
    // Zero is the common mark of failure for both forms, assigned exactly, so the direct
    // comparison works.
    if (ar == 0) throw FFmpegException("Incorrect aspect ratio specification.");
    FrameAspectRatio = ar;
}

void TCustomFFmpeg::SetPixelFormat(const std::string& value) {
    if (value == "list") {
        LogPixelFormats();
        return;
    }
    AVPixelFormat f = ff::av_get_pix_fmt(value.c_str());
    // An unknown name is an error here, while "sample_fmt" lets one through.
    if (f == AV_PIX_FMT_NONE)
        throw FFmpegException(Format("Unknown pixel format requested: %s", value.c_str()));
    // Lasts for one video stream: NewVideoStreamIn sets it back to AV_PIX_FMT_NONE when it is
    // done.
    FramePixFmt = f;
}

// Takes a band off one side and shrinks the stored frame size with it. The size must be set before
// cropping, and bands on the same axis add up: from a height of 576, 16 at the top leaves 560, and
// 16 at the bottom is then checked against 560 and leaves 544.
void TCustomFFmpeg::SetCrop(const std::string& which, const std::string& value) {
    int band = StrToInt(value);
    // Zero or less means no crop, and returns before the deprecation warning.
    if (band <= 0) return;
    bool vertical = which == "croptop" || which == "cropbottom";
    if (vertical) {
        // A band equal to the height is refused too, since no picture would remain. While the
        // height is 0, every positive band fails this test.
        if (band >= VideoHeight)
            throw FFmpegException(
                "Vertical crop dimensions are outside the range of the original image.\n"
                "Remember to crop first and scale second.");
    } else if (band >= VideoWidth) {
        throw FFmpegException(
            "Horizontal crop dimensions are outside the range of the original image.\n"
            "Remember to crop first and scale second.");
    }
    // One text for all four sides.
    EngineLog(this, llWarning, "CropXXX is deprecated in favor of the crop avfilter");
    // The last branch takes whatever is not one of the three names tested, so callers have to pass
    // one of the four option names.
    if (which == "croptop")
        CropTop = band;
    else if (which == "cropbottom")
        CropBottom = band;
    else if (which == "cropleft")
        CropLeft = band;
    else
        CropRight = band;
    // Done after the checks, so a refused band leaves the size untouched.
    if (vertical)
        VideoHeight -= band;
    else
        VideoWidth -= band;
}

namespace {

// Shared by the three stream kinds through references to their fields. "copy" is a keyword, not an
// encoder: it sets the flag and leaves the name empty. An empty value changes neither.
void SetCodec(const std::string& value, std::string& name, bool& copy) {
    if (value.empty()) return;
    name.clear();
    if (value == "copy")
        copy = true;
    else
        name = value;
}

// Packs four characters with the first in the lowest byte, as FFmpeg's MKTAG does: "avc1" becomes
// 0x31637661.
uint32_t ParseTag(const std::string& value, const char* kind) {
    // Stands for an assertion of the original tool; a bad tag is a caller's mistake.
    if (value.size() != 4) throw FFmpegException(Format("%s tag parameter must be 4 chars", kind));
    // Read as unsigned, or a byte of 0x80 and above would be sign-extended and spill over the
    // other three.
    const auto* b = reinterpret_cast<const unsigned char*>(value.data());
    // The top byte is widened before its shift, because shifting a value of 0x80 or more by 24
    // does not fit a signed int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

// The fields are set first because PreferEncoder is given the stored name, not the argument; after
// "copy" that name is empty.
void TCustomFFmpeg::SetVideoCodec(const std::string& v) {
    SetCodec(v, VideoCodecName, VideoCopy);
    // options_ can be null, the state AddOutputFile reports as a task that is not reset. The
    // choice is still stored then.
    if (options_) options_->PreferEncoder(VideoCodecName);
}
void TCustomFFmpeg::SetAudioCodec(const std::string& v) {
    SetCodec(v, AudioCodecName, AudioCopy);
    if (options_) options_->PreferEncoder(AudioCodecName);
}
// NewSubtitleStreamIn clears the name and the copy flag once it has dealt with a stream, so the
// choice has to be made again for the next one.
void TCustomFFmpeg::SetSubtitleCodec(const std::string& v) {
    SetCodec(v, SubtitleCodecName, SubtitleCopy);
    if (options_) options_->PreferEncoder(SubtitleCodecName);
}

void TCustomFFmpeg::SetVideoTag(const std::string& v) {
    // A tag of 0 counts as none in the stream setup. Unlike the codec name, the tag is not cleared
    // after a stream and carries over to later ones.
    if (!v.empty()) VideoTag = ParseTag(v, "video");
}
void TCustomFFmpeg::SetAudioTag(const std::string& v) {
    if (!v.empty()) AudioTag = ParseTag(v, "audio");
}
void TCustomFFmpeg::SetSubtitleTag(const std::string& v) {
    if (!v.empty()) SubtitleTag = ParseTag(v, "subtitle");
}

// AddOutputFile works out HasFilters from this text, so filters have to be set before the output
// is added.
void TCustomFFmpeg::SetVideoFilters(const std::string& v) {
    if (!v.empty()) VideoFilters = v;
}

void TCustomFFmpeg::SetBitRate(const std::string& name, const std::string& value) {
    // The generic option stores the number. If it reports failure there is nothing to check.
    if (!SetGenericOption(name, value)) return;
    // "ab" is the audio rate; "b" and "vb" both go to video.
    AVCodecContext* ctx =
        options_->CodecContext(name[0] == 'a' ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO);
    // Reads back the value just stored, so suffixes are already resolved: "64" gives 64 and draws
    // the warning, "64k" gives 64000 and does not. The low rate is kept in either case.
    if (ctx && ctx->bit_rate < 1000)
        EngineLog(this, llWarning,
                  "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, "
                  "not kbits/s");
}

void TCustomFFmpeg::ParseMatrix(std::optional<std::array<uint16_t, 64>>& matrix,
                                const std::string& value) {
    // The optional stays empty until a matrix is given, and the stream setup leaves the encoder's
    // own table in place while it is empty.
    if (!matrix) matrix.emplace();
    matrix->fill(0);
    const char* p = value.c_str();
    // Reads 64 coefficients in order, with atoi stopping at each comma. Text after a 64th comma is
    // not read.
    for (int i = 0; i < 64; ++i) {
        (*matrix)[i] = static_cast<uint16_t>(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        if (!comma) {
            // A missing comma is allowed after the last coefficient alone. "8,16" stores two
            // values, then fails at coeff 1, counted from 0.
            if (i < 63)
                throw FFmpegException(
                    Format("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i));
            break;
        }
        p = comma + 1;
    }
}

void TCustomFFmpeg::AddBitstreamFilter(TBsfChain& chain, const std::string& value) {
    // No filter name means nothing to add, so this is not an error.
    if (value.empty() || value[0] == '=') return;
    // Without '=' find gives npos and substr takes the whole text. With "name=rest" the part
    // before the sign is looked up.
    std::string name = value.substr(0, value.find('='));
    const AVBitStreamFilter* f = ff::av_bsf_get_by_name(name.c_str());
    if (!f) throw FFmpegException(Format("Unknown bitstream filter %s", Trim(value).c_str()));
    // Repeating the option appends, so filters keep the order given. AddStream moves the chain
    // into the next stream of that kind and leaves it empty. The pointer refers to the library's
    // own constant description, so there is nothing to free.
    chain.push_back(f);
}

void TCustomFFmpeg::LogPixelFormats() {
    EngineLog(this, llInfo, "Pixel formats: NAME NB_COMPONENTS BITS_PER_PIXEL");
    // Passing null starts the library's list, and a null result ends it.
    for (const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_next(nullptr); d;
         d = ff::av_pix_fmt_desc_next(d)) {
        std::string line =
            Format("%-16s %d %3d", d->name, d->nb_components, ff::av_get_bits_per_pixel(d));
        EngineLog(this, llInfo, Trim(line));
    }
}

void TCustomFFmpeg::LogSampleFormats() {
    EngineLog(this, llInfo, "name   depth");
    // The formats are numbered without gaps from 0 to AV_SAMPLE_FMT_NB - 1, which makes the cast
    // valid.
    for (int i = 0; i < AV_SAMPLE_FMT_NB; ++i) {
        auto f = static_cast<AVSampleFormat>(i);
        const char* n = ff::av_get_sample_fmt_name(f);
        if (!n) continue;
        // The depth is shown in bits: s16 takes 2 bytes and is listed as 16.
        EngineLog(this, llInfo, Trim(Format("%-6s %5d", n, ff::av_get_bytes_per_sample(f) * 8)));
    }
}

}  // namespace zv
