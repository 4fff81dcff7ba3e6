// Fonts as report components carry them, and text turned into glyph runs.
// This is the contract between the font layer, the engine and the outputs;
// the font layer may add to it but keeps these names and meanings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrp::pack {

// Style bits of a font.
enum FontStyle : uint8_t {
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8,
};

// The font object a component carries.
struct Font {
    std::string Name = "Arial";  // face name as reports write it (Arial, 宋体, ...)
    int Size = 10;               // points
    uint8_t Style = 0;           // FontStyle bits
    uint32_t Color = 0x000000;   // 0xRRGGBB
    bool operator==(const Font &) const = default;
};

// One installed face (a file and its index in a collection), with the
// synthetic bold and slant applied when the family has no such face.
struct FaceInfo {
    std::string file;
    int index = 0;
    bool syntheticBold = false;
    bool syntheticItalic = false;
    std::string postscriptName;
    std::string family;       // the installed family, e.g. "Liberation Sans"
    bool fixedPitch = false;  // every glyph has the same advance
    int unitsPerEm = 1000;
};

// A stretch of text in one face: per character the glyph id, its advance and
// the character itself (one glyph per character: no kerning, no ligatures).
struct GlyphSpan {
    uint32_t face = 0;  // FontManager face id
    std::vector<uint32_t> glyphs;
    std::vector<float> advances;  // inches at the font's size
    std::u32string chars;
};

// A text as glyph spans; a face's fallback starts a new span.
struct ShapedText {
    std::vector<GlyphSpan> spans;
    double width = 0;  // inches, sum of the advances
};

// One character of a text as placed: its face, glyph and advance. The same
// values Shape gives, one entry per character.
struct CharGlyph {
    char32_t ch = 0;
    uint32_t face = 0;  // FontManager face id
    uint32_t glyph = 0;
    float advance = 0;  // inches at the font's size
};

// The glyphs of one text in a buffer the caller keeps and reuses, so that
// placing many distinct texts allocates nothing once it has grown.
struct TextGlyphs {
    std::vector<CharGlyph> chars;
    double width = 0;   // inches, sum of the advances
    double ascent = 0;  // the font's ascent in inches (FontManager::Ascent)
};

}  // namespace qrp::pack
