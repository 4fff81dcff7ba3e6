/*
 * Turns one line of UTF-8 text into positioned runs, and fills the page number into a status text.
 * LayoutLine shapes only the bytes VisiblePart lets through, then PlaceLine calls back for each
 * stretch of one face and each call becomes one run. The functions keep no state of their own
 * between calls.
 */
#include <cmath>
#include <cstdlib>

#include "pack/snapshot/placement.h"

namespace qrp::pack::snapshot {

std::string_view VisiblePart(FontManager &fonts, const Font &font, std::string_view utf8,
                             double width, Justify justify, bool truncate) {
    constexpr size_t kShortText = 4096;
    // Only a left-justified, truncated text can be cut early: the other cases need the full width
    // to find x, or draw everything.
    if (!truncate || justify != Justify::Left || utf8.size() <= kShortText)
        return utf8;
    // A 100000-byte text is probed at 4096, 16384 and 65536 bytes; if no prefix is wider than the
    // box, the whole text is returned.
    TextGlyphs probe;
    // Growing prefixes: the work stays linear in the part that shows.
    for (size_t n = kShortText; n < utf8.size(); n *= 4) {
        size_t cut = n;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
            --cut;  // not inside a UTF-8 sequence
        const std::string_view prefix = utf8.substr(0, cut);
        fonts.Glyphs(font, prefix, probe);
        if (probe.width > width)
            return prefix;
    }
    return utf8;
}

std::vector<TextRun> LayoutLine(FontManager &fonts, const Font &font, std::string_view utf8,
                                double left, double top, double width, double height,
                                Justify justify, bool truncate) {
    TextGlyphs text;
    fonts.Glyphs(font, VisiblePart(fonts, font, utf8, width, justify, truncate), text);
    std::vector<TextRun> runs;
    PlaceLine(text, Box{left, top, width, height}, justify, truncate,
              [&](size_t b, size_t e, double x, double y) {
                  TextRun &run = runs.emplace_back();
                  run.face = text.chars[b].face;
                  // A negative font size counts by its magnitude.
                  run.sizePt = static_cast<float>(std::fabs(static_cast<double>(font.Size)));
                  run.x = x;
                  run.y = y;
                  run.color = font.Color;
                  run.underline = font.Style & fsUnderline;
                  run.strikeOut = font.Style & fsStrikeOut;
                  run.glyphs.reserve(e - b);
                  run.advances.reserve(e - b);
                  run.chars.reserve(e - b);
                  for (size_t i = b; i < e; ++i) {
                      run.glyphs.push_back(text.chars[i].glyph);
                      run.advances.push_back(text.chars[i].advance);
                      run.chars.push_back(text.chars[i].ch);
                  }
              });
    return runs;
}

std::string FormatStatus(std::string_view format, int page) {
    std::string out;
    std::string number = std::to_string(page);
    for (size_t i = 0; i < format.size(); ++i) {
        // A % at the end or before another character is copied as it is; with page 7, "%%p" gives
        // "%7".
        if (format[i] == '%' && i + 1 < format.size() &&
            (format[i + 1] == 'p' || format[i + 1] == 'P')) {
            out += number;
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}

}  // namespace qrp::pack::snapshot
