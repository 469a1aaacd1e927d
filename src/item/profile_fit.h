// How a profile's picture settings meet the source: the output size in the
// source's orientation, the scaling mode as filters, the frame rate the
// device plays, the pixel format, codec profile and level it decodes, and
// stream copy when the container takes the source's codecs as they are.
#pragma once

#include <string>
#include <vector>

#include "encoder/options.h"

namespace zv {

class TFFDecoder;
class TMediaInfo;
class TVideoCodc;

// What the output shaping needs to know of the source.
struct TSourceFacts {
    int Width = 0, Height = 0;  // picture size as seen upright; 0 when unknown
    int SarNum = 1, SarDen = 1;
    int RateNum = 0, RateDen = 0;  // frames per second; 0 when unknown
    std::string VideoCodec;        // library codec name ("h264"); empty without video
    std::string AudioCodec;        // of the first audio stream; empty without audio
    int SampleRate = 0;
    int Channels = 0;
    bool Turned = false;  // stored turned or mirrored: a display matrix shows it upright
};

// Facts of the probe's opened file; the sizes of videoSizeText when there is
// no probe (then square pixels and an unknown rate).
TSourceFacts ReadSourceFacts(const TFFDecoder* probe, const std::string& videoSizeText);

// The settings beyond the format's first fields that a video setting gives an
// item when it becomes the item's.
void ApplyVideoSettingExtras(TMediaInfo& m, const TVideoCodc& v);

// The picture of a source (cropped size and pixel aspect) shaped into a size
// by a scaling mode.
struct TShapeRequest {
    int Width = 0, Height = 0;  // the source picture after the crop bands
    double Sar = 1.0;
    std::string Size;    // "WxH", or "ignore_me" / empty for the source size
    std::string Zoom;    // "fit", "stretch", "letterbox", "crop"
    std::string Aspect;  // display aspect "x:y" of the output, or "ignore_me" / empty
    int AlignW = 2, AlignH = 2;
    int MaxMacroblocks = 0;  // frame size limit of the level; 0: none
};

struct TShape {
    int Width = 0, Height = 0;  // the encoded frame
    double Sar = 1.0;           // its pixel aspect
    // Where the scaled picture sits in the frame (letterbox) or how big it is
    // scaled before the centre is cut out (crop).
    int PictureWidth = 0, PictureHeight = 0, PictureLeft = 0, PictureTop = 0;
    std::string Filters;  // a filter chain for the engine's "vf"; empty: its own scaler does it
    bool KeepsSource = false;  // the size and aspect are the source's own
};

TShape ShapePicture(const TShapeRequest& r);

// The frame rate the output gets: rate (num/den) halved, thirded, ... until
// it is at most maxRate and fits the level's macroblock rate for mbs
// macroblocks a frame (0: no limit). False when nothing needs to change.
bool CapFrameRate(int& num, int& den, double maxRate, long maxMbPerSecond, long mbs);

// Limits of an H.264 or H.265 level ("4.1"): macroblocks (16x16) a frame and a
// second; false for an unknown level.
bool LevelLimits(const std::string& codec, const std::string& level, long& maxFrameMbs,
                 long& maxMbPerSecond);

// An output that joins sources of other sizes, rates and sound: shape holds
// what ShapeOutput made of the first source. Every part's picture is shaped
// into that frame by the scaling mode (a filter chain that works from any
// picture size), the pictures come at one steady rate (the first's unless the
// profile sets one), and the sound is kept in step at each join.
void ShapeJoinedOutput(const TMediaInfo& m, const TSourceFacts& first, const TShape& shape,
                       TOutputOptions& o);

// Whether the item's output copies the source's video stream as it is.
bool CopiesSourceVideo(const TMediaInfo& m, const TSourceFacts& src);

// Input settings that go with the output's shape: a copied stream gets
// generated time stamps (program streams leave them out of most packets).
void ShapeInput(const TMediaInfo& m, const TSourceFacts& src, TInputOptions& in);

// The request that shapes the output picture of m (encoded by encoder) from
// src cut to cw x ch (cropped: a band is cut), as the output record takes it.
TShapeRequest OutputShapeRequest(const TMediaInfo& m, const std::string& encoder,
                                 const TSourceFacts& src, int cw, int ch, bool cropped);

// Applies the shaping to an output record the item has built: size, aspect,
// filters, frame rate, pixel format, profile and level, stream copy. With
// shaped, the shape of the encoded picture goes there too (Width 0 when the
// picture is copied or not shaped).
void ShapeOutput(const TMediaInfo& m, const TSourceFacts& src, TOutputOptions& o,
                 TShape* shaped = nullptr);

}  // namespace zv
