// Where the glyphs of one line of text go in a box; shared by LayoutLine and
// the writer's AddText, which encodes the pieces without building runs.
#pragma once

#include "pack/fonts/font_manager.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::snapshot {

struct Box {
    double left = 0, top = 0, width = 0, height = 0;
};

// The part of a line's text that can show in a box of `width` inches. A
// truncated left-justified text shows nothing past the right edge, so a long
// one (a cell of megabytes) is cut to a prefix a little wider than the box
// before its characters are turned into glyphs, which cost several times the
// text's bytes. Other texts are whole.
std::string_view VisiblePart(FontManager &fonts, const Font &font, std::string_view utf8,
                             double width, Justify justify, bool truncate);

// How far a right-justified text keeps off its box's right edge, when the
// box has that room to spare (a text that fills its box stays put). A rule
// at a cell's right edge is stroked half into the cell: an amount ending on
// its box's edge, 0.02 inch inside the rule, would print 1.4 pt from the
// rule's ink, and on a 96 dpi screen touch it.
inline constexpr double kRightInset = 0.25 / 72;

// Calls piece(begin, end, x, baseline) for every stretch [begin, end) of the
// text's characters that is drawn, all in one face, x being the origin of its
// first glyph. A change of face starts a new stretch.
template <class Piece>
void PlaceLine(const TextGlyphs &text, const Box &box, Justify justify, bool truncate,
               Piece &&piece) {
    const double baseline = box.top + text.ascent;
    double x = box.left;
    if (justify == Justify::Right) {
        const double spare = box.width - text.width;
        x = box.left + spare - (spare > kRightInset ? kRightInset : (spare > 0 ? spare : 0));
    } else if (justify == Justify::Center) {
        x = box.left + (box.width - text.width) / 2;
    }
    const CharGlyph *chars = text.chars.data();
    const size_t n = text.chars.size();
    if (!truncate) {
        size_t begin = 0;
        double beginX = x;
        for (size_t i = 0; i < n; ++i) {
            if (chars[i].face != chars[begin].face) {
                piece(begin, i, beginX, baseline);
                begin = i;
                beginX = x;
            }
            x += chars[i].advance;
        }
        if (n)
            piece(begin, n, beginX, baseline);
        return;
    }
    // A glyph touching an edge within rounding (far below a printer's dot) stays.
    constexpr double kSlack = 1e-6;
    const double minX = box.left - kSlack;
    const double maxX = box.left + box.width + kSlack;
    size_t begin = n;  // start of the current kept stretch; n: none
    double beginX = 0;
    for (size_t i = 0; i < n; ++i) {
        double a = chars[i].advance;
        bool inside = x >= minX && x + a <= maxX;
        if (begin != n && (!inside || chars[i].face != chars[begin].face)) {
            piece(begin, i, beginX, baseline);
            begin = n;
        }
        if (inside && begin == n) {
            begin = i;
            beginX = x;
        }
        x += a;
    }
    if (begin != n)
        piece(begin, n, beginX, baseline);
}

}  // namespace qrp::pack::snapshot
