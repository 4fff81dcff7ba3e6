// Where the glyphs of one line of text go in a box; shared by LayoutLine and
// the writer's AddText, which encodes the pieces without building runs.
#pragma once

#include "pack/fonts/font_manager.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::snapshot {

struct Box {
    double left = 0, top = 0, width = 0, height = 0;
};

// Calls piece(spanIndex, begin, end, x, baseline) for every stretch of glyphs
// [begin, end) of a span that is drawn, x being the origin of its first glyph.
template <class Piece>
void PlaceLine(FontManager &fonts, const Font &font, const ShapedText &shaped, const Box &box,
               Justify justify, bool truncate, Piece &&piece) {
    double baseline = box.top + fonts.Ascent(font);
    double x = box.left;
    if (justify == Justify::Right) {
        x = box.left + box.width - shaped.width;
    } else if (justify == Justify::Center) {
        x = box.left + (box.width - shaped.width) / 2;
    }
    // A glyph touching an edge within rounding (far below a printer's dot) stays.
    constexpr double kSlack = 1e-6;
    double minX = box.left - kSlack;
    double maxX = box.left + box.width + kSlack;
    for (size_t s = 0; s < shaped.spans.size(); ++s) {
        const GlyphSpan &span = shaped.spans[s];
        size_t n = span.advances.size();
        if (!truncate) {
            if (n)
                piece(s, size_t{0}, n, x, baseline);
            for (float a : span.advances)
                x += a;
            continue;
        }
        size_t begin = n;  // start of the current kept stretch
        double beginX = 0;
        for (size_t i = 0; i < n; ++i) {
            double a = span.advances[i];
            bool inside = x >= minX && x + a <= maxX;
            if (inside && begin == n) {
                begin = i;
                beginX = x;
            } else if (!inside && begin != n) {
                piece(s, begin, i, beginX, baseline);
                begin = n;
            }
            x += a;
        }
        if (begin != n)
            piece(s, begin, n, beginX, baseline);
    }
}

}  // namespace qrp::pack::snapshot
