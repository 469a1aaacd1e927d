// How a video source's stored pictures reach an encoder: turned upright as
// the stream's display matrix asks, and tone-mapped to BT.709 when the source
// is HDR and the output cannot keep it.
#pragma once

#include <string>

#include "runtime/display_matrix.h"

struct AVCodecContext;
struct AVStream;

namespace zv {

struct TSourcePictures {
    TOrientation orientation;
    int width = 0, height = 0;  // the decoder's picture, upright
    bool hdr = false;           // the source is PQ or HLG
    bool toneMap = false;       // ... and the output takes SDR
    // The output takes SDR, but the libraries have no zscale or tonemap: the
    // pictures stay HDR, with their tags.
    bool toneMapMissing = false;
    // libavfilter chain the pictures go through before the crop; empty: none.
    std::string filters;
};

// True where the encoder's codec and pixel format can carry PQ or HLG: 10 bits
// or more of YUV in HEVC, VP9 or AV1.
bool CarriesHdr(const AVCodecContext* enc);

// What the pictures of source stream st (decoded by dec) need on their way to
// enc, whose codec and pixel format are chosen.
TSourcePictures PlanSourcePictures(const AVStream* st, const AVCodecContext* dec,
                                   const AVCodecContext* enc);

// The colour tags of enc (before it opens) and the HDR side data of the output
// stream: BT.709 after a tone map; the source's own where HDR is kept.
void TagOutputColours(const TSourcePictures& plan, const AVCodecContext* dec, const AVStream* in,
                      AVCodecContext* enc, AVStream* out);

// Every side data of a copied stream (display matrix, HDR metadata, ...) goes
// with it: the packets are the source's, so is how they are shown.
void CopyStreamSideData(const AVStream* in, AVStream* out);

}  // namespace zv
