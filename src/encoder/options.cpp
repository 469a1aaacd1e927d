/*
 * Translates the application's input and output records into calls on an engine task. An output is
 * set up in two passes around the open: BeforeOpen applies the target, the first streams'
 * defaults, the option text and the record's fields, and AfterOpen then works through the "new..."
 * lines for further streams. Both draw on one TDefaultList, filled when the TOutputSetup is
 * constructed; BeforeOpen only reads it, while AfterOpen uses its plain entries up. Since later
 * calls are meant to override earlier ones, the order of the steps is part of the behaviour.
 */
#include "encoder/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "engine/engine_util.h"
#include "engine/task.h"

namespace zv {

void ResetInputOptions(TInputOptions& o) { o = TInputOptions{}; }

void ResetOutputOptions(TOutputOptions& o) { o = TOutputOptions{}; }

namespace {

// Tells which option lines Build copies into the default list. The match is exact and relies on
// the names being lower-cased already.
bool Kept(const std::string& name) {
    static const char* const kNames[] = {"acodec", "vcodec", "scodec",   "apre", "vpre",
                                         "spre",   "s",      "vfilters", "vf"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* n) { return name == n; });
}

}  // namespace

std::vector<TOptionLine> SplitOptionLines(const std::string& text) {
    std::vector<TOptionLine> lines;
    for (auto& [name, value] : SplitOptionText(text)) {
        TOptionLine l;
        l.Name = std::move(name);
        l.Value = std::move(value);
        lines.push_back(std::move(l));
    }
    return lines;
}

// --- default list -------------------------------------------------------------

TDefaultList TDefaultList::Build(const TOutputOptions& o) {
    // Makes at most one "def_" entry per option and one plain entry per usable option line, in
    // text order. With AudioCodec "aac" and the lines acodec=mp3 and acodec=ac3 the list is
    // def_acodec=aac, acodec=mp3, acodec=ac3; with AudioCodec empty it starts with def_acodec=mp3
    // instead. Empty values never enter, so a hit in Default always yields some text.
    TDefaultList d;
    const std::pair<const char*, const std::string*> fields[] = {
        {"def_acodec", &o.AudioCodec},    {"def_vcodec", &o.VideoCodec},
        {"def_scodec", &o.SubtitleCodec}, {"def_apre", &o.AudioPreset},
        {"def_vpre", &o.VideoPreset},     {"def_spre", &o.SubtitlePreset},
        {"def_s", &o.FrameSize},          {"def_vf", &o.VideoFilters},
    };
    for (const auto& [key, value] : fields) {
        if (!value->empty()) d.entries_.emplace_back(key, *value);
    }
    for (const TOptionLine& line : SplitOptionLines(o.ExtOptions)) {
        if (!Kept(line.Name) || line.Value.empty()) continue;
        // Both spellings must end up under one name, because the lookups in BeforeOpen and
        // AfterOpen ask for "vf" only.
        std::string name = line.Name == "vfilters" ? "vf" : line.Name;
        // The record's own field wins; otherwise the first such line.
        if (d.Find("def_" + name) < 0) d.entries_.emplace_back("def_" + name, line.Value);
        // Added even when the line has just supplied the default: the first "new..." line then
        // takes that same value, and a second line of this name serves the one after it.
        d.entries_.emplace_back(name, line.Value);
    }
    return d;
}

// Returns the first match in list order, which is why Take hands out repeated lines in the order
// they were written.
int TDefaultList::Find(const std::string& name) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == name) return static_cast<int>(i);
    }
    return -1;
}

// Leaves value untouched when there is no entry, so a caller that reuses one string has to test
// the result, as BeforeOpen does with v.
bool TDefaultList::Default(const std::string& name, std::string& value) const {
    int i = Find("def_" + name);
    if (i < 0) return false;
    value = entries_[i].second;
    return true;
}

// Uses up plain entries only when given a plain name; the "def_" entry stays and serves every
// further stream once the plain ones have run out.
std::string TDefaultList::Take(const std::string& name) {
    int i = Find(name);
    if (i >= 0) {
        // Copied out first, because the erase destroys or overwrites this entry.
        std::string v = entries_[i].second;
        entries_.erase(entries_.begin() + i);
        return v;
    }
    std::string v;
    Default(name, v);
    return v;
}

// --- small translations ---------------------------------------------------------

std::string TargetName(int target) {
    // Any other number gives an empty text, on which BeforeOpen skips SetTarget and both norms
    // with it.
    switch (target) {
        case 1:
            return "vcd";
        case 2:
            return "svcd";
        case 3:
            return "dvd";
        default:
            return {};
    }
}

std::string TargetNormName(int norm) {
    switch (norm) {
        case 1:
            return "pal";
        case 2:
            return "ntsc";
        default:
            return "auto";
    }
}

// There is no "auto" here: every value but 1, including 0, means "ntsc".
std::string TargetFallbackNormName(int norm) { return norm == 1 ? "pal" : "ntsc"; }

int64_t DateTimeToUnixSeconds(double dateTime) {
    // Only an exact 0 means now, so midnight of 1899-12-30 itself cannot be expressed.
    if (dateTime == 0) return static_cast<int64_t>(std::time(nullptr));
    // Standard-time bias only, as the record's date-times are made that way.
    tzset();
    double biasMinutes = static_cast<double>(timezone) / 60.0;
    // 25569 is the day number of 1970-01-01, and timezone counts seconds west of UTC. One hour
    // east of it the bias is -60 minutes, so 25569.5 (noon local time) becomes (0.5 - 60/1440) *
    // 86400 = 39600, which is 11:00 UTC. Rounding absorbs the error of the day fraction.
    return std::llround((dateTime - 25569.0 + biasMinutes / 1440.0) * 86400.0);
}

std::vector<std::pair<std::string, std::string>> ProfileLevelOptions(const std::string& codec,
                                                                     const std::string& profile,
                                                                     const std::string& level) {
    std::vector<std::pair<std::string, std::string>> out;
    // The profile goes out for any encoder, even an empty name; only the level depends on codec.
    if (!profile.empty()) out.emplace_back("profile", profile);
    if (level.empty()) return out;
    if (codec == "libx265") {
        // The wrapper of this generation has no level option of its own.
        out.emplace_back("x265-params", "level-idc=" + level);
        return out;
    }
    // H.264 levels go as level_idc (4.1 -> 41); other encoders take none.
    static const char* const kH264[] = {"libx264",    "libx264rgb", "libopenh264",
                                        "h264_vaapi", "h264_nvenc", "h264_qsv"};
    if (std::none_of(std::begin(kH264), std::end(kH264), [&](const char* n) { return codec == n; }))
        return out;
    char* end = nullptr;
    double v = std::strtod(level.c_str(), &end);
    // The whole text must be a positive number: "4.1" passes, while "1b" or "high" drops the level
    // silently and keeps the profile.
    if (end == level.c_str() || *end || v <= 0) return out;
    // Rounded rather than truncated, since 4.1 has no exact binary form and a product just below
    // 41 would otherwise become 40.
    out.emplace_back("level", std::to_string(static_cast<int>(std::lround(v * 10))));
    return out;
}

// --- input ------------------------------------------------------------------------

void ApplyInputOptions(TCustomFFmpeg& task, const TInputOptions& o) {
    // The option text goes first so that the record's own fields, applied after it, have the last
    // word.
    task.ParseOptionText(o.ExtOptions, true);
    task.SetFormat(o.FileFormat);
    if (o.StartTime != kNoTimeValue) task.SetStartTime(o.StartTime);
    // 0 is a valid program id; only negative values mean unset.
    if (o.ProgramId >= 0) task.SetProgramId(o.ProgramId);
}

// --- output -----------------------------------------------------------------------

namespace {

// A number of the record that counts only when set (> 0).
void SetGeneric(TCustomFFmpeg& task, const char* name, int32_t value) {
    if (value > 0) task.SetGenericOption(name, static_cast<int64_t>(value));
}

// Subtitles and tracks: a subtitle file kept as a track is a further input.
void ApplyTrackChoices(TCustomFFmpeg& task, const TOutputOptions& o) {
    // A SubtitleTrack number alone is no choice; it is passed on only together with one of these
    // three.
    const bool tracks =
        o.SourceSubtitles != TSubtitleTracks::kDefault || o.AudioTrack != 0 || o.AllAudioTracks;
    // Checked before anything is set on the task, so a refused combination leaves it as it was.
    if (o.Join && (tracks || !o.SubtitleFile.empty()))
        throw FFmpegException("Subtitles and track choices do not apply to a join");
    task.BurnFontPixels = o.SubtitleFontSize;
    if (tracks)
        task.ChooseTracks(static_cast<int>(o.SourceSubtitles), o.SubtitleTrack, o.AudioTrack,
                          o.AllAudioTracks);
    if (!o.SubtitleFile.empty()) task.UseSubtitleFile(o.SubtitleFile, o.SubtitleFileBurn);
}

void ApplyAudioFields(TCustomFFmpeg& task, const TOutputOptions& o) {
    // Only ever switches audio off: a false here does not undo a flag set on the task earlier. The
    // other Disable fields work the same way.
    if (o.DisableAudio) task.AudioDisable = true;
    // 0 is a real factor and is applied; only a negative volume means unset.
    if (o.AudioVolume >= 0) task.SetVolumeFactor(o.AudioVolume);
    if (o.AudioChannels > 0) task.SetAudioChannels(o.AudioChannels);
    if (o.AudioSampleRate > 0) task.SetAudioSampleRate(o.AudioSampleRate);
    SetGeneric(task, "ab", o.AudioBitrate);
    SetGeneric(task, "abt", o.AudioBitrateTolerance);
    task.AudioLanguage = o.AudioLanguage;
    task.SetAudioSync(o.AudioSync);
    if (!o.AudioTag.empty()) task.SetAudioTag(o.AudioTag);
}

// encoder: the video encoder's name, for its profile and level options.
void ApplyVideoFields(TCustomFFmpeg& task, const TOutputOptions& o, const std::string& encoder) {
    if (o.DisableVideo) task.VideoDisable = true;
    if (!o.FrameRate.empty()) task.SetFrameRate(o.FrameRate);
    if (!o.FrameAspectRatio.empty()) task.SetFrameAspectRatio(o.FrameAspectRatio);
    if (o.CropTop > 0) task.SetCrop("croptop", std::to_string(o.CropTop));
    if (o.CropBottom > 0) task.SetCrop("cropbottom", std::to_string(o.CropBottom));
    if (o.CropLeft > 0) task.SetCrop("cropleft", std::to_string(o.CropLeft));
    if (o.CropRight > 0) task.SetCrop("cropright", std::to_string(o.CropRight));
    SetGeneric(task, "g", o.GopSize);
    SetGeneric(task, "vb", o.VideoBitrate);
    SetGeneric(task, "maxrate", o.VideoMaxRate);
    SetGeneric(task, "minrate", o.VideoMinRate);
    SetGeneric(task, "bt", o.VideoBitrateTolerance);
    SetGeneric(task, "bufsize", o.VideoBufSize);
    task.SetVideoSync(o.VideoSync);
    if (!o.VideoTag.empty()) task.SetVideoTag(o.VideoTag);
    task.VideoLanguage = o.VideoLanguage;
    if (!o.PixelFormat.empty()) task.SetPixelFormat(o.PixelFormat);
    // Unlike the number fields above, a profile or level option the task refuses ends the setup
    // with an exception.
    for (const auto& [name, value] : ProfileLevelOptions(encoder, o.VideoProfile, o.VideoLevel)) {
        if (!task.SetGenericOption(name, value))
            throw FFmpegException("Invalid value \"" + value + "\" for option \"" + name + "\"");
    }
}

void ApplyMetadata(TCustomFFmpeg& task, const TStreamInfo& m) {
    // The default of -1 writes no timestamp, while 0 passes the test and is turned into the
    // current time.
    if (m.Timestamp >= 0) task.RecordingTimestamp = DateTimeToUnixSeconds(m.Timestamp);
    if (m.Year > 0) task.AddMetadata("year", std::to_string(m.Year));
    if (m.Track > 0) task.AddMetadata("track", std::to_string(m.Track));
    const std::pair<const char*, const std::string*> tags[] = {
        {"title", &m.Title},     {"author", &m.Author}, {"copyright", &m.Copyright},
        {"comment", &m.Comment}, {"album", &m.Album},   {"genre", &m.Genre},
    };
    for (const auto& [key, value] : tags) {
        if (!value->empty()) task.AddMetadata(key, *value);
    }
}

}  // namespace

// The record is held by reference, so it must outlive the setup and stay unchanged until AfterOpen
// is done; the default list would not follow a later change.
void TOutputSetup::BeforeOpen(TCustomFFmpeg& task) {
    const TOutputOptions& o = o_;
    std::string v;

    // Subtitles and tracks before the rest: opening a subtitle file kept as a
    // track takes the codec names given below.
    ApplyTrackChoices(task, o);

    // Target first, so that everything after it overrides what it set.
    std::string target = TargetName(o.Target);
    if (!target.empty())
        task.SetTarget(target, TargetNormName(o.TargetNorm),
                       TargetFallbackNormName(o.TargetDefaultNorm));

    if (defaults_.Default("acodec", v)) task.SetAudioCodec(v);
    if (defaults_.Default("vcodec", v)) task.SetVideoCodec(v);
    if (defaults_.Default("scodec", v)) task.SetSubtitleCodec(v);

    // Presets come before the option text and the fields, so a single setting given there
    // overrides the preset's.
    if (defaults_.Default("apre", v)) task.ApplyPreset("apre", v);
    if (defaults_.Default("vpre", v)) task.ApplyPreset("vpre", v);
    if (defaults_.Default("spre", v)) task.ApplyPreset("spre", v);

    // The text precedes the fields, so the record wins where both give a setting, and a number
    // field left at -1 lets the text's setting stand.
    task.ParseOptionText(o.ExtOptions, false);

    // The record's fields in table order; the default-list ones were applied above.
    if (!o.FileFormat.empty()) task.SetFormat(o.FileFormat);
    SetGeneric(task, "packetsize", o.PacketSize);
    SetGeneric(task, "muxrate", o.MuxRate);
    if (o.MuxDelay > 0) task.SetMuxMaxDelay(o.MuxDelay);
    if (o.MuxPreload > 0) task.SetMuxPreload(o.MuxPreload);
    ApplyAudioFields(task, o);
    std::string encoder;
    // Looked up in the list rather than in o.VideoCodec, so that an encoder named only by a vcodec
    // line also gets its level. Without either, encoder stays empty and the level is dropped.
    defaults_.Default("vcodec", encoder);
    ApplyVideoFields(task, o, encoder);
    if (o.DisableSubtitle) task.SubtitleDisable = true;
    task.SubtitleLanguage = o.SubtitleLanguage;
    task.InputSync = o.InputSync;
    if (o.CopyTimestamps) task.CopyTs = true;
    if (o.StartTime != kNoTimeValue) task.SetStartTime(o.StartTime);
    if (o.Duration != kNoTimeValue) task.SetRecordingTime(o.Duration);
    ApplyMetadata(task, o.Metadata);

    // Taken from the list, so a size or filter written as an option line arrives here too when the
    // record's field is empty.
    if (defaults_.Default("s", v)) task.SetFrameSize(v);
    if (defaults_.Default("vf", v)) task.SetVideoFilters(v);
}

void TOutputSetup::ApplyHookBits(TCustomFFmpeg& task) { task.SetHookBitmapBits(o_.BitmapBits); }

// Handles the "new..." lines in text order. Because the list was filled beforehand, it does not
// matter whether an acodec line stands before or after the newaudio line that takes it. Run it
// once per setup: a second run would find the plain entries gone and fall back to the defaults.
void TOutputSetup::AfterOpen(TCustomFFmpeg& task) {
    for (const TOptionLine& line : SplitOptionLines(o_.ExtOptions)) {
        const char* const* names = nullptr;
        static const char* const kAudio[] = {"acodec", "apre", nullptr};
        static const char* const kVideo[] = {"vcodec", "vpre", "s", "vf", nullptr};
        static const char* const kSubtitle[] = {"scodec", "spre", nullptr};
        if (line.Name == "newaudio")
            names = kAudio;
        else if (line.Name == "newvideo")
            names = kVideo;
        else if (line.Name == "newsubtitle")
            names = kSubtitle;
        else
            continue;
        // The stream's settings have to be in place before the "new..." option itself is set. With
        // AudioCodec "aac" and the lines acodec=mp3 and acodec=ac3, three newaudio lines get mp3,
        // ac3 and aac. An empty result is passed on as well.
        for (; *names; ++names) task.SetOption(*names, defaults_.Take(*names));
        task.SetOption(line.Name, line.Value);
    }
}

}  // namespace zv
