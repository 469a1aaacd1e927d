// Subtitles drawn into the pictures of a video output.
#pragma once

#include <string>

namespace zv {

class TCustomFFmpeg;
struct TInputFileEntry;

// The filter chain that draws the task's burnt subtitles on pictures of the
// given height coming from input in (its times as the run moves them); empty
// when nothing is burnt.
std::string SubtitleBurnChain(const TCustomFFmpeg& t, const TInputFileEntry& in, int height);

}  // namespace zv
