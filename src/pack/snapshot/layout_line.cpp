#include <cstdlib>

#include "pack/snapshot/placement.h"

namespace qrp::pack::snapshot {

std::vector<TextRun> LayoutLine(FontManager &fonts, const Font &font, std::string_view utf8,
                                double left, double top, double width, double height,
                                Justify justify, bool truncate) {
    const ShapedText &shaped = fonts.Shape(font, utf8);
    std::vector<TextRun> runs;
    struct Piece {
        size_t span, begin, end;
        double x;
    };
    std::vector<Piece> pieces;
    double baseline = top;
    PlaceLine(fonts, font, shaped, Box{left, top, width, height}, justify, truncate,
              [&](size_t s, size_t b, size_t e, double x, double y) {
                  pieces.push_back({s, b, e, x});
                  baseline = y;
              });
    for (const Piece &p : pieces) {
        const GlyphSpan &span = shaped.spans[p.span];
        TextRun &run = runs.emplace_back();
        run.face = span.face;
        run.sizePt = static_cast<float>(std::abs(font.Size));
        run.x = p.x;
        run.y = baseline;
        run.color = font.Color;
        run.underline = font.Style & fsUnderline;
        run.strikeOut = font.Style & fsStrikeOut;
        run.glyphs.assign(span.glyphs.begin() + p.begin, span.glyphs.begin() + p.end);
        run.advances.assign(span.advances.begin() + p.begin, span.advances.begin() + p.end);
        run.chars.assign(span.chars.begin() + p.begin, span.chars.begin() + p.end);
    }
    return runs;
}

std::string FormatStatus(std::string_view format, int page) {
    std::string out;
    std::string number = std::to_string(page);
    for (size_t i = 0; i < format.size(); ++i) {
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
