/*
 * Builds a report whose data band prints a record as a block of ruled cells, each column's title
 * above its value, with columns that overrun the region's width moving to a further row of the
 * same block. The build adds the report, sets the margins, measures page and columns, creates the
 * main region and then fills the band. These steps pass their results on through LayoutState, so
 * their order matters. Failures end as false with a message.
 */
#include <exception>

#include "base/diagnostics.h"
#include "base/text.h"
#include "config/helpers.h"
#include "layout/builders.h"
#include "layout/shared.h"
#include "layout/steps.h"
#include "pack/engine/connection.h"
#include "pack/engine/project.h"

namespace qrp::layout {

void MeasureAccountColumns(LayoutContext &context, xml::Node dataView) {
    LayoutState &s = context.State;
    MeasurePage(context.Device, s);
    CountVisibleColumns(s, dataView, ColumnLengths::AsWritten);
    s.RegionWidth = s.PageWidth - 2 * s.LeftMargin;
}

// Keeps one entry for each child node, with 0 for anything but a visible DataField, so that an
// index means the same column in ColumnWidths and in ChildNodes. True only says that child nodes
// exist; the widths may still all be 0.
bool ComputeAccountColumnWidths(LayoutState &s, xml::Node dataView) {
    const std::vector<xml::Node> children =
        dataView ? dataView.ChildNodes() : std::vector<xml::Node>{};
    s.ColumnWidths.assign(children.size(), 0.0);
    for (size_t j = 0; j < children.size(); ++j) {
        const xml::Node &child = children[j];
        if (child.IsElement() && child.Name() == "DataField" && child.Attribute("Visible") == "1")
            s.ColumnWidths[j] = config::MmToInch(config::AttrFloat(child, "Length"));
    }
    return !children.empty();
}

void BuildAccountBand(LayoutContext &context, xml::Node dataView, pack::TRavePage &page,
                      pack::TRaveRegion &region) {
    LayoutState &s = context.State;
    const double height = config::MmToInch(config::AttrFloat(dataView, "Height"));
    // One text line takes at least 0.25 inch, and a row holds two, title and value: a height of
    // 0.2 gives q = 0.25 and r = 0.5.
    const double q = height > 0.25 ? height : 0.25;
    const double r = 2 * q;
    ComputeAccountColumnWidths(s, dataView);
    BuildDataView(context, dataView);

    auto *band = CreateNamed<pack::TRaveDataBand>(context, page, &region, "BandData");
    band->Height = r;
    band->DataView = s.ReportDataView;
    s.DataBand = band;
    Announce(context, *band);

    double x = 0.1;
    double y = 0;
    double used = 0;
    // Columns draw only their right rule, so the left one is drawn here and again after a wrap.
    AddVLine(context, page, band, y, 0.1, r);
    const std::vector<xml::Node> columns = dataView.ChildNodes();
    for (size_t j = 0; j < s.ColumnWidths.size() && j < columns.size(); ++j) {
        const double g = s.ColumnWidths[j];
        if (g == 0)
            continue;
        // With a region of 7 and widths 3, 3 and 2, the third column would reach 8, so it starts a
        // new row at y = r and the band grows to 2r.
        if (used + g > s.RegionWidth) {
            used = g;
            x = 0.1;
            y += r;
            band->Height += r;
            AddVLine(context, page, band, y, 0.1, r);
        } else {
            used += g;
        }
        const xml::Node &column = columns[j];
        const pack::TPrintJustify justify = ParseAlign(column.Attribute("Align"));

        auto *label = CreateNamed<pack::TRaveText>(context, page, band, "RvMemo");
        label->Text = Trim(column.Attribute("Title"));
        label->Truncate = true;
        label->Top = y + 0.02;
        label->Left = x + 0.02;
        label->Width = g - 0.04;
        label->Height = q - 0.1;
        label->FontJustify = justify;
        ApplyFontTo(*label, column.Attribute("Font"));
        Announce(context, *label);

        auto *value = CreateNamed<pack::TRaveDataText>(context, page, band, "DataField");
        value->DataView = s.ReportDataView;
        value->DataField = column.Attribute("Field");
        value->FontJustify = justify;
        // Copies the font set on the title, so ApplyFontTo must have run on the label first.
        value->Font = label->Font;
        value->Truncate = true;
        value->Top = y + q + 0.02;
        value->Left = x + 0.02;
        value->Width = g - 0.04;
        value->Height = q - 0.1;
        Announce(context, *value);

        AddHLine(context, page, band, y, x, g, "HLineT");
        AddHLine(context, page, band, y + q, x, g, "HLineB");
        // A horizontal-line component with no width: it prints as the right rule.
        auto *right = CreateNamed<pack::TRaveHLine>(context, page, band, "HLineR");
        right->Top = y;
        right->Left = x + g;
        right->Width = 0;
        right->Height = r;
        Announce(context, *right);
        AddHLine(context, page, band, y + r, x + 0.01, g, "HLineBB");
        x += g;
    }
    // Placed before the band grows by q, which keeps the line inside it: one row of 0.5 puts the
    // line at 0.6 in a band of 0.75.
    auto *separator = AddHLine(context, page, band, band->Height + 0.1, 0, s.RegionWidth);
    separator->LineStyle = pack::psDot;
    band->Height += q;
    ControlPlainBands(context, page);
}

bool BuildAccountReport(LayoutContext &context, const xml::Node &root, std::string &message) {
    message.clear();
    LayoutState &s = context.State;
    // A build without visible columns never sets DataBand, which would otherwise still point into
    // an earlier project.
    s.ForgetComponents();
    try {
        pack::TRavePage &page = AddBuildReport(context);
        ComputeListMargins(context.Device, s);
        const xml::Node dataView = FindBand(root, "DataView");
        MeasureAccountColumns(context, dataView);
        if (context.Connection)
            context.Connection->SetDataSet(context.Rows);
        if (!BuildMainRegion(context, page, 0, message))
            return false;
        // Without visible columns the build still succeeds, leaving the main region without a data
        // band.
        if (s.VisibleColumnCount > 0 && dataView)
            BuildAccountBand(context, dataView, page, *s.MainRegion);
        return true;
    } catch (const std::exception &e) {
        diag::NoteException(e);
        message = kBuildError;
        return false;
    } catch (...) {
        message = kBuildError;
        return false;
    }
}

}  // namespace qrp::layout
