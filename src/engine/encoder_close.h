// Closing an opened encoder, with the care some encoders need.
#pragma once

struct AVCodecContext;

namespace zv {

// avcodec_close, after giving an encoder that would hang on close without
// ever having seen a picture (libsvtav1) one blank picture to finish on.
void CloseEncoder(AVCodecContext* enc);

// True for an encoder that waits for ever when drained before it got a
// picture (libsvtav1); such an encoder holds nothing to drain.
bool EncoderWouldHangOnDrain(const AVCodecContext* enc);

}  // namespace zv
