/*
 * Decides whether a text fits into an XML file by decoding it as UTF-8 and testing each character
 * against the XML 1.0 ranges; the first fault ends the scan with false, and an empty text passes.
 */
#include "config/xml_text.h"

#include <cstdint>

namespace qrp::config {

namespace {

bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

bool IsWritableXmlText(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t c;
        uint32_t least;
        if (lead < 0x80) {
            length = 1, c = lead, least = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before its missing bytes
        // would be read.
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each further byte adds six bits: E4 B8 AD gives 0x4, then 0x138, then 0x4E2D.
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms and surrogates are no characters.
        if (c < least || !IsXmlChar(c))
            return false;
        i += length;
    }
    return true;
}

}  // namespace qrp::config
