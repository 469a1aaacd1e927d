/*
 * Turns the arguments of convert and join into checked settings and puts them on media items.
 * TConvertArgs carries the state through stages that run in order. ParseConvertArgs sorts the
 * arguments into files and option texts, then checks which options go together. CheckConvertValues
 * turns the texts into numbers, times and effects, and needs the media libraries loaded because
 * clip times are parsed by them. CheckProfileEntries and ApplyItemSettings then work against a
 * real profile and item. The parsing and checking stages end the process through ConvertUsage on a
 * bad value, while ApplyItemSettings returns false with a reason.
 */
#include "cli/convert_args.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "item/media_item.h"
#include "profiles/entities.h"
#include "runtime/ffapi.h"

namespace zv::cli {

// The stream is a parameter because ConvertUsage sends the same text to stderr after its message.
// Defaults and limits quoted in it, such as 5,5 for --wm-pos, are plain text and have to be kept
// in step with the parsing code by hand.
void PrintConvertHelp(FILE* out) {
    // The text itself is the format string and no arguments follow it, so a percent sign added to
    // it must be written twice.
    std::fprintf(
        out,
        "Usage: zentrava-cli convert --profile NAME [OPTIONS] FILE...\n"
        "       zentrava-cli join --profile NAME [OPTIONS] SOURCE CHUNK...\n"
        "Converts each FILE with a profile of the catalog, a few at a time in the\n"
        "order given (the others wait their turn).\n"
        "join writes SOURCE's output from the chunks that convert --chunk K/N made\n"
        "with the same profile and options (all N of them, in any order), without\n"
        "coding the pictures again; the sound is encoded once, whole.\n\n"
        "  --profile NAME        profile by id (zv.common.mp4_h264), name (MP4) or full name;\n"
        "                        given more than once, each file gets an output per profile,\n"
        "                        all written in one pass over the file\n"
        "  --join                the files, in the order given, into one output named after\n"
        "                        the first (pictures and sound brought to the output's)\n"
        "  --video ENTRY         the profile's video entry to use instead of its default\n"
        "  --audio ENTRY         the profile's audio entry to use instead of its default\n"
        "  --size WxH            output picture size (\"source\" keeps the source size)\n"
        "  --vbitrate RATE       video bitrate: 1500K, 2M or bits per second\n"
        "  --abitrate RATE       audio bitrate: 128K or bits per second\n"
        "  --rate R              frame rate (25, 30000/1001, ntsc, ...)\n"
        "  --channels N          audio channels\n"
        "  --samplerate HZ       audio sample rate\n"
        "  --volume PCT          audio volume in percent (100 = unchanged)\n"
        "  --clip START-END      convert only this range (seconds or hh:mm:ss[.mmm])\n"
        "  --crop L,T,R,B        cut these percentages off the left, top, right, bottom\n"
        "  --watermark TEXT      draw TEXT on every frame\n"
        "  --wm-pos LEFT,TOP     the text's top-left corner in percent (default 5,5)\n"
        "  --ext EXT             output extension instead of the profile's\n"
        "  --subtitles FILE      burn the subtitle file (SRT, ASS/SSA, WebVTT; UTF-8, UTF-16,\n"
        "                        GBK/GB18030 or Big5) into every output's picture\n"
        "  --subtitles-keep      keep the --subtitles file as a track instead (MKV, MP4)\n"
        "  --subtitle-size PX    height of burnt text in pixels of the output picture\n"
        "  --subtitle-track N|all|none  keep the source's subtitle track N (from 1), all\n"
        "                        of them or none (default: its main one, where it fits)\n"
        "  --burn-track N        burn the source's text subtitle track N into the picture\n"
        "  --audio-track N|all   the source's audio track N (from 1, in its order of\n"
        "                        audio streams; default the main one), or all of them\n"
        "  --threads N           threads per codec (default 0: as many as the libraries choose;\n"
        "                        the files converting at once share the processors)\n"
        "  --jobs N|auto         files converted at the same time (default auto: as many as\n"
        "                        the processors and the free memory serve)\n"
        "  --opt NAME=VALUE      an engine option for the output (repeatable)\n"
        "  --input-opt NAME=VALUE  an engine option for the input (repeatable)\n"
        "  --chunk K/N           convert only chunk K of N of the one FILE's video (no\n"
        "                        sound), cut at equal shares the same way on any machine,\n"
        "                        as SOURCE-NAME.chunk-K-of-N.EXT in the output folder\n"
        "  --chunks N|auto|1     encode each long file as N chunks at once, joined into\n"
        "                        its one output (default auto: one chunk per 3 processors\n"
        "                        the other files leave, 10 s of video each at least;\n"
        "                        1: one piece)\n"
        "  --progress bar|json   progress bars (default), or one JSON object per line on\n"
        "                        standard output for each report of a file: file, output,\n"
        "                        state (waiting, converting, done, failed, stopped),\n"
        "                        percent, fps, eta (seconds), error, final; with several\n"
        "                        profiles also outputs, every output of the file\n"
        "  -o, --output-dir DIR  output folder (default: Documents/Video Converter)\n"
        "  -h, --help            show this help\n\n"
        "Ctrl-C stops every conversion; the files written so far are finalised.\n"
        "A second Ctrl-C quits at once.\n"
        "Exit status: 0 when every file was converted, 1 when any failed,\n"
        "2 for a usage error, 130 when stopped by Ctrl-C.\n");
}

// Callers rely on this not returning: they go on to dereference or store the value they have just
// checked without an else branch. std::exit does not unwind the stack, so destructors of the
// callers' local objects do not run.
[[noreturn]] void ConvertUsage(const std::string& msg) {
    std::fprintf(stderr, "zentrava-cli convert: %s\n\n", msg.c_str());
    PrintConvertHelp(stderr);
    std::exit(2);
}

namespace {

// Reads a whole decimal number from lowest up to 1000000000, or exits naming the option. The
// result is never empty; it is an optional only so that it can be assigned straight to the
// optional settings, and callers with a plain int dereference it at once.
std::optional<int> PositiveNumber(const std::string& name, const std::string& s, int lowest) {
    char* end = nullptr;
    long v = s.empty() ? 0 : std::strtol(s.c_str(), &end, 10);
    // The empty test comes first because end is still null in that case. With "12x" strtol stops
    // at the x, so *end is not the terminator and the text is refused. A number too large for long
    // comes back as LONG_MAX or LONG_MIN, which the range tests catch too.
    if (s.empty() || *end != '\0' || v < lowest || v > 1000000000)
        ConvertUsage("bad " + name + " '" + s + "'");
    // The cast cannot lose digits, since the upper limit checked above fits a 32-bit int.
    return static_cast<int>(v);
}

// Seconds ("12.5") or a clock time ("00:01:02.5") to µs.
bool ParseTime(const std::string& s, int64_t& us) {
    // The last argument, 1, makes av_parse_time read a duration instead of a calendar date: "12.5"
    // gives 12500000 and "00:01:02.5" gives 62500000. A negative duration parses but is refused
    // here, and us may have been written even when the result is false.
    return !s.empty() && ff::av_parse_time(&us, s.c_str(), 1) >= 0 && us >= 0;
}

// Splits s at its commas into numbers from 0 to 100 and succeeds only when there are exactly count
// of them. "10%,0,10%,0" with count 4 gives 10, 0, 10, 0. After a failure out may hold the values
// read before the bad one.
bool ParsePercents(const std::string& s, size_t count, std::vector<long double>& out) {
    out.clear();
    std::string rest = s;
    while (true) {
        size_t comma = rest.find(',');
        std::string part = rest.substr(0, comma);
        // Takes off one percent sign at most, so "10%%" still fails the end-of-text test below.
        if (!part.empty() && part.back() == '%') part.pop_back();
        char* end = nullptr;
        long double v = std::strtold(part.c_str(), &end);
        // The empty test is needed because strtold reads an empty text as 0 with end at the
        // terminator; without it "5,,5" or a trailing comma would count as a zero.
        if (part.empty() || *end != '\0' || v < 0 || v > 100) return false;
        out.push_back(v);
        if (comma == std::string::npos) break;
        rest = rest.substr(comma + 1);
    }
    // The count is compared only after the loop, so too many values fail just as too few do.
    return out.size() == count;
}

// --subtitles and the track options into the item settings they stand for.
void CheckTrackValues(TConvertArgs& a) {
    if (a.SubtitlesKeep && a.SubtitleFile.empty())
        ConvertUsage("--subtitles-keep keeps the file of --subtitles: give one");
    TSubtitleSetting& sub = a.Subtitles;
    sub.File = a.SubtitleFile;
    sub.BurnFile = !a.SubtitlesKeep;
    if (!a.SubtitleSizeText.empty())
        sub.FontSize = *PositiveNumber("--subtitle-size", a.SubtitleSizeText, 1);
    // Both options write sub.Source and sub.Track, so only one of them can take effect on an
    // output.
    if (!a.SubtitleTrackText.empty() && !a.BurnTrackText.empty())
        ConvertUsage("--subtitle-track and --burn-track cannot be used together");
    // The words are tested before the number, so "all" and "none" never reach PositiveNumber. With
    // neither track option given, Source and Track keep their defaults.
    if (a.SubtitleTrackText == "all") {
        sub.Source = TSubtitleTracks::kKeepAll;
    } else if (a.SubtitleTrackText == "none") {
        sub.Source = TSubtitleTracks::kNone;
    } else if (!a.SubtitleTrackText.empty()) {
        sub.Source = TSubtitleTracks::kKeepOne;
        sub.Track = *PositiveNumber("--subtitle-track", a.SubtitleTrackText, 1);
    } else if (!a.BurnTrackText.empty()) {
        sub.Source = TSubtitleTracks::kBurnOne;
        sub.Track = *PositiveNumber("--burn-track", a.BurnTrackText, 1);
    }
    if (a.AudioTrackText == "all")
        a.AudioTrack.KeepAll = true;
    else if (!a.AudioTrackText.empty())
        a.AudioTrack.Track = *PositiveNumber("--audio-track", a.AudioTrackText, 1);
}

// The checks of values that need no file and no catalog.
}  // namespace

// Reads the texts in a.Typed and writes the checked settings beside them. An empty text means the
// option was not given and leaves its setting unset, which ApplyItemSettings later takes as "do
// not touch". The first bad value ends the process, so a caller that gets control back has a
// complete set.
void CheckConvertValues(TConvertArgs& a) {
    const TTypedValues& raw = a.Typed;
    std::string error;
    if (!raw.VideoBitrate.empty() && !BitrateText(raw.VideoBitrate, a.VideoBitrate, error))
        ConvertUsage("bad --vbitrate: " + error);
    if (!raw.AudioBitrate.empty() && !BitrateText(raw.AudioBitrate, a.AudioBitrate, error))
        ConvertUsage("bad --abitrate: " + error);
    if (!raw.Channels.empty()) a.Channels = PositiveNumber("--channels", raw.Channels, 1);
    if (!raw.SampleRate.empty()) a.SampleRate = PositiveNumber("--samplerate", raw.SampleRate, 1);
    if (!raw.Volume.empty()) a.Volume = PositiveNumber("--volume", raw.Volume, 0);
    // The lowest value is 0 here because 0 is a real choice, leaving the thread count to the
    // libraries. It is stored as a set optional, distinct from an option not given.
    if (!raw.Threads.empty()) a.Threads = PositiveNumber("--threads", raw.Threads, 0);
    // "auto" leaves Jobs at its default 0, which already means auto. A typed 0 is refused, so
    // there is one spelling for it.
    if (!raw.Jobs.empty() && raw.Jobs != "auto") a.Jobs = *PositiveNumber("--jobs", raw.Jobs, 1);
    if (!raw.Clip.empty()) {
        int64_t start = 0, end = 0;
        size_t dash = raw.Clip.find('-');
        // The text is cut at its first dash: "10-20" becomes start 10000000 and end 20000000. An
        // empty half fails in ParseTime, and an end equal to the start is refused, so a stored
        // range has a length above zero.
        if (dash == std::string::npos || !ParseTime(raw.Clip.substr(0, dash), start) ||
            !ParseTime(raw.Clip.substr(dash + 1), end) || end <= start)
            ConvertUsage("bad --clip '" + raw.Clip + "' (want START-END, END after START)");
        a.Clip = std::make_pair(start, end);
    }
    std::vector<long double> crop, wmPos;
    if (!raw.Crop.empty()) {
        if (!ParsePercents(raw.Crop, 4, crop))
            ConvertUsage("bad --crop '" + raw.Crop + "' (want four percentages L,T,R,B)");
        a.Crop = crop;
    }
    // Checked even without --watermark, so a bad position is reported in any case. The typed text
    // starts as "5,5", and passing this test guarantees the two elements that are indexed below.
    if (!ParsePercents(raw.WatermarkPos, 2, wmPos))
        ConvertUsage("bad --wm-pos '" + raw.WatermarkPos + "'");
    if (raw.HasWatermark) {
        // HasWatermark tells an option given with an empty text from one not given at all; only
        // the first is an error.
        if (raw.Watermark.empty()) ConvertUsage("--watermark needs a text");
        TWarterMarkEft wm;
        wm.Enabled = true;
        wm.Text = raw.Watermark;
        wm.LeftPercent = wmPos[0];
        wm.TopPercent = wmPos[1];
        a.Watermark = wm;
    }
    if (a.HasOutputDir && a.OutputDir.empty())
        ConvertUsage("-o needs a folder (leave it out for the default folder)");
    if (!raw.Chunks.empty() && raw.Chunks != "auto")
        a.Chunks = *PositiveNumber("--chunks", raw.Chunks, 1);
    // Without a number Chunks is still 0 and passes, so this limit only concerns a typed count.
    if (a.Chunks > 64) ConvertUsage("bad --chunks '" + raw.Chunks + "' (at most 64)");
    if (!raw.Chunk.empty()) {
        const size_t slash = raw.Chunk.find('/');
        char* end = nullptr;
        long k = 0, n = 0;
        // Takes "3/8" apart into k = 3 and n = 8. Each later step runs only while ok holds, so end
        // is read only after a strtol has set it, and inside the block where ks and ns, the texts
        // it points into, still exist.
        bool ok = slash != std::string::npos && slash > 0;
        if (ok) {
            const std::string ks = raw.Chunk.substr(0, slash), ns = raw.Chunk.substr(slash + 1);
            k = std::strtol(ks.c_str(), &end, 10);
            ok = *end == '\0' && !ns.empty();
            if (ok) n = std::strtol(ns.c_str(), &end, 10);
            ok = ok && *end == '\0' && n >= 1 && n <= 1000 && k >= 1 && k <= n;
        }
        if (!ok) ConvertUsage("bad --chunk '" + raw.Chunk + "' (want K/N, 1 <= K <= N <= 1000)");
        if (a.Files.size() != 1) ConvertUsage("--chunk converts exactly one file");
        // Tests the parsed range, so this has to come after the --clip block above. The next test
        // looks at the typed text instead, because "auto" leaves a.Chunks at 0 and would not show
        // there.
        if (a.Clip) ConvertUsage("--chunk and --clip cannot be used together");
        if (!raw.Chunks.empty()) ConvertUsage("--chunk and --chunks cannot be used together");
        a.ChunkIndex = static_cast<int>(k);
        a.ChunkCount = static_cast<int>(n);
    }
    CheckTrackValues(a);
}

namespace {

// Ties an option's name to the string that receives its value. The pointers lead into the caller's
// TConvertArgs, so a table must not outlive it.
struct TOpt {
    const char* name;
    std::string* value;
};

// The option that name is in table, or null.
template <size_t N>
const TOpt* FindOpt(const TOpt (&table)[N], const std::string& name) {
    // Names are compared whole, so abbreviations such as --prof are not found. The returned
    // pointer leads into table and is valid only as long as that array is.
    const auto* t = std::find_if(std::begin(table), std::end(table),
                                 [&](const TOpt& o) { return name == o.name; });
    return t != std::end(table) ? t : nullptr;
}

// One option of the command line as typed: its name, and its value, inline
// ("--size=640x360") or the next argument, taken when asked for.
struct TArgCursor {
    const std::vector<std::string>& args;
    // A reference to the loop index of ParseConvertArgs: when Next takes the following argument it
    // moves the loop along too, so the value is not read again as a file or an option.
    size_t& i;
    std::string name;
    std::string value;
    bool inlineValue = false;

    // Call it once per option, since without an inline value a second call would swallow another
    // argument. The next argument is taken whatever it looks like, so "-o -x" gives the folder
    // "-x". An inline value may be empty, as in "--size=".
    std::string Next() {
        if (inlineValue) return value;
        if (i + 1 >= args.size()) ConvertUsage(name + " needs a value");
        return args[++i];
    }
};

// The options that do more than keep one value: flags, the track options
// (never empty), lists. False when name is none of them.
bool TakeSpecialOption(TArgCursor& c, TConvertArgs& a) {
    const std::string& name = c.name;
    if (name == "--subtitles-keep") {
        a.SubtitlesKeep = true;
        return true;
    }
    const TOpt tracks[] = {
        {"--subtitles", &a.SubtitleFile},         {"--subtitle-track", &a.SubtitleTrackText},
        {"--burn-track", &a.BurnTrackText},       {"--audio-track", &a.AudioTrackText},
        {"--subtitle-size", &a.SubtitleSizeText},
    };
    if (const TOpt* t = FindOpt(tracks, name)) {
        *t->value = c.Next();
        // An empty text stands for "not given" in CheckTrackValues, so it is refused here before
        // it could pass unnoticed.
        if (t->value->empty()) ConvertUsage(name + " needs a value");
        return true;
    }
    // Several profiles, one pass; several files, one output.
    if (name == "--profile") {
        a.Profiles.push_back(c.Next());
        // Profile stays the first one given, while Profiles keeps them all in order. Plain options
        // behave differently: a repeated one overwrites its earlier value.
        if (a.Profiles.size() == 1) a.Profile = a.Profiles.front();
        return true;
    }
    if (name == "--join") {
        if (c.inlineValue) ConvertUsage("--join takes no value");
        a.Join = true;
        return true;
    }
    if (name == "--opt" || name == "--input-opt") {
        std::string o = c.Next();
        // Only the presence of an equals sign is checked; the pair is kept as one string, in the
        // order typed.
        if (o.find('=') == std::string::npos)
            ConvertUsage(name + " wants NAME=VALUE, got '" + o + "'");
        (name == "--opt" ? a.Opts : a.InputOpts).push_back(o);
        return true;
    }
    return false;
}

// What the options ask together that each alone does not show.
void CheckArgCombinations(const TConvertArgs& a) {
    // Runs before CheckConvertValues, so a.Clip and a.Crop are not filled yet and the tests have
    // to look at the typed texts.
    const TTypedValues& raw = a.Typed;
    if (a.Progress != "bar" && a.Progress != "json")
        ConvertUsage("bad --progress '" + a.Progress + "' (want bar or json)");
    if (a.Profile.empty()) ConvertUsage("--profile is required");
    if (a.Files.empty()) ConvertUsage("no input files");
    if (a.Join) {
        if (a.Files.size() < 2) ConvertUsage("--join wants two files or more");
        if (a.Profiles.size() > 1) ConvertUsage("--join writes one output: give one --profile");
        if (!raw.Chunk.empty()) ConvertUsage("--join and --chunk cannot be used together");
        if (!raw.Clip.empty() || !raw.Crop.empty())
            ConvertUsage("--join converts the files whole: no --clip or --crop");
    }
    if (a.Profiles.size() > 1 && !raw.Chunk.empty()) ConvertUsage("--chunk takes one --profile");
}

}  // namespace

// Walks the arguments once, keeping values as text, then checks the combinations. Options and
// files may be mixed freely. On false the caller should print the help and not use a, which is
// filled only up to that point and has not been checked.
bool ParseConvertArgs(const std::vector<std::string>& args, TConvertArgs& a) {
    TTypedValues& raw = a.Typed;
    // Options that merely keep one text. Adding one takes a row here and, if it needs checking, a
    // step in CheckConvertValues. The short and long output folder options share one field, so the
    // later of them wins.
    const TOpt valued[] = {
        {"--video", &a.Video},
        {"--audio", &a.Audio},
        {"--size", &a.Size},
        {"--vbitrate", &raw.VideoBitrate},
        {"--abitrate", &raw.AudioBitrate},
        {"--rate", &a.FrameRate},
        {"--channels", &raw.Channels},
        {"--samplerate", &raw.SampleRate},
        {"--volume", &raw.Volume},
        {"--clip", &raw.Clip},
        {"--crop", &raw.Crop},
        {"--watermark", &raw.Watermark},
        {"--wm-pos", &raw.WatermarkPos},
        {"--ext", &a.Ext},
        {"--threads", &raw.Threads},
        {"--jobs", &raw.Jobs},
        {"--progress", &a.Progress},
        {"--chunk", &raw.Chunk},
        {"--chunks", &raw.Chunks},
        {"-o", &a.OutputDir},
        {"--output-dir", &a.OutputDir},
    };
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        // A lone "-" and an empty argument count as files, as does anything after "--", which lets
        // a file name start with a dash.
        if (optionsDone || s.empty() || s[0] != '-' || s == "-") {
            a.Files.push_back(s);
            continue;
        }
        if (s == "--") {
            optionsDone = true;
            continue;
        }
        // Returns at once, so a missing --profile or file is no error when help is asked for. A
        // bad option standing before it has already ended the process.
        if (s == "-h" || s == "--help") return false;
        TArgCursor c{args, i, s, {}};
        // Cuts at the first equals sign, so "--opt=a=b" gives the name --opt and the value "a=b".
        // Only names with two dashes are split: "-o=dir" stays whole and is reported as unknown.
        if (size_t eq = s.find('='); eq != std::string::npos && s.rfind("--", 0) == 0) {
            c.name = s.substr(0, eq);
            c.value = s.substr(eq + 1);
            c.inlineValue = true;
        }
        if (TakeSpecialOption(c, a)) continue;
        const TOpt* o = FindOpt(valued, c.name);
        if (!o) ConvertUsage("unknown option '" + s + "'");
        *o->value = c.Next();
        // The flags record that the option was given at all, so that CheckConvertValues can refuse
        // an empty text or folder instead of taking it for the default.
        if (c.name == "--watermark") raw.HasWatermark = true;
        if (c.name == "-o" || c.name == "--output-dir") a.HasOutputDir = true;
    }
    CheckArgCombinations(a);
    return true;
}

void CheckProfileEntries(const TConvertArgs& args, const TProfile& profile) {
    // A generic lambda because the video and audio lists hold different types; it needs only
    // elements that point to something with a Name. It joins them with commas for the error
    // message.
    auto names = [](const auto& list) {
        std::string s;
        for (const auto& e : list) s += (s.empty() ? "" : ", ") + e->Name;
        return s;
    };
    if (!args.Video.empty() && !profile.FindVideoCodec(args.Video))
        ConvertUsage("profile '" + profile.Name + "' has no video entry '" + args.Video +
                     "' (it has: " + names(profile.VideoCodecs) + ")");
    if (!args.Audio.empty() && !profile.FindAudioCodec(args.Audio))
        ConvertUsage("profile '" + profile.Name + "' has no audio entry '" + args.Audio +
                     "' (it has: " + names(profile.AudioCodecs) + ")");
}

// Applies the settings one after another and stops at the first the item refuses, whose reason
// goes into error. Nothing is rolled back: what was set before the refusal stays on the item.
// Settings not given are skipped, so the item keeps what its profile gave it.
bool ApplyItemSettings(const TConvertArgs& a, TMediaItem& item, std::string& error) {
    // The results of these two calls are not looked at, so the names should have passed
    // CheckProfileEntries for the same profile. The entries are chosen before the single overrides
    // below are applied.
    if (!a.Video.empty()) item.ChooseVideoSetting(a.Video);
    if (!a.Audio.empty()) item.ChooseAudioSetting(a.Audio);
    bool ok = true;
    // The typed word "source" is exchanged for the constant the item uses for an unchanged picture
    // size.
    if (ok && !a.Size.empty())
        ok = item.SetFrameSize(a.Size == "source" ? kSourceFrameSize : a.Size);
    if (ok && !a.VideoBitrate.empty()) ok = item.SetVideoBitrate(a.VideoBitrate);
    if (ok && !a.AudioBitrate.empty()) ok = item.SetAudioBitrate(a.AudioBitrate);
    if (ok && !a.FrameRate.empty()) item.SetFrameRate(a.FrameRate);
    if (ok && a.Channels) ok = item.SetChannels(*a.Channels);
    if (ok && a.SampleRate) ok = item.SetSampleRate(*a.SampleRate);
    if (ok && a.Volume) ok = item.SetVolume(*a.Volume);
    if (ok && !a.Ext.empty()) ok = item.SetExt(a.Ext);
    // The effects are the item's own: a further profile of it shares them.
    const bool effects = !item.Owner();
    // SetClip gets a start and a length, while Clip holds start and end: 10 s to 25 s is passed as
    // 10000000 and 15000000.
    if (ok && effects && a.Clip) ok = item.SetClip(a.Clip->first, a.Clip->second - a.Clip->first);
    if (ok && effects && a.Crop)
        ok = item.SetCrop((*a.Crop)[0], (*a.Crop)[1], (*a.Crop)[2], (*a.Crop)[3]);
    if (ok && effects && a.Watermark) ok = item.SetWatermark(*a.Watermark);
    // Subtitles and tracks are each output's own.
    if (ok && a.Subtitles != TSubtitleSetting{}) ok = item.SetSubtitles(a.Subtitles);
    if (ok && a.AudioTrack != TAudioTrackSetting{}) ok = item.SetAudioTrack(a.AudioTrack);
    if (!ok) error = item.LastError();
    return ok;
}

// Drops the source's folder and last extension: "in/clip.mov" with k 2, n 5 and ext "mp4" gives
// "clip.chunk-2-of-5.mp4". An empty ext leaves out the dot as well.
std::string ChunkFileName(const std::string& source, int k, int n, const std::string& ext) {
    return std::filesystem::path(source).stem().string() + ".chunk-" + std::to_string(k) + "-of-" +
           std::to_string(n) + (ext.empty() ? "" : "." + ext);
}

}  // namespace zv::cli
