// Writing the kept picture of a decoder, upright and in standard range, as a
// PNG file, with the library's own png encoder (the command line has no image
// library of its own).
#pragma once

#include <string>

namespace zv {

class TFFDecoder;

// Encodes the decoder's kept picture as RGB PNG into path. False with a
// readable text in *error when there is no picture or a step fails.
bool SavePictureAsPng(const TFFDecoder& decoder, const std::string& path, std::string* error);

}  // namespace zv
