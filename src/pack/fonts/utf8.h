// UTF-8 decoding for shaping: invalid bytes become U+FFFD, never an error.
#pragma once

#include <string>
#include <string_view>

namespace qrp::pack {

// Decodes the next character of `s` at `pos` and advances `pos` past it.
char32_t NextCodepoint(std::string_view s, size_t &pos);

// NextCodepoint with ASCII and the three-byte characters of Chinese text
// decoded inline. A lead byte of E1 to EC or EE to EF with two continuation
// bytes is always a valid character (never too short, never a surrogate);
// every other byte goes to the full decoder.
inline char32_t NextChar(std::string_view s, size_t &pos) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    if (b >= 0xE1 && b != 0xED && b <= 0xEF && s.size() - pos >= 3) {
        const auto b1 = static_cast<unsigned char>(s[pos + 1]);
        const auto b2 = static_cast<unsigned char>(s[pos + 2]);
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
            pos += 3;
            return char32_t(b & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | char32_t(b2 & 0x3F);
        }
    }
    return NextCodepoint(s, pos);
}

std::u32string DecodeUtf8(std::string_view s);

}  // namespace qrp::pack
