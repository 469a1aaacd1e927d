// Pictures of high dynamic range (PQ, HLG) shown or stored as standard range.
#pragma once

#include <string>

namespace zv {

// True for the transfers of HDR video: SMPTE ST 2084 (PQ, HDR10) and ARIB
// STD-B67 (HLG). Takes AVColorTransferCharacteristic values.
bool IsHdrTransfer(int colorTrc);

// libavfilter chain that turns HDR pictures (BT.2020 primaries, PQ or HLG)
// into BT.709 SDR pictures of pixel format outFormat (a name such as
// "yuv420p"): linear light, BT.709 primaries, a tone curve that leaves what
// fits the SDR range nearly as it was, then BT.709 transfer and tags. The
// source's tags are given, so that frames without them still convert.
std::string ToneMapFilters(int colorTrc, int colorPrimaries, int colorSpace, int colorRange,
                           const std::string& outFormat);

}  // namespace zv
