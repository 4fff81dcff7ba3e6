/*
 * Decodes UTF-8 one character at a time, moving on by at least one byte each step, so decoding
 * ends on any input.
 */
#include "pack/fonts/utf8.h"

namespace qrp::pack {

// `pos` must be below s.size(), as the lead byte is read without a check.
char32_t NextCodepoint(std::string_view s, size_t &pos) {
    constexpr char32_t kReplacement = 0xFFFD;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    size_t i = pos + 1;
    for (int k = 0; k < extra; ++k, ++i) {
        if (i >= s.size() || (byte(i) & 0xC0) != 0x80) {
            // The byte that broke the sequence is left for the next call: E4 B8 41 gives U+FFFD,
            // then "A".
            pos = i;  // the bytes read so far form one bad character
            return kReplacement;
        }
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    pos = i;
    // Overlong forms, such as C0 80 for 0, and surrogates are used up whole as one U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    return cp;
}

std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    // A character takes at least one byte, so this room is enough.
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size())
        out.push_back(NextCodepoint(s, pos));
    return out;
}

}  // namespace qrp::pack
