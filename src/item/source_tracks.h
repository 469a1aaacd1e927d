// The source's audio and subtitle tracks as the window lists them, and the
// item's detail text with what it makes of them.
#pragma once

#include <string>
#include <vector>

namespace zv {

class TFFDecoder;
class TMediaItem;

// A subtitle track of the source.
struct TSourceSubtitle {
    int Number = 0;     // 1-based among the source's subtitle tracks
    bool Text = true;   // text (drawn by libass); false: pictures
    std::string Label;  // "1: [chi] 中文 (subrip)"
};

// An audio track of the source.
struct TSourceAudio {
    int Number = 0;     // 1-based among the source's audio tracks
    std::string Label;  // "2: [eng] (aac, 48000 Hz, 2 声道)"
};

// The tracks of the probe's open container, in their order.
std::vector<TSourceSubtitle> SourceSubtitles(const TFFDecoder* probe);
std::vector<TSourceAudio> SourceAudioTracks(const TFFDecoder* probe);

// Whether an output with this extension keeps every audio track.
bool KeepsAllAudioTracks(const std::string& ext);
// Whether an output with this extension takes a text subtitle track (as the
// converter makes one: Matroska's SubRip or ASS, the format's own, MP4's mov_text).
bool TakesTextSubtitles(const std::string& ext);

// The detail window's text: the probe's information, then the item's choice
// of audio track and subtitles when it is not the default.
std::string ItemDetailText(const TMediaItem& item);

}  // namespace zv
