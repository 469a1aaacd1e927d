// The decoder's kept picture as the viewer is meant to see it: turned
// upright by its stream's display matrix and, from an HDR source, tone-mapped
// to standard range, for thumbnails and the picture files made of them.
#pragma once

#include <string>

#include "runtime/handles.h"

namespace zv {

class TFFDecoder;

// The kept picture upright and in standard range, fitted into maxWidth x
// maxHeight (as seen upright, keeping its shape) when both are positive and
// it is larger. A picture that needs none of that comes back borrowing the
// decoder's memory: use it before the next decode. Null, with the reason in
// *error, when there is no picture or a filter fails.
// The filter chain that DisplayPicture runs on the kept picture; empty when
// the picture is shown as it is (no filter library needed then).
std::string DisplayFilters(const TFFDecoder& decoder, int maxWidth, int maxHeight);

TFrameHandle DisplayPicture(const TFFDecoder& decoder, int maxWidth, int maxHeight,
                            std::string* error);

}  // namespace zv
