// Where the glyphs of one line of text go in a box; shared by LayoutLine and
// the writer's AddText, which encodes the pieces without building runs.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "pack/fonts/font_manager.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::snapshot {

struct Box {
    double left = 0, top = 0, width = 0, height = 0;
};

// The stretch of page across which a glyph can still reach the paper, in
// inches from the page's left edge; the default reaches everywhere.
struct Reach {
    double left = -std::numeric_limits<double>::infinity();
    double right = std::numeric_limits<double>::infinity();
};

// The outputs print a page from its left edge through a scale (at 10 % the
// paper shows ten page widths; a stored setting may go lower), the layout
// having moved the items by the offsets already: nothing left of the edge
// shows, and a page's worth there covers any glyph's overhang. To the
// right the reach holds down to a 1 % scale. The left side stays close:
// a run begun far off the paper would carry the rounding of every advance
// it holds onto the glyphs that show.
inline constexpr double kReachPages = 100;
inline Reach PaperReach(double pageWidth, double pageHeight) {
    const double size = std::max(std::fabs(pageWidth), std::fabs(pageHeight));
    if (!std::isfinite(size))
        return Reach{};
    return Reach{-size, (kReachPages + 1) * size};
}

// The characters of one line that can show, and where the first one goes.
struct LineGlyphs {
    TextGlyphs text;   // the kept characters, `text.width` their advances
    double x = 0;      // origin of the first kept character
    TextGlyphs piece;  // room for walking a long text
};

// How far a right-justified text keeps off its box's right edge, when the
// box has that room to spare (a text that fills its box stays put). A rule
// at a cell's right edge is stroked half into the cell: an amount ending on
// its box's edge, 0.02 inch inside the rule, would print 1.4 pt from the
// rule's ink, and on a 96 dpi screen touch it.
inline constexpr double kRightInset = 0.25 / 72;

// Where a line of `width` inches starts in its box.
inline double LineStart(const Box &box, Justify justify, double width) {
    if (justify == Justify::Right) {
        const double spare = box.width - width;
        return box.left + spare - (spare > kRightInset ? kRightInset : (spare > 0 ? spare : 0));
    }
    if (justify == Justify::Center)
        return box.left + (box.width - width) / 2;
    return box.left;
}

// A glyph touching a box's edge within rounding (far below a printer's dot)
// is inside it.
inline constexpr double kEdgeSlack = 1e-6;

// The characters of a line in a box that a truncated text keeps (those
// inside the box) or an untruncated one draws, less those beyond `reach`.
// A long text (a parameter of megabytes) is walked piece by piece, keeping
// only those: its glyphs would cost several times its bytes, and a
// justified one must still be measured whole to know where it starts. The
// kept characters have the positions the whole line gives them, so a line
// that lies within reach is placed as if it had been shaped whole.
void VisibleGlyphs(FontManager &fonts, const Font &font, std::string_view utf8, const Box &box,
                   Justify justify, bool truncate, const Reach &reach, LineGlyphs &out);

// Calls piece(begin, end, x, baseline) for every stretch [begin, end) of the
// line's kept characters that is drawn, all in one face, x being the origin
// of its first glyph. A change of face starts a new stretch.
template <class Piece>
void PlaceLine(const LineGlyphs &line, const Box &box, bool truncate, Piece &&piece) {
    const TextGlyphs &text = line.text;
    const double baseline = box.top + text.ascent;
    double x = line.x;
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
    const double minX = box.left - kEdgeSlack;
    const double maxX = box.left + box.width + kEdgeSlack;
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
