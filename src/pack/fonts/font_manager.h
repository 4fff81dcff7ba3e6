// Resolves face names through the project's fontconfig file to installed
// fonts, with a fixed fallback face, and shapes texts into glyph runs that it
// caches per font.
#pragma once

#include <memory>
#include <string_view>

#include "pack/fonts/font.h"

namespace qrp::pack {

class FontManager {
public:
    // The font set of the process: loading the configuration and opening
    // faces is costly, and every report shares them.
    static FontManager &Shared();

    FontManager();
    ~FontManager();
    FontManager(const FontManager &) = delete;
    FontManager &operator=(const FontManager &) = delete;

    // The glyph runs of a UTF-8 text in a font; a text seen before in the same
    // font costs a hash look-up. The reference stays valid as long as the manager.
    const ShapedText &Shape(const Font &font, std::string_view utf8);

    // Width in inches of a text in a font (Shape(...).width).
    double Width(const Font &font, std::string_view utf8);

    // Ascent, descent and line spacing of a font in inches at its size.
    double Ascent(const Font &font);
    double Descent(const Font &font);
    double LineSpacing(const Font &font);

    // The face behind a face id of a GlyphSpan.
    const FaceInfo &Face(uint32_t face) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Screen measurements of the configuration helpers: a 96 dots-per-inch screen,
// the font's whole pixel height, divisors 78 and 136.
double FontLineHeight(std::string_view face, int size);
double TextWidthInches(std::string_view face, int size, uint8_t style, std::string_view text);

}  // namespace qrp::pack
