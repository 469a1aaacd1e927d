// The records by which the application describes one conversion to the
// encoder component, and their translation into engine settings.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zv {

class TCustomFFmpeg;

// The libraries' no-timestamp value: a time field holding it is not applied.
inline constexpr int64_t kNoTimeValue = std::numeric_limits<int64_t>::min();

// Tag data and recording timestamp of an output.
struct TStreamInfo {
    // Days since 1899-12-30, local time: 0 = now, > 0 that moment, < 0 nothing.
    double Timestamp = -1.0;
    int32_t Year = -1;
    int32_t Track = -1;
    std::string Title;
    std::string Author;
    std::string Copyright;
    std::string Comment;
    std::string Album;
    std::string Genre;
};

// What becomes of the source's subtitle tracks.
enum class TSubtitleTracks : int32_t {
    kDefault = 0,  // its main track, where the output container takes it
    kKeepAll = 1,  // every track the container takes
    kKeepOne = 2,  // the chosen track only
    kBurnOne = 3,  // the chosen track drawn into the picture, none kept
    kNone = 4,     // none
};

struct TInputOptions {
    std::string FileName;  // UTF-8
    std::string FileFormat;
    int64_t StartTime = kNoTimeValue;  // µs
    int32_t ProgramId = -1;
    std::string ExtOptions;  // name=value lines
};

struct TOutputOptions {
    std::string FileName;  // UTF-8
    std::string FileExt;   // with its dot; carried, not interpreted
    std::string FileFormat;
    int32_t PacketSize = -1;
    int32_t MuxRate = -1;
    float MuxDelay = -1.0f;
    float MuxPreload = -1.0f;
    std::string AudioCodec;
    std::string AudioPreset;
    bool DisableAudio = false;
    int32_t AudioVolume = -1;  // 256 = unchanged
    int32_t AudioChannels = -1;
    int32_t AudioSampleRate = -1;
    int32_t AudioBitrate = -1;
    int32_t AudioBitrateTolerance = -1;
    std::string AudioLanguage;
    int32_t AudioSync = 0;
    std::string AudioTag;
    std::string VideoCodec;
    std::string VideoPreset;
    bool DisableVideo = false;
    std::string FrameRate;
    std::string FrameSize;
    std::string FrameAspectRatio;
    int32_t CropTop = -1;
    int32_t CropBottom = -1;
    int32_t CropLeft = -1;
    int32_t CropRight = -1;
    int32_t GopSize = -1;
    int32_t VideoBitrate = -1;
    int32_t VideoMaxRate = -1;
    int32_t VideoMinRate = -1;
    int32_t VideoBitrateTolerance = -1;
    int32_t VideoBufSize = -1;
    int32_t VideoSync = -1;
    std::string VideoTag;
    std::string VideoFilters;
    std::string VideoLanguage;
    // What the target device decodes; empty leaves the encoder's choice.
    std::string PixelFormat;   // "pix_fmt"
    std::string VideoProfile;  // the encoder's "profile" ("high", "main10", ...)
    std::string VideoLevel;    // "4.1": "level" 41 for H.264, "level-idc" for libx265
    std::string SubtitleCodec;
    std::string SubtitlePreset;
    bool DisableSubtitle = false;
    std::string SubtitleLanguage;
    // An external subtitle file (UTF-8 path; empty: none), burnt into the
    // picture or kept as a text track; the source's subtitle tracks and the
    // audio tracks taken (1-based among the source's streams of that kind;
    // 0: the main one).
    std::string SubtitleFile;
    bool SubtitleFileBurn = true;
    int32_t SubtitleFontSize = 0;  // pixels of the output picture; 0: the file's own
    TSubtitleTracks SourceSubtitles = TSubtitleTracks::kDefault;
    int32_t SubtitleTrack = 0;
    int32_t AudioTrack = 0;
    bool AllAudioTracks = false;
    bool InputSync = false;
    bool CopyTimestamps = false;
    int64_t StartTime = kNoTimeValue;  // µs
    int64_t Duration = kNoTimeValue;   // µs
    TStreamInfo Metadata;
    int32_t Target = 0;             // 1 vcd, 2 svcd, 3 dvd
    int32_t TargetNorm = 0;         // 0 auto, 1 pal, 2 ntsc
    int32_t TargetDefaultNorm = 1;  // 1 pal, else ntsc
    bool AudioHook = false;
    bool VideoInputHook = false;
    bool VideoOutputHook = false;
    int32_t BitmapBits = 24;
    bool Join = false;
    std::string ExtOptions;  // name=value lines
};

void ResetInputOptions(TInputOptions& o);
void ResetOutputOptions(TOutputOptions& o);

// One line of an option text: the name lower-cased, the value as written.
struct TOptionLine {
    std::string Name;
    std::string Value;
};

// Splits an option text the way the engine's ParseOptionText does: blanks
// trimmed, CR LF / CR / LF and the marker "<CRLF>" separate lines.
std::vector<TOptionLine> SplitOptionLines(const std::string& text);

// The name/value list that gives an output's streams their encoders, presets,
// size and filters: "def_" entries for the first streams, plain entries that
// the "new..." lines consume one by one.
class TDefaultList {
  public:
    static TDefaultList Build(const TOutputOptions& o);

    // The value of the "def_" + name entry, if there is one.
    bool Default(const std::string& name, std::string& value) const;
    // The first remaining entry named exactly name, removed from the list;
    // otherwise the "def_" value (possibly empty).
    std::string Take(const std::string& name);
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

  private:
    int Find(const std::string& name) const;
    std::vector<std::pair<std::string, std::string>> entries_;
};

// The engine options that give encoder `codec` the profile and level, in order.
std::vector<std::pair<std::string, std::string>> ProfileLevelOptions(const std::string& codec,
                                                                     const std::string& profile,
                                                                     const std::string& level);

// Target texts: "vcd", "svcd", "dvd" for 1..3, else empty; the norms.
std::string TargetName(int target);
std::string TargetNormName(int norm);
std::string TargetFallbackNormName(int norm);
// The record's date-time to whole seconds since 1970 (UTC); 0 stands for now.
int64_t DateTimeToUnixSeconds(double dateTime);

// The input steps that come before the engine opens the file: copy is made by
// the caller; then the lines, the format, the start time and the program.
void ApplyInputOptions(TCustomFFmpeg& task, const TInputOptions& o);

// Output steps 2 to 10 (before the open), and step 12 (after it).
class TOutputSetup {
  public:
    explicit TOutputSetup(const TOutputOptions& o) : o_(o), defaults_(TDefaultList::Build(o)) {}
    // Hooks are registered by the caller between BeforeOpen and the open.
    void BeforeOpen(TCustomFFmpeg& task);
    void ApplyHookBits(TCustomFFmpeg& task);
    void AfterOpen(TCustomFFmpeg& task);
    const TDefaultList& Defaults() const { return defaults_; }

  private:
    const TOutputOptions& o_;
    TDefaultList defaults_;
};

}  // namespace zv
