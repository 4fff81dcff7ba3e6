/*
 * Turns one line of text into positioned glyph runs and fills page numbers into status texts.
 * LayoutLine has VisibleGlyphs shape the text and find its start, then PlaceLine cuts the result
 * into stretches of one face, each becoming a TextRun. Both share a LineGlyphs, whose x must match
 * the first kept character, since PlaceLine adds up advances from there.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pack/snapshot/placement.h"

namespace qrp::pack::snapshot {

void VisibleGlyphs(FontManager &fonts, const Font &font, std::string_view utf8, const Box &box,
                   Justify justify, bool truncate, const Reach &reach, LineGlyphs &out) {
    constexpr size_t kShortText = 4096;  // bytes: shaped whole
    constexpr size_t kPiece = 4096;      // characters shaped at a time
    TextGlyphs &text = out.text;
    // A short text is kept whole, whatever the reach; with truncate, PlaceLine still drops what
    // crosses the box.
    if (utf8.size() <= kShortText) {
        fonts.Glyphs(font, utf8, text);
        out.x = LineStart(box, justify, text.width);
        return;
    }
    // Width sums the advances in the order the placing below adds them, so
    // the start and every kept position are those of the whole line.
    const double width = justify == Justify::Left ? 0 : fonts.Width(font, utf8);
    double lo = reach.left, hi = reach.right;
    // The same slack as in PlaceLine, so no glyph it would draw is lost here.
    if (truncate) {
        lo = std::max(lo, box.left - kEdgeSlack);
        hi = std::min(hi, box.left + box.width + kEdgeSlack);
    }
    double x = LineStart(box, justify, width);
    out.x = x;
    text.chars.clear();
    text.width = 0;
    bool kept = false;
    // Advances are never negative: past `hi` nothing comes back.
    for (size_t pos = 0; pos < utf8.size() && !(x > hi);) {
        pos = fonts.GlyphsFrom(font, utf8, pos, kPiece, out.piece);
        text.ascent = out.piece.ascent;
        for (const CharGlyph &c : out.piece.chars) {
            if (x > hi)
                break;
            // This test is looser than PlaceLine's: with lo near 1, a glyph at 0.95 with advance
            // 0.1 ends at 1.05 and is kept, and a truncating PlaceLine then drops it.
            if (x + c.advance >= lo) {
                if (!kept) {
                    kept = true;
                    out.x = x;
                }
                text.chars.push_back(c);
                text.width += c.advance;
            }
            // Skipped characters advance x too, or later ones would shift left.
            x += c.advance;
        }
    }
}

std::vector<TextRun> LayoutLine(FontManager &fonts, const Font &font, std::string_view utf8,
                                double left, double top, double width, double height,
                                Justify justify, bool truncate) {
    LineGlyphs line;
    const Box box{left, top, width, height};
    VisibleGlyphs(fonts, font, utf8, box, justify, truncate, Reach{}, line);
    const TextGlyphs &text = line.text;
    std::vector<TextRun> runs;
    PlaceLine(line, box, truncate, [&](size_t b, size_t e, double x, double y) {
        TextRun &run = runs.emplace_back();
        // The stretch has a single face, so its first character speaks for all.
        run.face = text.chars[b].face;
        // Only the magnitude of Size counts; its sign is dropped.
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
        // A percent sign at the end or before another character is copied as it stands: for page
        // 3, "%%p" gives "%3".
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
