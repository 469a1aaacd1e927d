// An item's subtitles and tracks: an external subtitle file burnt into the
// picture or kept as a track, what becomes of the source's own subtitle
// tracks, and which of its audio tracks the output gets. The defaults convert
// as an item without these settings always has.
#pragma once

#include <cstdint>
#include <string>

#include "encoder/options.h"

namespace zv {

class TSubtitleSetting {
  public:
    // The external subtitle file (SRT, ASS/SSA, WebVTT), UTF-8 path; empty: none.
    std::string File;
    // Burnt into the picture; false: kept as a soft track where the output
    // container takes text subtitles.
    bool BurnFile = true;
    // The source's subtitle tracks (kDefault: its main one where the output
    // container takes it, as before).
    TSubtitleTracks Source = TSubtitleTracks::kDefault;
    // 1-based among the source's subtitle tracks, for kKeepOne and kBurnOne.
    int32_t Track = 0;
    // Height of burnt text in pixels of the output picture; 0: the file's
    // own size (about 1/18 of the picture's height for plain text).
    int32_t FontSize = 0;

    // Whether the setting does anything beyond the default.
    bool Active() const { return !File.empty() || Source != TSubtitleTracks::kDefault; }
    bool operator==(const TSubtitleSetting&) const = default;
};

class TAudioTrackSetting {
  public:
    // 1-based among the source's audio tracks; 0: the main one, as before.
    int32_t Track = 0;
    // Every audio track of the source (Track is then ignored).
    bool KeepAll = false;

    bool operator==(const TAudioTrackSetting&) const = default;
};

}  // namespace zv
