// The program's own settings, kept in the user's config folder as one
// "key=value" line each. Unknown keys and bad values are ignored, so a file
// written by another version still reads; missing keys keep their defaults.
#pragma once

#include <optional>
#include <string>

namespace zv {

// Whether one long file is converted in pieces at once: the program decides,
// always, or never.
enum class TChunkMode { Auto, On, Off };

// What happens once a batch has converted (the after-conversion menu's order).
enum class TAfterMode { None = 0, OpenOutputDir, Exit, PowerOff };

struct TAppSettings {
    // Empty: the documents folder's "Video Converter".
    std::string OutputDir;
    // Files converted at once; 0: as many as the machine serves.
    int Jobs = 0;
    TChunkMode Chunks = TChunkMode::Auto;
    // Unset: not chosen yet (an older kept list may still say).
    std::optional<bool> KeepList;
    // A desktop notification when a batch ends while the window is elsewhere.
    bool Notify = true;
    TAfterMode AfterConvert = TAfterMode::None;
    // Conversions show their pictures in preview windows.
    bool ConversionPreview = false;
    std::string Skin = "Fashion";

    bool operator==(const TAppSettings&) const = default;
};

inline constexpr int kMaxJobs = 64;

// $XDG_CONFIG_HOME/zentrava/settings.conf ($HOME/.config without it).
std::string AppSettingsFile();

// The settings in file; defaults when it is missing or unreadable.
TAppSettings ReadAppSettings(const std::string& file);
// Writes atomically (a temporary file renamed over it), making the folder;
// false when it cannot be written.
bool WriteAppSettings(const std::string& file, const TAppSettings& settings);

// The texts kept in the file.
const char* ChunkModeName(TChunkMode mode);
std::optional<TChunkMode> ChunkModeFromName(const std::string& name);
const char* AfterModeName(TAfterMode mode);
std::optional<TAfterMode> AfterModeFromName(const std::string& name);

}  // namespace zv
