// Resolves face names through the project's fontconfig file to installed
// fonts, with a fixed fallback face, and shapes texts into glyph runs that it
// caches per font.
//
// The fontconfig file is data/fonts/fonts.conf. It is looked for at the path
// in the environment variable QRP_FONTS_CONF, then in the data folder of the
// installation the library runs from (<prefix>/share/quorreportprint/fonts/),
// or, for a library in its build tree, in the source tree. The system's own
// fontconfig configuration is never loaded: the fonts come from the system
// font directories, the face names from the project's file only. Without any
// file every face resolves to the best font fontconfig finds (the fallback
// face to the best one for Chinese) and the log says so once; nothing fails.
//
// Only faces the outputs can embed are chosen: OpenType faces with TrueType
// or CFF outlines, never Type 1 or bitmap fonts. A face fontconfig ranks first
// that cannot be embedded gives way to the next one it ranks.
//
// A face name that maps to no installed font uses the fallback face (the
// family "qrp-fallback" of the file, a Song face), and so does every character
// the chosen face lacks (Chinese in a Latin face). Bold and italic take the
// family's real bold or italic face when it has one, and are synthetic
// (emboldening, slant; advances unchanged) otherwise.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "pack/fonts/font.h"

namespace qrp::pack {

class FontManager {
  public:
    // The font set of the process: loading the configuration and opening
    // faces is costly, and every report shares them.
    static FontManager &Shared();

    FontManager();
    // A manager for one thread of a generation laid out on several: the
    // faces, face ids and fallbacks of `shared`, with caches of its own, so
    // that the threads do not take turns at one lock for every text. It
    // asks `shared` (under its lock) only for fonts and characters it has
    // not met yet; `shared` must outlive it. Made from a thread's manager,
    // it shares that manager's shared set. It is used by one thread at a
    // time: its own caches take no lock.
    explicit FontManager(FontManager &shared);
    ~FontManager();
    FontManager(const FontManager &) = delete;
    FontManager &operator=(const FontManager &) = delete;

    // The glyph runs of a UTF-8 text in a font; a text seen before in the same
    // font costs a hash look-up. The reference stays valid as long as the manager.
    const ShapedText &Shape(const Font &font, std::string_view utf8);

    // Width in inches of a text in a font (Shape(...).width), measured
    // without caching the text.
    double Width(const Font &font, std::string_view utf8);

    // The glyphs of a text, as Shape gives them, written into `out` without
    // caching the text: for the many texts of a report that never repeat.
    void Glyphs(const Font &font, std::string_view utf8, TextGlyphs &out);

    // The glyphs of at most `count` characters of a text from byte `pos` on,
    // in `out` as Glyphs gives them (`out.width` their advances); returns the
    // byte after the last one. Walking a long text by such pieces decodes it
    // as Glyphs would the whole, without room for all its glyphs at once.
    size_t GlyphsFrom(const Font &font, std::string_view utf8, size_t pos, size_t count,
                      TextGlyphs &out);

    // Ascent, descent and line spacing of a font in inches at its size.
    double Ascent(const Font &font);
    double Descent(const Font &font);
    double LineSpacing(const Font &font);

    // The face behind a face id of a GlyphSpan.
    const FaceInfo &Face(uint32_t face) const;
    // Number of face ids handed out so far (ids are 0 .. FaceCount()-1).
    uint32_t FaceCount() const;

    // The face id a font's characters use first (before any fallback).
    uint32_t PrimaryFace(const Font &font);
    // The fallback face id for a font's style.
    uint32_t FallbackFace(const Font &font);

    // Width in whole screen pixels of a text on a 96 dots-per-inch screen, the
    // font being made at its whole pixel height: for a proportional face the
    // sum of the characters' advances at 600 pixels, scaled to the pixel height
    // and rounded; for a fixed-pitch face the GB2312 byte count (1 for ASCII,
    // 2 otherwise) times the advance of "A", scaled alike.
    int ScreenTextWidth(const Font &font, std::string_view utf8);

    // The fontconfig file in use, empty when none was found.
    const std::string &ConfigFile() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    FontManager *shared_ = nullptr;
    // The lock of this manager's caches; none for a manager of one thread.
    std::unique_lock<std::mutex> Guard() const;
};

// Whole pixel height of a font of `size` points on the 96 dots-per-inch screen
// (13 for 10 points).
int ScreenPixelHeight(int size);

// Screen measurements of the configuration helpers: a 96 dots-per-inch screen,
// the font's whole pixel height, divisors 78 and 136. They use the shared
// font manager.
double FontLineHeight(std::string_view face, int size);
double TextWidthInches(std::string_view face, int size, uint8_t style, std::string_view text);

}  // namespace qrp::pack
