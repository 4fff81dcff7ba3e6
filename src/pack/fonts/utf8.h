// UTF-8 decoding for shaping: invalid bytes become U+FFFD, never an error.
#pragma once

#include <string>
#include <string_view>

namespace qrp::pack {

// Decodes the next character of `s` at `pos` and advances `pos` past it.
char32_t NextCodepoint(std::string_view s, size_t &pos);

std::u32string DecodeUtf8(std::string_view s);

}  // namespace qrp::pack
