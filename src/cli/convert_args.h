// The arguments of 'zentrava-cli convert': parsing, checking, the help text,
// and the settings they give each item.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "item/effects.h"
#include "item/subtitle_setting.h"

namespace zv {
class TMediaItem;
class TProfile;
}  // namespace zv

namespace zv::cli {

// The values as typed, checked by CheckConvertValues.
struct TTypedValues {
    std::string VideoBitrate, AudioBitrate, Channels, SampleRate, Volume, Clip, Crop, Watermark,
        Threads, Jobs;
    std::string Chunk;   // K/N
    std::string Chunks;  // N|auto|1
    std::string WatermarkPos = "5,5";
    bool HasWatermark = false;
};

struct TConvertArgs {
    TTypedValues Typed;
    std::string Profile, Video, Audio, OutputDir;
    bool HasOutputDir = false;
    // Item settings, checked; empty when not given.
    std::string Size;                                        // "WxH" or "source"
    std::string VideoBitrate, AudioBitrate, FrameRate, Ext;  // bitrates as "<n>K"
    std::optional<int> Channels, SampleRate, Volume;
    std::optional<int> Threads;                       // codec threads of every conversion
    int Jobs = 0;                                     // conversions at once; 0: auto
    std::optional<std::pair<int64_t, int64_t>> Clip;  // start, end in µs
    std::optional<std::vector<long double>> Crop;     // left, top, right, bottom
    std::optional<TWarterMarkEft> Watermark;
    std::vector<std::string> Opts, InputOpts, Files;
    // --progress: "bar" (the default) or "json".
    std::string Progress = "bar";
    bool JsonProgress() const { return Progress == "json"; }
    // --chunk K/N: only chunk K (from 1) of N of the one source's video.
    int ChunkIndex = 0, ChunkCount = 0;
    // Subtitles and tracks: --subtitles FILE (burnt, or kept with
    // --subtitles-keep), --subtitle-track N|all|none, --burn-track N,
    // --audio-track N|all, --subtitle-size PIXELS, as typed and as checked.
    std::string SubtitleFile, SubtitleTrackText, BurnTrackText, AudioTrackText, SubtitleSizeText;
    bool SubtitlesKeep = false;
    TSubtitleSetting Subtitles;
    TAudioTrackSetting AudioTrack;
    // --profile as often as given, in order (Profile is the first): one
    // output per profile for each source, in one pass. --join: the files in
    // order into one output named after the first.
    std::vector<std::string> Profiles;
    bool Join = false;
    // --chunks N|auto|1: each long file encoded as N chunks at once in this
    // process; 0 (auto): as the machine serves; 1: one piece.
    int Chunks = 0;
};

void PrintConvertHelp(FILE* out);
// Prints msg and the help to stderr and exits with 2.
[[noreturn]] void ConvertUsage(const std::string& msg);
// Fills args; exits through ConvertUsage on a usage error; false for --help.
bool ParseConvertArgs(const std::vector<std::string>& argv, TConvertArgs& args);
// Checks the typed values into the settings (the libraries must be loaded:
// times are read by them); exits through ConvertUsage on a bad value.
void CheckConvertValues(TConvertArgs& args);
// The profile's entries named by --video and --audio exist (else a usage error).
void CheckProfileEntries(const TConvertArgs& args, const TProfile& profile);
// The settings of args on an item that has its profile; false with the reason.
bool ApplyItemSettings(const TConvertArgs& args, TMediaItem& item, std::string& error);
// The file name of chunk k of n of a source, for its output extension ("mp4").
std::string ChunkFileName(const std::string& source, int k, int n, const std::string& ext);

}  // namespace zv::cli
