#include <algorithm>

#include "base/text.h"
#include "config/helpers.h"
#include "layout/shared.h"
#include "layout/steps.h"

namespace qrp::layout {

namespace {

// Also serves as the mark of an empty band: FillBand compares `y` with it exactly, so the offset
// must start at this very value.
constexpr double kBandStart = 0.01;

// The stretch of a header or footer band its items are placed in: the band
// spans its region, less what would print outside the paper's printable
// area at the used scale (an enlarged page number "第1页共3页" on the right
// would be lost past the paper's edge).
BandStretch BandRoom(const LayoutContext &context, const pack::TRaveBand &band) {
    const auto *region = dynamic_cast<const pack::TRaveControl *>(band.Parent());
    if (!region)
        return {0, band.Width};
    return InsideFrame(MeasurePrintableFrame(context), region->Left, region->Width);
}

// Children other than Row and RowTable, including text nodes, are skipped and take no space.
void FillBand(LayoutContext &context, xml::Node element, pack::TRavePage &page,
              pack::TRaveBand &band) {
    double y = kBandStart;
    for (const xml::Node &child : element.ChildNodes()) {
        if (!child.IsElement())
            continue;
        const std::string name = Trim(child.Name());
        if (config::SameName(name, "Row"))
            BuildTextRow(context, child, page, y, band);
        else if (config::SameName(name, "RowTable"))
            BuildTableRow(context, child, page, y, band);
    }
    // `y` is unchanged when there were no rows or when they added no height; the band is then
    // hidden.
    if (y == kBandStart) {
        band.Visible = false;
    } else {
        // Tables with negative heights could pull the band above its top.
        band.Height = std::max(y, 0.0);
    }
}

// A memo of a table cell or line item: "RvText" wraps in its cell, "RvParam"
// is one line centred. Other types make nothing.
void AddCellText(LayoutContext &context, pack::TRavePage &page, pack::TRaveBand &band,
                 xml::Node cell, double left, double width, double top, double height,
                 bool lineItem) {
    const std::string type = cell.Attribute("Type");
    if (config::SameName(type, "RvText")) {
        auto *memo = CreateNamed<pack::TRaveMemo>(context, page, &band, "RvMemo");
        memo->Text = cell.Text();
        memo->FontJustify = ParseAlign(cell.Attribute("Align"));
        memo->Truncate = true;
        const double h = ApplyFontTo(*memo, cell.Attribute("Font"));
        memo->Left = left + 0.02;
        memo->Width = width - 0.04;
        PlaceWrappedMemo(*memo, top, height, h);
        Announce(context, *memo);
    } else if (config::SameName(type, "RvParam")) {
        auto *memo = CreateNamed<pack::TRaveDataMemo>(context, page, &band, "RvMemo");
        memo->DataField = BuildParamExpression(context, cell.Text());
        memo->FontJustify = ParseAlign(cell.Attribute("Align"));
        memo->Truncate = true;
        const double h = ApplyFontTo(*memo, cell.Attribute("Font"));
        memo->Top = top + (height - h) / 2;
        memo->Left = left + 0.02;
        memo->Width = width - 0.04;
        // Its text is only known while printing: room for one centred line.
        // Line items of an "RvLines" cell keep the engine's height.
        if (!lineItem)
            memo->Height = (h + height) / 2 + 0.1;
        Announce(context, *memo);
    }
}

}  // namespace

void BuildHeaderBand(LayoutContext &context, xml::Node band, pack::TRavePage &page,
                     pack::TRaveRegion &region) {
    auto *header = CreateNamed<pack::TRaveBand>(context, page, &region, "BandHeader");
    // The header prints on the first page and again on new pages; the footer's style names only
    // the first position.
    header->BandStyle = {{pack::plBodyHeader}, {pack::poFirst, pack::poNewPage}};
    FillBand(context, band, page, *header);
    Announce(context, *header);
}

void BuildFooterBand(LayoutContext &context, xml::Node band, pack::TRavePage &page,
                     pack::TRaveRegion &region) {
    auto *footer = CreateNamed<pack::TRaveBand>(context, page, &region, "BandHeader");
    footer->BandStyle = {{pack::plBodyFooter}, {pack::poFirst}};
    // The pointer is null when no data band was built, as in a list without visible columns; the
    // footer then gets no controller.
    if (context.State.DataBand)
        footer->ControllerBand = context.State.DataBand;
    FillBand(context, band, page, *footer);
    Announce(context, *footer);
}

void BuildTextRow(LayoutContext &context, xml::Node row, pack::TRavePage &page, double &y,
                  pack::TRaveBand &band) {
    const BandStretch room = BandRoom(context, band);
    const double w = room.width;
    const double r = config::MmToInch(config::AttrFloat(row, "Height"));
    double tallest = 0;
    for (const xml::Node &item : row.ChildElements()) {
        double h = 0;
        const double margin = config::MmToInch(config::AttrFloat(item, "Margin"));
        const pack::TPrintJustify j = ParseAlign(item.Attribute("Align"));
        const double top = y;
        const double left = room.left + (j == pack::pjRight ? 0 : margin);
        const std::string type = item.Attribute("Type");
        pack::TRaveText *text = nullptr;
        if (config::SameName(type, "RvText")) {
            text = CreateNamed<pack::TRaveText>(context, page, &band, "Text");
            text->Text = item.Text();
        } else if (config::SameName(type, "RvParam")) {
            auto *data = CreateNamed<pack::TRaveDataText>(context, page, &band, "DataText");
            data->DataField = BuildParamExpression(context, item.Text());
            text = data;
        }
        if (text) {
            text->Top = top;
            text->Left = left;
            text->Width = w - margin;
            text->FontJustify = j;
            text->Truncate = true;
            h = ApplyFontTo(*text, item.Attribute("Font"));
            // Items stand on the bottom of the row.
            if (r > 0 && r - h > 0)
                text->Top = top + (r - h);
            Announce(context, *text);
        }
        tallest = std::max(tallest, h);
    }
    y += std::max(r, tallest);
}

void BuildTableRow(LayoutContext &context, xml::Node table, pack::TRavePage &page, double &y,
                   pack::TRaveBand &band) {
    // The table keeps its shape inside the band's room: its cells are
    // shares of that width, from its left.
    const BandStretch room = BandRoom(context, band);
    const double w = room.width;
    const double x0 = room.left;
    const double tableHeight = config::MmToInch(config::AttrFloat(table, "Height"));
    // A table that opens the band starts at its very top.
    const double y0 = y - kBandStart > kBandStart ? y : 0;
    AddHLine(context, page, &band, y0, x0, w);
    AddVLine(context, page, &band, y0, x0, tableHeight);

    double rowTop = y0;
    for (const xml::Node &row : table.ChildElements()) {
        const double rowHeight = config::MmToInch(config::AttrFloat(row, "Height"));
        double x = 0;
        for (const xml::Node &cell : row.ChildElements()) {
            if (x == w)
                continue;  // the row is full
            const double left = x0 + x;
            const double k = TakeCellWidth(ParsePercent(cell.Attribute("LengthBase")) * w, w, x);
            const double ownHeight = config::MmToInch(config::AttrFloat(cell, "Height"));
            const double cellHeight = ownHeight > 0 ? ownHeight : rowHeight;
            const std::string type = cell.Attribute("Type");
            if (config::SameName(type, "RvLines")) {
                double lineTop = rowTop;
                for (const xml::Node &line : cell.ChildElements()) {
                    const double own = config::MmToInch(config::AttrFloat(line, "Height"));
                    const double lineHeight = own > 0 ? own : cellHeight;
                    AddCellText(context, page, band, line, left, k, lineTop, lineHeight, true);
                    lineTop += lineHeight;
                }
            } else {
                AddCellText(context, page, band, cell, left, k, rowTop, cellHeight, false);
            }
            if (!config::SameName(type, "RvNull")) {
                AddVLine(context, page, &band, rowTop, x0 + x, cellHeight);
                AddHLine(context, page, &band, rowTop + cellHeight, x0 + x - k, k);
            }
        }
        rowTop += rowHeight;
    }
    y += tableHeight;
}

}  // namespace qrp::layout
