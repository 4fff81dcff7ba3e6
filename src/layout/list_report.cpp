#include <algorithm>
#include <cmath>
#include <exception>

#include "base/diagnostics.h"
#include "base/text.h"
#include "config/helpers.h"
#include "config/print_config.h"
#include "layout/builders.h"
#include "layout/shared.h"
#include "layout/steps.h"
#include "pack/engine/connection.h"
#include "pack/engine/project.h"
#include "pack/fonts/font_manager.h"

namespace qrp::layout {

void MeasureListColumns(LayoutContext &context, xml::Node dataView) {
    LayoutState &s = context.State;
    MeasurePage(context.Device, s);
    CountVisibleColumns(s, dataView, ColumnLengths::AtLeastAnInchWhenUnset);
    s.RegionWidth = s.ColumnsWidth;
    const double needed = 2 * s.LeftMargin + s.ColumnsWidth;
    if (needed >= s.PageWidth) {
        s.ScalePercent = std::nearbyint(100 * s.PageWidth / needed);
    } else {
        s.RegionWidth = s.PageWidth - 2 * s.LeftMargin;
    }
}

bool BuildMainRegion(LayoutContext &context, pack::TRavePage &page, double below,
                     std::string &message) {
    LayoutState &s = context.State;
    auto *region = CreateNamed<pack::TRaveRegion>(context, page, &page, "Region");
    s.MainRegion = region;
    region->Top = s.TopMargin;
    region->Left = s.LeftMargin;
    region->Width = s.RegionWidth;
    const double usable = s.PageHeight - s.TopMargin - 0.5;
    region->Height = usable > 0 ? usable : s.PageHeight;
    // The region spans the usable page height once the report is printed at
    // the scale actually used, so every row and the page number under the
    // region reach the paper.
    const int scale = UsedPrintScale(context);
    if (scale != 100) {
        // A scale of 0 (columns wider than any paper, or a stored manual
        // scale of 0) cannot be undone.
        const double height = region->Height * 100 / scale;
        if (scale == 0 || !std::isfinite(height) || !std::isfinite(region->Width)) {
            message = "打印设置错误，请检查！";
            return false;
        }
        region->Height = height;
    }
    // At a reduction the margins shrink with the page: the report starts
    // where the printer prints. At an enlargement the region, sized by the
    // scale, ends too near the paper's bottom edge for the page number
    // under it (at 150 % it would be cut off): it ends so that what prints
    // below it stays inside the printable area.
    const PrintableFrame frame = MeasurePrintableFrame(context);
    s.Printable = frame;
    if (region->Top < frame.top)
        region->Top = frame.top;
    const double room = frame.bottom - region->Top - below;
    if (region->Height > room && room > 0)
        region->Height = room;
    if (!(region->Height > 0)) {
        message = "纸张高度或宽度设置不能小于零，请检查！";
        region->Height = 0.1;
        return false;
    }
    Announce(context, *region);
    return true;
}

void BuildPageNumberFooter(LayoutContext &context, pack::TRavePage &page) {
    LayoutState &s = context.State;
    auto *region = CreateNamed<pack::TRaveRegion>(context, page, &page, "RegionFooter");
    region->Top = s.MainRegion->Top + s.MainRegion->Height;
    region->Left = s.LeftMargin;
    region->Width = s.RegionWidth;
    region->Height = kPageNumberHeight;
    // A manual scale may print the columns wider than the paper; the page
    // number, right-aligned in this region, must stay on it, as far from
    // the paper's right edge as the region is from its left, and inside
    // the printable area at every scale.
    double left = region->Left;
    double right = region->Left + region->Width;
    const int scale = UsedPrintScale(context);
    if (scale > 0) {
        const double paper = s.PageWidth * 100 / scale;
        if (right > paper && paper - 2 * s.LeftMargin > 0)
            right = paper - s.LeftMargin;
    }
    const PrintableFrame frame = MeasurePrintableFrame(context);
    left = std::max(left, frame.left);
    right = std::min(right, frame.right);
    if (right > left) {
        region->Left = left;
        region->Width = right - left;
    }
    Announce(context, *region);

    auto *band = CreateNamed<pack::TRaveBand>(context, page, region, "BandHeader");
    band->Height = kPageNumberHeight;
    band->BandStyle = {{pack::plBodyHeader}, {pack::poFirst, pack::poNewPage}};
    Announce(context, *band);

    const double h = pack::FontLineHeight("Arial", 11);
    auto *text = CreateNamed<pack::TRaveDataText>(context, page, band, "RvDataText");
    text->Top = (kPageNumberHeight - h) / 2;
    text->Left = 0;
    text->Width = region->Width;
    text->DataField =
        BuildParamExpression(context, "'第 '+Report.CurrentPage+'/'+Report.TotalPages+'页'");
    text->Font.Name = "Arial";
    text->Font.Size = 11;
    text->Font.Style = 0;
    text->FontJustify = pack::pjRight;
    text->Truncate = true;
    Announce(context, *text);
}

namespace {

// A manual scale may print the columns past the paper's right edge; that is
// the user's wish, but not one to go unnoticed: the log names the first
// column that leaves the paper and the largest scale that prints them all.
void WarnOfColumnsOffThePaper(const LayoutContext &context, xml::Node dataView) {
    const LayoutState &s = context.State;
    const int scale = UsedPrintScale(context);
    if (scale <= 0 || s.VisibleColumnCount == 0 || s.ColumnWidths.empty())
        return;
    const config::TPrintConfig &pc = context.PrintConfig;
    const double dx = pc.Valid ? pc.OffSetX / 25.4 : 0;
    const double k = scale / 100.0;
    const double left = s.MainRegion ? s.MainRegion->Left : s.LeftMargin;
    const std::vector<xml::Node> columns =
        dataView ? dataView.ChildNodes() : std::vector<xml::Node>{};
    double right = 0;
    int number = 0;
    for (size_t j = 0; j < s.ColumnWidths.size(); ++j) {
        if (s.ColumnWidths[j] <= 0)
            continue;
        ++number;
        right += s.ColumnWidths[j];
        // A hair past the edge is rounding, not a column off the paper.
        if ((left + dx + right) * k <= s.PageWidth + 0.001)
            continue;
        double total = 0;
        for (double w : s.ColumnWidths)
            total += std::max(w, 0.0);
        const int fits = static_cast<int>(
            std::floor(100 * s.PageWidth / (2 * s.LeftMargin + std::max(dx, 0.0) + total)));
        std::string name = "第 " + std::to_string(number) + " 列";
        if (j < columns.size()) {
            const std::string title = Trim(columns[j].Attribute("Title"));
            const std::string field = Trim(columns[j].Attribute("Field"));
            if (!title.empty())
                name += "“" + title + "”";
            if (!field.empty())
                name += "（字段 " + field + "）";
        }
        diag::Warn("按 " + std::to_string(scale) + "% 打印时从" + name +
                   "起超出纸张右边，这些列印不到纸上；按 " + std::to_string(fits) +
                   "% 或更小的比例打印可以印下所有列");
        return;
    }
}

}  // namespace

bool BuildCustomReport(LayoutContext &context, const xml::Node &root, std::string &message) {
    message.clear();
    LayoutState &s = context.State;
    s.ForgetComponents();
    try {
        pack::TRavePage &page = AddBuildReport(context);
        ComputeListMargins(context.Device, s);
        const xml::Node dataView = FindBand(root, "DataView");
        MeasureListColumns(context, dataView);
        if (context.Connection)
            context.Connection->SetDataSet(context.Rows);
        if (!BuildMainRegion(context, page, kPageNumberHeight, message))
            return false;
        pack::TRaveRegion &region = *s.MainRegion;

        if (xml::Node header = FindBand(root, "Header"))
            BuildHeaderBand(context, header, page, region);
        if (s.VisibleColumnCount > 0 && FindBand(root, "DataTitle"))
            BuildTitleBand(context, root, page, region);
        if (s.VisibleColumnCount > 0 && dataView)
            BuildDataBand(context, dataView, page, region);
        if (s.VisibleColumnCount > 0 && FindBand(root, "Total"))
            BuildTotalBand(context, root, page, region);
        if (xml::Node footer = FindBand(root, "Footer"))
            BuildFooterBand(context, footer, page, region);
        BuildPageNumberFooter(context, page);
        WarnOfColumnsOffThePaper(context, dataView);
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
