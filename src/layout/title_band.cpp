/*
 * Lays out the column title band of a report: text rows, spanning parent titles, one title per
 * column and column numbers, with the rules around them. BuildTitleBand makes the band, has
 * BuildTitleGrid fill the row heights and cell ids in the layout state, then hands the rows, top
 * to bottom, to the builder for their type. Equal ids in neighbouring rows of a column mean one
 * merged cell; GetTitleCellRect turns them into a rectangle and IsTitleRowContiguous decides how
 * the row is ruled. The row builders read that state, so the grid must be built before them.
 */
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "base/text.h"
#include "config/helpers.h"
#include "layout/shared.h"
#include "layout/steps.h"
#include "pack/fonts/font_manager.h"

namespace qrp::layout {

namespace {

// The grid holds one id per title row and column position; beyond this a
// configuration is not a report but an attempt to exhaust memory.
constexpr size_t kMaxGridCells = size_t{1} << 24;

// Positions b - 1 .. b + e - 2 of a "BeginIndex"/"Count" pair (each 1 when 0
// or less), as a half-open range from 0.
struct Span {
    int64_t first = 0;
    int64_t count = 1;
};
// BeginIndex 3 with Count 2 gives {2, 2}, the positions 2 and 3. The end is not checked against
// the column count here; BuildTitleGrid and GetTitleCellRect each clip it.
Span ReadSpan(xml::Node element) {
    int64_t b = config::AttrInt(element, "BeginIndex");
    int64_t e = config::AttrInt(element, "Count");
    if (b <= 0)
        b = 1;
    if (e <= 0)
        e = 1;
    return {b - 1, e};
}

// Distance from the band's top to the bottom of this row, the row itself included: heights 0.3 and
// 0.25 give 0.55 for row 1.
double RowBottom(const LayoutState &s, size_t row) {
    double bottom = 0;
    for (size_t q = 0; q <= row && q < s.TitleRowHeights.size(); ++q)
        bottom += s.TitleRowHeights[q];
    return bottom;
}

// The row's own edges in inches from the band's top. When full is set, the rule under the row is
// already taken care of across all columns and RuleCell adds none.
struct Framing {
    double top = 0;
    double bottom = 0;
    bool full = false;
};

// Rules above and below a parent, detail or index row.
Framing FrameRow(LayoutContext &context, size_t index, pack::TRaveBand &band, pack::TRavePage &page,
                 std::string_view previousType) {
    const LayoutState &s = context.State;
    Framing f;
    // The last row draws no rule below itself, because BuildTitleBand already rules the band's
    // bottom edge.
    const bool last = index + 1 >= s.TitleRowHeights.size();
    f.bottom = RowBottom(s, index);
    f.top = f.bottom - s.TitleRowHeights[index];
    // After a parent, detail or index row, the rules under that row already serve as this row's
    // top edge.
    if (previousType.empty() || previousType == "RvTitleText")
        AddHLine(context, page, &band, f.top, 0, s.ColumnsWidth);
    f.full = last;
    if (!last && IsTitleRowContiguous(s, index)) {
        AddHLine(context, page, &band, f.bottom, 0, s.ColumnsWidth);
        f.full = true;
    }
    return f;
}

// Draws a cell's right edge, and its bottom edge when the row has no full rule. The left edge
// comes from the cell before it or from the band's left rule. The vertical rule uses the cell's
// own top and height, so a cell merged upwards is ruled through all the rows it takes.
void RuleCell(LayoutContext &context, pack::TRaveBand &band, pack::TRavePage &page,
              const Framing &f, const CellRect &r) {
    AddVLine(context, page, &band, r.top, r.left + r.width, r.height);
    if (!f.full)
        AddHLine(context, page, &band, f.bottom, r.left, r.width);
}

void SetTitleFont(pack::TRaveText &text) {
    text.Font.Name = "Arial";
    text.Font.Size = 10;
    text.Font.Style = 0;
    text.FontJustify = pack::pjCenter;
    text.Truncate = true;
}

// A fixed title text wrapped into its cell.
void AddWrappedTitle(LayoutContext &context, pack::TRaveBand &band, pack::TRavePage &page,
                     const CellRect &r, const std::string &text, double h) {
    auto *memo = CreateNamed<pack::TRaveMemo>(context, page, &band, "RvMemo");
    SetTitleFont(*memo);
    memo->Text = text;
    // The text is inset by 0.01 inch on both sides, which keeps it off the vertical rules.
    memo->Left = r.left + 0.01;
    memo->Width = r.width - 0.02;
    PlaceWrappedMemo(*memo, r.top, r.height, h);
    Announce(context, *memo);
}

}  // namespace

// Returns the band height, the sum of the row heights. Ids are assigned from the bottom row up: a
// row starts with a copy of the ids below it, then overwrites the columns it has its own cells
// for. With three columns, a detail row gets 1, 2, 3; a parent row above it spanning the first two
// becomes 4, 4, 3, so the third column's title fills both rows.
double BuildTitleGrid(LayoutState &s, xml::Node dataTitle) {
    const std::vector<xml::Node> rows =
        dataTitle ? dataTitle.ChildNodes() : std::vector<xml::Node>{};
    const size_t n = rows.size();
    const size_t columns = static_cast<size_t>(std::max(s.ColumnCount, 0));
    // Dividing the limit avoids an overflow in n * columns, and the test for zero columns protects
    // the division. The exception leaves before the state is changed.
    if (columns != 0 && n > kMaxGridCells / columns)
        throw std::length_error("title grid too large");
    // There is one entry per child node, comments included, so that an index here matches the node
    // index BuildTitleBand passes to the row builders. Nodes that are not rows keep height 0.
    s.TitleRowHeights.assign(n, 0.0);
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!rows[i].IsElement() || rows[i].Name() != "Row")
            continue;
        double h = config::MmToInch(config::AttrFloat(rows[i], "Height"));
        // A height of zero or less becomes 0.3 inch.
        if (h <= 0)
            h = 0.3;
        s.TitleRowHeights[i] = h;
        total += h;
    }
    s.TitleCellIds.assign(n, {});
    int counter = 0;
    // Counts down without letting the unsigned index wrap: three rows are visited as 2, 1, 0, and
    // no rows skip the loop.
    for (size_t k = n; k-- > 0;) {
        std::vector<int> &ids = s.TitleCellIds[k];
        if (k + 1 < n)
            ids = s.TitleCellIds[k + 1];
        else
            ids.assign(columns, 0);
        // Non-element nodes (comments) carry no attributes: rows without a type.
        const std::string type = rows[k].Attribute("Type");
        // Each column gets a fresh id, so these rows never merge with the row below, though an
        // uncovered column of a parent row above can still take the id over.
        if (config::SameName(type, "RvTitleIndex") || config::SameName(type, "RvTitleDetail")) {
            for (size_t j = 0; j < columns; ++j)
                ids[j] = ++counter;
        } else if (config::SameName(type, "RvTitleParent")) {
            for (const xml::Node &cell : rows[k].ChildElements()) {
                if (cell.Name() != "TitleFiled")
                    continue;
                const Span span = ReadSpan(cell);
                ++counter;
                // Clipped to the columns that exist: BeginIndex 3 with Count 5 over four columns
                // marks only positions 2 and 3. Where two titles overlap, the later one takes the
                // column.
                const int64_t end =
                    std::min<int64_t>(span.first + span.count, static_cast<int64_t>(columns));
                for (int64_t j = span.first; j < end; ++j)
                    ids[static_cast<size_t>(j)] = counter;
            }
        } else if (k + 1 < n) {
            // Clears the ids copied from below, so that no cell grows up into or through this row.
            // In the last row they are 0 already.
            std::fill(ids.begin(), ids.end(), 0);
        }
    }
    return total;
}

// True when no cell of the row continues into the row below, so one rule
// under the whole row is right. A column that no spanning title of the row
// covers keeps the id of the cell below (which grows up into this row), and
// a rule there would cut that cell in two, wherever the column stands. Id 0
// (title text rows) takes no part in merging.
bool IsTitleRowContiguous(const LayoutState &s, size_t row) {
    if (row + 1 >= s.TitleCellIds.size())
        return true;
    const std::vector<int> &ids = s.TitleCellIds[row];
    const std::vector<int> &below = s.TitleCellIds[row + 1];
    for (size_t j = 0; j < ids.size() && j < below.size(); ++j)
        if (ids[j] != 0 && ids[j] == below[j])
            return false;
    return true;
}

// The box of the cell at this row and column, relative to the band. Only the ids of the first
// column decide top and height; the span affects the width alone. With heights 0.3 and 0.25 and
// ids 4, 4, 3 over 1, 2, 3, row 1 gives column 0 top 0.3 and height 0.25, but column 2 top 0 and
// height 0.55.
CellRect GetTitleCellRect(const LayoutState &s, size_t row, size_t column, size_t span) {
    CellRect r;
    const size_t columns = s.ColumnWidths.size();
    // A cell that starts past the last column covers nothing.
    if (row >= s.TitleCellIds.size() || column >= columns || column >= s.TitleCellIds[row].size())
        return r;
    const int p = s.TitleCellIds[row][column];
    for (size_t q = 0; q <= row; ++q)
        if (s.TitleCellIds[q][column] != p)
            r.top += s.TitleRowHeights[q];
    for (size_t j = 0; j < column; ++j)
        r.left += s.ColumnWidths[j];
    // Limiting the span to the remaining columns before adding keeps a huge Count from overflowing
    // or running past the widths.
    const size_t end = column + std::min(span, columns - column);
    for (size_t j = column; j < end; ++j)
        r.width += s.ColumnWidths[j];
    // Walks up from the row and stops at the first other id, so only the unbroken run of rows
    // counts towards the height.
    for (size_t q = row + 1; q-- > 0;) {
        if (s.TitleCellIds[q][column] != p)
            break;
        r.height += s.TitleRowHeights[q];
    }
    return r;
}

void BuildTitleBand(LayoutContext &context, xml::Node root, pack::TRavePage &page,
                    pack::TRaveRegion &region) {
    LayoutState &s = context.State;
    const xml::Node dataView = FindBand(root, "DataView");
    // Widths already in the state are kept. They must exist before the rows are built, since cell
    // positions are summed from them.
    if (s.ColumnWidths.empty())
        s.ColumnsWidth = ComputeColumnWidths(s, dataView);
    const xml::Node dataTitle = FindBand(root, "DataTitle");
    const double height = BuildTitleGrid(s, dataTitle);

    auto *band = CreateNamed<pack::TRaveBand>(context, page, &region, "BandTitle");
    band->Height = height;
    band->BandStyle = {{pack::plBodyHeader}, {pack::poFirst, pack::poNewPage}};
    Announce(context, *band);
    // The cells rule only their right edges, so the band's left edge is drawn here, along with the
    // bottom edge that FrameRow leaves out for the last row.
    AddVLine(context, page, band, 0, 0, height);
    AddHLine(context, page, band, height, 0, s.ColumnsWidth);

    // Holds the type of the last row built, in the fixed spelling the row builders compare
    // exactly, not as the attribute wrote it. Rows of an unknown type leave it unchanged.
    std::string previous;
    const std::vector<xml::Node> rows =
        dataTitle ? dataTitle.ChildNodes() : std::vector<xml::Node>{};
    for (size_t i = 0; i < rows.size(); ++i) {
        const xml::Node &row = rows[i];
        if (!row.IsElement() || !config::SameName(Trim(row.Name()), "Row"))
            continue;
        const std::string type = row.Attribute("Type");
        if (config::SameName(type, "RvTitleText")) {
            BuildTitleTextRow(context, row, i, *band, page, previous);
            previous = "RvTitleText";
        } else if (config::SameName(type, "RvTitleParent")) {
            BuildTitleParentRow(context, row, i, *band, page, previous);
            previous = "RvTitleParent";
        } else if (config::SameName(type, "RvTitleDetail")) {
            BuildTitleDetailRow(context, dataView, i, *band, page, previous);
            previous = "RvTitleDetail";
        } else if (config::SameName(type, "RvTitleIndex")) {
            BuildTitleIndexRow(context, dataView, i, *band, page, previous);
            previous = "RvTitleIndex";
        }
    }
}

void BuildTitleParentRow(LayoutContext &context, xml::Node row, size_t index, pack::TRaveBand &band,
                         pack::TRavePage &page, std::string_view previousType) {
    const LayoutState &s = context.State;
    const Framing f = FrameRow(context, index, band, page, previousType);
    const double h = pack::FontLineHeight("Arial", 10);
    for (const xml::Node &cell : row.ChildElements()) {
        const Span span = ReadSpan(cell);
        const CellRect r = GetTitleCellRect(s, index, static_cast<size_t>(span.first),
                                            static_cast<size_t>(span.count));
        // Skips the rules as well as the text, so a hidden title leaves no doubled line.
        if (r.width == 0)
            continue;  // every covered column is hidden or absent
        const std::string text = Trim(cell.Text());
        const std::string type = cell.Attribute("Type");
        if (config::SameName(type, "RvText")) {
            AddWrappedTitle(context, band, page, r, text, h);
        } else if (config::SameName(type, "RvParam")) {
            auto *data = CreateNamed<pack::TRaveDataText>(context, page, &band, "RvMemo");
            SetTitleFont(*data);
            // Centres one line in the cell and lets the box end at the cell's bottom: height 0.5
            // with line height 0.16 puts the top at 0.17 and makes the box 0.33 high.
            data->Top = r.top + (r.height - h) / 2;
            data->Left = r.left + 0.01;
            data->Width = r.width - 0.02;
            data->Height = (r.height + h) / 2;
            data->DataField = BuildParamExpression(context, text);
            Announce(context, *data);
        }
        // Runs for cells of any type, so one without a recognised type still gets its frame.
        RuleCell(context, band, page, f, r);
    }
}

void BuildTitleDetailRow(LayoutContext &context, xml::Node dataView, size_t index,
                         pack::TRaveBand &band, pack::TRavePage &page,
                         std::string_view previousType) {
    const LayoutState &s = context.State;
    const Framing f = FrameRow(context, index, band, page, previousType);
    const double h = pack::FontLineHeight("Arial", 10);
    const std::vector<xml::Node> columns =
        dataView ? dataView.ChildNodes() : std::vector<xml::Node>{};
    for (size_t j = 0; j < s.ColumnWidths.size(); ++j) {
        if (s.ColumnWidths[j] == 0)
            continue;
        const CellRect r = GetTitleCellRect(s, index, j, 1);
        // Column j takes its title from the data view's child node j; a column without such a node
        // gets an empty title but keeps its rules.
        const std::string title = j < columns.size() ? Trim(columns[j].Attribute("Title")) : "";
        AddWrappedTitle(context, band, page, r, title, h);
        RuleCell(context, band, page, f, r);
    }
}

void BuildTitleIndexRow(LayoutContext &context, xml::Node, size_t index, pack::TRaveBand &band,
                        pack::TRavePage &page, std::string_view previousType) {
    const LayoutState &s = context.State;
    const Framing f = FrameRow(context, index, band, page, previousType);
    const double h = pack::FontLineHeight("Arial", 10);
    int number = 0;
    for (size_t j = 0; j < s.ColumnWidths.size(); ++j) {
        if (s.ColumnWidths[j] == 0)
            continue;
        // Counts visible columns only: widths 1, 0, 1 are numbered 1 and 2, with no gap for the
        // hidden one.
        ++number;
        const CellRect r = GetTitleCellRect(s, index, j, 1);
        auto *memo = CreateNamed<pack::TRaveMemo>(context, page, &band, "RvMemo");
        SetTitleFont(*memo);
        memo->Text = std::to_string(number);
        memo->Top = r.top + (r.height - h) / 2;
        memo->Left = r.left;
        memo->Width = r.width - 0.02;
        memo->Height = (r.height + h) / 2;
        Announce(context, *memo);
        RuleCell(context, band, page, f, r);
    }
}

void BuildTitleTextRow(LayoutContext &context, xml::Node row, size_t index, pack::TRaveBand &band,
                       pack::TRavePage &page, std::string_view previousType) {
    const LayoutState &s = context.State;
    double w = s.ColumnsWidth;
    // At full scale, a text row stretches to the region when the columns fill at most 90 percent
    // of it. In a region of 10, columns of 8 give a row of 10, while columns of 9.5 keep it at
    // 9.5.
    if (s.ScalePercent == 100 && 0.9 * s.RegionWidth >= s.ColumnsWidth)
        w = s.RegionWidth;
    const double rowHeight = s.TitleRowHeights[index];
    const double bottom = RowBottom(s, index);
    const double top = bottom - rowHeight;
    // A text row directly above has already ruled this edge as its bottom.
    if (previousType != "RvTitleText")
        AddHLine(context, page, &band, top, 0, w);
    AddHLine(context, page, &band, bottom, 0, w);

    double x = 0;
    for (const xml::Node &cell : row.ChildElements()) {
        // Once the row's width is used up, the remaining cells are dropped without text or rule.
        if (x == w)
            continue;
        const pack::TPrintJustify j = ParseAlign(cell.Attribute("Align"));
        // Saved before TakeCellWidth moves x on to the cell's right edge: the text is placed from
        // left, the closing rule at x.
        const double left = x;
        const double k = TakeCellWidth(ParsePercent(cell.Attribute("LengthBase")) * w, w, x);
        const std::string type = cell.Attribute("Type");
        if (config::SameName(type, "RvText")) {
            auto *memo = CreateNamed<pack::TRaveMemo>(context, page, &band, "RvMemo");
            memo->Text = Trim(cell.Text());
            memo->FontJustify = j;
            memo->Truncate = true;
            const double h = ApplyFontTo(*memo, cell.Attribute("Font"));
            memo->Left = left + 0.02;
            memo->Width = k - 0.04;
            PlaceWrappedMemo(*memo, top, rowHeight, h);
            Announce(context, *memo);
        } else if (config::SameName(type, "RvParam")) {
            auto *data = CreateNamed<pack::TRaveDataText>(context, page, &band, "RvMemo");
            data->DataField = BuildParamExpression(context, cell.Text());
            data->FontJustify = j;
            data->Truncate = true;
            const double h = ApplyFontTo(*data, cell.Attribute("Font"));
            data->Top = top + (rowHeight - h) / 2;
            data->Left = left + 0.02;
            data->Width = k - 0.04;
            Announce(context, *data);
        }
        AddVLine(context, page, &band, top, x, rowHeight);
    }
}

}  // namespace qrp::layout
