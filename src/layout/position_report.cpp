/*
 * Builds a report whose texts, memos and pictures stand at positions the template gives in
 * millimetres. BuildPositionReport sizes the page and its region from the Band element, then
 * BuildPositionItems puts one band into that region and fills it from the element's children. Both
 * number their components through the shared state, so the state is reset before the first one is
 * created. An exception thrown while building becomes a false result with a general message.
 */
#include <exception>

#include "base/diagnostics.h"
#include "base/text.h"
#include "config/helpers.h"
#include "layout/builders.h"
#include "layout/shared.h"
#include "layout/steps.h"
#include "pack/engine/project.h"

namespace qrp::layout {

namespace {

// Memos pass through here too, as they derive from the text component. Height is left out because
// only memos take one from the template.
void ApplyItemText(pack::TRaveText &text, xml::Node item, double y, double x, double w,
                   pack::TPrintJustify justify, bool truncate) {
    text.Top = y;
    text.Left = x;
    text.Width = w;
    text.FontJustify = justify;
    text.Truncate = truncate;
    ApplyFontTo(text, item.Attribute("Font"));
}

}  // namespace

void BuildPositionItems(LayoutContext &context, xml::Node element, pack::TRavePage &page,
                        pack::TRaveRegion &region) {
    auto *band = CreateNamed<pack::TRaveBand>(context, page, &region, "PositionBand");
    // The band is as high as the region, so this single band offers the whole area to the items.
    band->Height = region.Height;
    Announce(context, *band);

    for (const xml::Node &item : element.ChildNodes()) {
        const std::string type = Trim(item.Attribute("Type"));
        const std::string bitName = Trim(item.Attribute("BitName"));
        // Only "1" switches the flag on; a missing attribute or a word such as "true" leaves it
        // off.
        const bool isMemo = Trim(item.Attribute("IsMemo")) == "1";
        const bool isTrunc = Trim(item.Attribute("IsTrunc")) == "1";
        const double y = config::MmToInch(config::AttrFloat(item, "Y"));
        const double x = config::MmToInch(config::AttrFloat(item, "X"));
        const double w = config::MmToInch(config::AttrFloat(item, "Width"));
        const double h = config::MmToInch(config::AttrFloat(item, "Height"));
        const pack::TPrintJustify j = ParseAlign(item.Attribute("Align"));

        // Stays null for an unknown Type, so such an item is skipped without an error and nothing
        // is announced.
        pack::TRaveComponent *created = nullptr;
        if (config::SameName(type, "RvText")) {
            if (!isMemo) {
                auto *text = CreateNamed<pack::TRaveText>(context, page, band, "Text");
                text->Text = item.Text();
                ApplyItemText(*text, item, y, x, w, j, isTrunc);
                created = text;
            } else {
                auto *memo = CreateNamed<pack::TRaveMemo>(context, page, band, "RvMemo");
                memo->Text = item.Text();
                ApplyItemText(*memo, item, y, x, w, j, isTrunc);
                // A height that is missing, zero or negative leaves the memo at the height it was
                // created with.
                if (h > 0)
                    memo->Height = h;
                created = memo;
            }
        } else if (config::SameName(type, "RvParam")) {
            if (!isMemo) {
                auto *text = CreateNamed<pack::TRaveDataText>(context, page, band, "DataText");
                // Quoted parts of the item's text become project parameters here, which advances
                // the state's parameter counter.
                text->DataField = BuildParamExpression(context, item.Text());
                ApplyItemText(*text, item, y, x, w, j, isTrunc);
                created = text;
            } else {
                auto *memo = CreateNamed<pack::TRaveDataMemo>(context, page, band, "DataMemo");
                memo->DataField = BuildParamExpression(context, item.Text());
                ApplyItemText(*memo, item, y, x, w, j, isTrunc);
                if (h > 0)
                    memo->Height = h;
                created = memo;
            }
        } else if (config::SameName(type, "RaveBitmap")) {
            // A picture named by the configuration takes no number; a name
            // already used in the report raises and fails the build.
            pack::TRaveBitmap *bitmap =
                bitName.empty() ? CreateNamed<pack::TRaveBitmap>(context, page, band, "Bitmap")
                                : page.Create<pack::TRaveBitmap>(band, bitName);
            bitmap->Top = y;
            bitmap->Left = x;
            bitmap->Width = w;
            if (h > 0)
                bitmap->Height = h;
            created = bitmap;
        }
        // Announced last, when position, size and content are already set.
        if (created)
            Announce(context, *created);
    }
}

bool BuildPositionReport(LayoutContext &context, const xml::Node &root, std::string &message) {
    message.clear();
    LayoutState &s = context.State;
    s.ForgetComponents();
    try {
        pack::TRavePage &page = AddBuildReport(context);
        // Bare printer offsets, without the 0.3 and 0.4 inch that ComputeListMargins adds:
        // positions count from the corner where the printer can start printing.
        context.State.TopMargin = PrintableOffsetY(context.Device);
        context.State.LeftMargin = PrintableOffsetX(context.Device);
        // The first Band element is taken whatever its Type says.
        const xml::Node band = root.FirstChildElement("Band");
        if (band) {
            s.RegionWidth = config::MmToInch(config::AttrFloat(band, "Width"));
            s.RegionHeight = config::MmToInch(config::AttrFloat(band, "Height"));
        }
        // The print settings take the template's millimetres unchanged, while the region sizes
        // above are in inches. The change stays in the context after the build, so later steps see
        // a custom paper of the band's size. If either size is 0, the configured paper stays.
        if (band && s.RegionWidth != 0 && s.RegionHeight != 0) {
            context.PrintConfig.Paper = "custom";
            context.PrintConfig.PaperLength = config::AttrFloat(band, "Height");
            context.PrintConfig.PaperWidth = config::AttrFloat(band, "Width");
        }
        page.PageHeight = s.RegionHeight;
        page.PageWidth = s.RegionWidth;

        auto *region = CreateNamed<pack::TRaveRegion>(context, page, &page, "Region");
        region->Top = context.State.TopMargin;
        region->Left = context.State.LeftMargin;
        region->Width = s.RegionWidth;
        region->Height = s.RegionHeight;
        s.MainRegion = region;
        // Positions are absolute, so an automatic scale left in the state by another build must
        // not shrink them.
        if (s.ScalePercent != 100)
            s.ScalePercent = 100;
        Announce(context, *region);

        // Tested only after the region is announced, so a template without a Band fails with the
        // report, page and region already in the project.
        if (!band) {
            diag::NoteCause(diag::Code::Template, "位置报表的配置没有 Band 元素");
            message = kBuildError;
            return false;
        }
        BuildPositionItems(context, band, page, *region);
        return true;
    } catch (const std::exception &e) {
        // The message is the same for every exception, so the actual cause is kept only in the
        // diagnostics. The handler below has no exception object to record.
        diag::NoteException(e);
        message = kBuildError;
        return false;
    } catch (...) {
        message = kBuildError;
        return false;
    }
}

}  // namespace qrp::layout
