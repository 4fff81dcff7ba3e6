// Drawing conventions the PDF writer and the raster output share, so that a
// page prints as it is shown.
#pragma once

#include <algorithm>
#include <array>

#include "pack/snapshot/page.h"

namespace qrp::pack::output {

// Slant of synthetic italics (about 12 degrees), and the stroke width of
// synthetic bold as a fraction of the font size.
inline constexpr double kItalicSlant = 0.21;
inline constexpr double kBoldStroke = 0.03;

// Dash pattern (on, off) in inches of a line style at a line width; solid
// lines have none.
inline std::array<double, 2> DashPattern(snapshot::LineStyle style, double width) {
    const double unit = std::max(width, 1.0 / 144);
    switch (style) {
        case snapshot::LineStyle::Dot:
            return {unit, unit};
        case snapshot::LineStyle::Dash:
            return {4 * unit, 2 * unit};
        default:
            return {0, 0};
    }
}

inline double Red(uint32_t c) {
    return ((c >> 16) & 0xFF) / 255.0;
}
inline double Green(uint32_t c) {
    return ((c >> 8) & 0xFF) / 255.0;
}
inline double Blue(uint32_t c) {
    return (c & 0xFF) / 255.0;
}

}  // namespace qrp::pack::output
