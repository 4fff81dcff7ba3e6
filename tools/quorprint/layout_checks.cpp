/*
 * Finds texts and cells that do not fit the place where a report prints them, and returns one line
 * of message for each finding. A list report is measured in inches from a LayoutState whose column
 * widths, title row heights and scale must already be filled in; it is only read here.
 * CheckListLayout passes one vector through the table, title and total checks, which append to it
 * and share CheckWrapped for text height and CheckShares for cell widths. CheckPositionLayout
 * needs no state: it compares item edges with the page size straight from the attributes, in
 * millimetres.
 */
#include "layout_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "config/helpers.h"
#include "layout/shared.h"
#include "layout/steps.h"
#include "pack/engine/text_measure.h"
#include "pack/fonts/font.h"
#include "pack/fonts/font_manager.h"

namespace quorprint {

namespace {

using qrp::Trim;
using qrp::xml::Node;
namespace config = qrp::config;
namespace layout = qrp::layout;

// About 0.025 mm, far below the one decimal the messages show.
constexpr double kSlack = 0.001;  // inches: rounding, not a fault

// Layout widths are in inches but the messages speak in millimetres: 0.5 becomes "12.7".
std::string Mm(double inches) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", inches * 25.4);
    return text;
}

// How far below the cell's top the ink of the last of `lines` lines reaches,
// placed as the builders place a wrapped memo: centred by the rule's line
// height when the lines fit it, from the cell's top when not; the lines
// themselves follow each other at the font's printed line spacing.
double PrintedDepth(size_t lines, double cell_height, double line_height, double spacing,
                    double ink) {
    // A count of 0 is taken as 1, so that (n - 1) below cannot turn negative and pull the depth
    // upwards.
    const double n = static_cast<double>(std::max<size_t>(lines, 1));
    const double spare = cell_height - n * line_height;
    // With a cell height of 0.5 and two lines of 0.2, spare is 0.1 and the text starts at 0.05.
    // With three lines spare is negative and the text starts at the cell's top.
    const double top = spare < 0 ? 0 : spare / 2;
    // Only the gaps between lines count as spacing; the last line adds its ink alone. Continuing
    // with two lines, a spacing of 0.16 and ink of 0.15 give 0.05 + 0.16 + 0.15 = 0.36.
    return top + (n - 1) * spacing + ink;
}

// A wrapped text prints more lines than its fixed-height cell holds: its
// last lines run over the cell's bottom rule into the cell below. The lines
// are those the engine will print, in the printed font.
void CheckWrapped(const std::string &element, const qrp::pack::Font &font, const std::string &text,
                  double width, double height, std::vector<std::string> &findings,
                  const char *what = "文字") {
    // Callers subtract a margin from the cell width first, so a very narrow cell can arrive with a
    // width of zero or less; it is skipped, not measured.
    if (Trim(text).empty() || width <= 0)
        return;
    const size_t lines = qrp::pack::PrintedLineCount(font, text, width);
    const double line_height = qrp::pack::FontLineHeight(font.Name, font.Size);
    qrp::pack::FontManager &fonts = qrp::pack::FontManager::Shared();
    const double spacing = fonts.LineSpacing(font);
    const double ink = fonts.Ascent(font) + fonts.Descent(font);
    // The rule's own measure (lines of its line height) and the ink as printed.
    auto fits = [&](size_t n) {
        // Both tests are needed, because a font's printed spacing can exceed the rule's line
        // height. In a cell of 0.5, three lines of 0.16 take 0.48 and pass the first test; with
        // spacing and ink of 0.17 the depth is 0.01 + 0.34 + 0.17 = 0.52, which fails the second.
        return static_cast<double>(n) * line_height <= height + kSlack &&
               PrintedDepth(n, height, line_height, spacing, ink) <= height + kSlack;
    };
    if (fits(lines))
        return;
    // Counts up to the last line number before the first that does not fit. It stays below
    // `lines`, which is already known not to fit, and is 0 when not even one line has room.
    size_t room = 0;
    while (room + 1 < lines && fits(room + 1))
        ++room;
    findings.push_back(element + "：" + what + "“" + std::string(Trim(text)) + "”在 " + Mm(width) +
                       " 毫米宽的格内要折成 " + std::to_string(lines) + " 行，格高 " + Mm(height) +
                       " 毫米只容 " + std::to_string(room) + " 行");
}

// Cells of a row take their share of the width from left to right; a cell
// whose share does not fit in what is left is cut to the rest or dropped.
void CheckShares(const std::string &row_name, const std::vector<Node> &cells, double width,
                 std::vector<std::string> &findings) {
    double x = 0;
    int number = 0;
    for (const Node &cell : cells) {
        ++number;
        const double share = layout::ParsePercent(cell.Attribute("LengthBase")) * width;
        // Shares of 0.5 and 0.6 in a width of 7 inches: the second cell would end at 3.5 + 4.2 =
        // 7.7, so cell 2 is reported as reaching 195.6 mm of 177.8. Shares adding up to exactly
        // the width pass thanks to the slack.
        if (x + share > width + kSlack) {
            findings.push_back(row_name + "第 " + std::to_string(number) + " 格（LengthBase=" +
                               std::string(Trim(cell.Attribute("LengthBase"))) +
                               "）超出报表区域：它到 " + Mm(x + share) + " 毫米，区域只有 " +
                               Mm(width) + " 毫米宽");
            return;  // the cells after it have no room either
        }
        x += share;
    }
}

// Total items print one after another, each as wide as the columns it covers, whatever its
// BeginIndex says. The check follows that running position and compares it with the left edge of
// the column the item names.
void CheckTotals(Node root, const layout::LayoutState &s, std::vector<std::string> &findings) {
    const Node total = layout::FindBand(root, "Total");
    if (!total || s.VisibleColumnCount == 0)
        return;
    auto column_left = [&](size_t position) {  // from 0
        double left = 0;
        for (size_t i = 0; i < position && i < s.ColumnWidths.size(); ++i)
            left += s.ColumnWidths[i];
        return left;
    };
    double x = 0;
    int number = 0;
    for (const Node &item : total.ChildNodes()) {
        // Only elements are counted, so the number in the message matches the items as written in
        // the configuration.
        if (!item.IsElement())
            continue;
        ++number;
        int begin = config::AttrInt(item, "BeginIndex");
        int count = config::AttrInt(item, "Count");
        // BeginIndex counts from 1. A missing, zero or negative BeginIndex or Count is read as 1.
        begin = begin <= 0 ? 1 : begin;
        count = count <= 0 ? 1 : count;
        double width = 0;
        for (int p = begin; p < begin + count; ++p) {
            // Positions past the last column add no width, so an item wholly outside the columns
            // has width 0 and is not reported below.
            if (static_cast<size_t>(p - 1) < s.ColumnWidths.size())
                width += s.ColumnWidths[static_cast<size_t>(p - 1)];
        }
        const double wanted = column_left(static_cast<size_t>(begin - 1));
        // With columns of 1, 2 and 1.5 inches, an item for column 1 followed by one for column 3
        // leaves x at 1 while column 3 starts at 3, so the second item is reported at 25.4 mm
        // against 76.2.
        if (width > 0 && std::fabs(x - wanted) > kSlack) {
            findings.push_back("Total 带第 " + std::to_string(number) +
                               " 项（BeginIndex=" + std::to_string(begin) + "）印在 " + Mm(x) +
                               " 毫米处，第 " + std::to_string(begin) + " 列却从 " + Mm(wanted) +
                               " 毫米开始：合计项没有按列的顺序覆盖每个列位置，这一项印在其他列下");
        }
        // Moves on from where the item really prints, not from where it belongs, so one skipped
        // column can bring a finding for several later items.
        x += width;
    }
}

// Each of the three row types finds its cell widths differently: detail rows from the columns,
// parent rows from a span of columns, text rows from percentages of the whole width.
void CheckTitles(Node root, const layout::LayoutState &s, std::vector<std::string> &findings) {
    const Node titles = layout::FindBand(root, "DataTitle");
    const Node view = layout::FindBand(root, "DataView");
    if (!titles || s.VisibleColumnCount == 0)
        return;
    const std::vector<Node> columns = view ? view.ChildNodes() : std::vector<Node>{};
    const std::vector<Node> rows = titles.ChildNodes();
    // Text rows share the columns' total width, except at a scale of 100 when the columns fill at
    // most nine tenths of the region. In a region of 10 inches, columns of 8 give rows of 10, but
    // columns of 9.5 give rows of 9.5.
    double width = s.ColumnsWidth;
    if (s.ScalePercent == 100 && 0.9 * s.RegionWidth >= s.ColumnsWidth)
        width = s.RegionWidth;
    const qrp::pack::Font title_font;  // titles print in Arial 10
    // The index i pairs a child node with its entry in TitleRowHeights, so nodes that are not rows
    // are skipped inside the loop and not filtered out beforehand, which would shift the pairing.
    for (size_t i = 0; i < rows.size() && i < s.TitleRowHeights.size(); ++i) {
        const Node &row = rows[i];
        if (!row.IsElement() || !config::SameName(Trim(row.Name()), "Row"))
            continue;
        const std::string type(Trim(row.Attribute("Type")));
        const std::string row_name =
            "DataTitle 带第 " + std::to_string(i + 1) + " 行（" + type + "）";
        if (config::SameName(type, "RvTitleDetail")) {
            // Column j takes its title from child node j of the DataView band; columns of width 0
            // are passed over without losing their index.
            for (size_t j = 0; j < s.ColumnWidths.size() && j < columns.size(); ++j) {
                if (s.ColumnWidths[j] == 0)
                    continue;
                const layout::CellRect r = layout::GetTitleCellRect(s, i, j, 1);
                const std::string title(Trim(columns[j].Attribute("Title")));
                CheckWrapped("DataField " + std::string(Trim(columns[j].Attribute("Field"))),
                             title_font, title, r.width - 0.02, r.height, findings,
                             "列标题比列宽长，");
            }
        } else if (config::SameName(type, "RvTitleParent")) {
            int number = 0;
            for (const Node &cell : row.ChildElements()) {
                ++number;
                int begin = config::AttrInt(cell, "BeginIndex");
                int count = config::AttrInt(cell, "Count");
                // BeginIndex counts from 1 and GetTitleCellRect from 0, hence the subtraction; a
                // missing or non-positive Count spans one column.
                const layout::CellRect r =
                    layout::GetTitleCellRect(s, i, static_cast<size_t>(begin <= 0 ? 0 : begin - 1),
                                             static_cast<size_t>(count <= 0 ? 1 : count));
                if (config::SameName(cell.Attribute("Type"), "RvText") && r.width > 0)
                    CheckWrapped(row_name + "第 " + std::to_string(number) + " 格", title_font,
                                 Trim(cell.Text()), r.width - 0.02, r.height, findings);
            }
        } else if (config::SameName(type, "RvTitleText")) {
            const std::vector<Node> cells = row.ChildElements();
            CheckShares(row_name, cells, width, findings);
            double x = 0;
            int number = 0;
            for (const Node &cell : cells) {
                ++number;
                if (x >= width)
                    break;
                // Must run before the type test: x moves nowhere else in this loop, so a cell that
                // is not text still has to take its width for the next one to be placed right.
                const double k = layout::TakeCellWidth(
                    layout::ParsePercent(cell.Attribute("LengthBase")) * width, width, x);
                if (!config::SameName(cell.Attribute("Type"), "RvText"))
                    continue;
                qrp::pack::Font font;
                layout::ApplyFontSpec(font, cell.Attribute("Font"));
                CheckWrapped(row_name + "第 " + std::to_string(number) + " 格", font,
                             Trim(cell.Text()), k - 0.04, s.TitleRowHeights[i], findings);
            }
        }
    }
}

// Header and footer tables: cells in rows of fixed height.
void CheckTables(Node root, const layout::LayoutState &s, std::vector<std::string> &findings) {
    for (const char *band_type : {"Header", "Footer"}) {
        const Node band = layout::FindBand(root, band_type);
        if (!band)
            continue;
        // The tables are placed in the part of the band that prints inside
        // the paper's printable area at the scale used.
        const double width = layout::InsideFrame(s.Printable, s.LeftMargin, s.RegionWidth).width;
        int table_number = 0;
        for (const Node &table : band.ChildElements()) {
            if (!config::SameName(Trim(table.Name()), "RowTable"))
                continue;
            // Only RowTable elements are numbered, while rows and cells below count every child
            // element.
            ++table_number;
            int row_number = 0;
            for (const Node &row : table.ChildElements()) {
                ++row_number;
                const std::string row_name = std::string(band_type) + " 带第 " +
                                             std::to_string(table_number) + " 个 RowTable 第 " +
                                             std::to_string(row_number) + " 行";
                const std::vector<Node> cells = row.ChildElements();
                CheckShares(row_name, cells, width, findings);
                const double row_height = config::MmToInch(config::AttrFloat(row, "Height"));
                double x = 0;
                int number = 0;
                for (const Node &cell : cells) {
                    ++number;
                    if (x >= width)
                        break;
                    const double k = layout::TakeCellWidth(
                        layout::ParsePercent(cell.Attribute("LengthBase")) * width, width, x);
                    const double own = config::MmToInch(config::AttrFloat(cell, "Height"));
                    // A cell without a positive Height of its own takes the row's.
                    const double cell_height = own > 0 ? own : row_height;
                    const std::string cell_name = row_name + "第 " + std::to_string(number) + " 格";
                    if (config::SameName(cell.Attribute("Type"), "RvLines")) {
                        // Line items stack in the cell, each in its own height.
                        int line_number = 0;
                        for (const Node &line : cell.ChildElements()) {
                            ++line_number;
                            if (!config::SameName(line.Attribute("Type"), "RvText"))
                                continue;
                            const double line_own =
                                config::MmToInch(config::AttrFloat(line, "Height"));
                            qrp::pack::Font font;
                            layout::ApplyFontSpec(font, line.Attribute("Font"));
                            // A line without a positive Height is measured against the whole
                            // cell's height.
                            CheckWrapped(cell_name + "第 " + std::to_string(line_number) + " 行",
                                         font, line.Text(), k - 0.04,
                                         line_own > 0 ? line_own : cell_height, findings);
                        }
                        continue;
                    }
                    if (!config::SameName(cell.Attribute("Type"), "RvText"))
                        continue;
                    qrp::pack::Font font;
                    layout::ApplyFontSpec(font, cell.Attribute("Font"));
                    CheckWrapped(cell_name, font, cell.Text(), k - 0.04, cell_height, findings);
                }
            }
        }
    }
}

}  // namespace

std::vector<std::string> CheckListLayout(Node root, const layout::LayoutState &state) {
    std::vector<std::string> findings;
    CheckTables(root, state, findings);
    CheckTitles(root, state, findings);
    CheckTotals(root, state, findings);
    return findings;
}

// Looks only at the first Band and at the right and bottom edges of its items; a page size that is
// missing or zero switches off the test for that direction.
std::vector<std::string> CheckPositionLayout(Node root) {
    std::vector<std::string> findings;
    const Node band = root.FirstChildElement("Band");
    if (!band)
        return findings;
    const double width = config::AttrFloat(band, "Width");
    const double height = config::AttrFloat(band, "Height");
    int number = 0;
    for (const Node &item : band.ChildElements()) {
        ++number;
        const double right = config::AttrFloat(item, "X") + config::AttrFloat(item, "Width");
        const double bottom = config::AttrFloat(item, "Y") + config::AttrFloat(item, "Height");
        const std::string name = "Band 第 " + std::to_string(number) + " 项（" +
                                 std::string(Trim(item.Attribute("Type"))) + "）";
        // An item at X 180 with Width 40 ends at 220 and is reported on a page 210 wide. An item
        // over both edges gets one finding, for the right edge. The tolerance of 0.01 is in
        // millimetres here, unlike kSlack.
        if (width > 0 && right > width + 0.01) {
            char text[96];
            std::snprintf(text, sizeof text, "超出页面：右边在 %.1f 毫米，页宽只有 %.1f 毫米",
                          right, width);
            findings.push_back(name + "：" + text);
        } else if (height > 0 && bottom > height + 0.01) {
            char text[96];
            std::snprintf(text, sizeof text, "超出页面：下边在 %.1f 毫米，页高只有 %.1f 毫米",
                          bottom, height);
            findings.push_back(name + "：" + text);
        }
    }
    return findings;
}

}  // namespace quorprint
