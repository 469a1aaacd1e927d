// Byte limits on shown texts that never split a UTF-8 character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

// The longest prefix of text of at most maxBytes bytes that ends on a
// character boundary.
std::string Utf8Prefix(std::string_view text, size_t maxBytes);

}  // namespace zv
