/*
 * Builds the data view, the row band and the total band of a report from its configuration. The
 * data view comes first, because the row band and its texts refer to it, and the row band comes
 * before the total band, whose calculations take both from the LayoutState. Column widths are
 * shared there as well, one for each child node of the DataView element, and a width of 0 means
 * the row band and the data view leave that column out.
 */
#include "base/text.h"
#include "config/helpers.h"
#include "layout/shared.h"
#include "layout/steps.h"
#include "pack/engine/project.h"

namespace qrp::layout {

namespace {

constexpr double kLineHeight = 0.25;
constexpr uint8_t kStretchVertically = 48;  // anchor: vertical stretch
constexpr uint8_t kSpreadVertically = 80;   // anchor: vertical spread, stays on the bottom

// The component's own name joins a prefix, a number from the layout state and the field, while
// FieldName keeps the plain dataset name. A null format leaves DisplayFormat untouched, as for
// strings.
template <class Field>
void AddField(LayoutContext &context, pack::TRaveDataView &view, const std::string &field,
              const std::string *format) {
    auto *typed =
        view.CreateField<Field>("Myrvds8988" + NextComponentNumber(context.State) + field);
    typed->FieldName = field;
    typed->FullName = field;
    if (format)
        typed->DisplayFormat = *format;
    Announce(context, *typed);
}

}  // namespace

// ColumnWidths must be filled before this runs, or no field is created. A column whose Type
// matches none of the names below gets no field either.
void BuildDataView(LayoutContext &context, xml::Node dataView) {
    LayoutState &s = context.State;
    pack::TRaveDataView *view = context.Project.AddDataView();
    s.ReportDataView = view;
    // Has to equal kConnectionName of the job, since the view finds its rows through the
    // connection registered under that name.
    view->ConnectionName = "Myrvds8988";
    Announce(context, *view);
    const std::vector<xml::Node> columns =
        dataView ? dataView.ChildNodes() : std::vector<xml::Node>{};
    for (size_t j = 0; j < s.ColumnWidths.size() && j < columns.size(); ++j) {
        if (s.ColumnWidths[j] == 0)
            continue;
        const xml::Node &column = columns[j];
        const std::string field = column.Attribute("Field");
        const std::string format = column.Attribute("Format");
        const std::string type = column.Attribute("Type");
        if (config::SameName(type, "RvString"))
            AddField<pack::TRaveStringField>(context, *view, field, nullptr);
        else if (config::SameName(type, "RvDate"))
            AddField<pack::TRaveDateTimeField>(context, *view, field, &format);
        else if (config::SameName(type, "RvInt"))
            AddField<pack::TRaveIntegerField>(context, *view, field, &format);
        else if (config::SameName(type, "RvFloat"))
            AddField<pack::TRaveFloatField>(context, *view, field, &format);
        else if (config::SameName(type, "RvCurrency"))
            AddField<pack::TRaveBCDField>(context, *view, field, &format);
    }
}

// Links the plain bands already on the page to the data band, so DataBand must be set by now. A
// band created after this call has to link itself, as BuildTotalBand does.
void ControlPlainBands(LayoutContext &context, pack::TRavePage &page) {
    for (const auto &component : page.Components()) {
        if (component->Kind() == pack::ComponentKind::Band)
            static_cast<pack::TRaveBand &>(*component).ControllerBand = context.State.DataBand;
    }
}

void BuildDataBand(LayoutContext &context, xml::Node dataView, pack::TRavePage &page,
                   pack::TRaveRegion &region) {
    LayoutState &s = context.State;
    // Widths left by an earlier step are reused, so the columns line up with whatever was laid out
    // from them.
    if (s.ColumnWidths.empty())
        s.ColumnsWidth = ComputeColumnWidths(s, dataView);
    BuildDataView(context, dataView);

    auto *band = CreateNamed<pack::TRaveDataBand>(context, page, &region, "BandData");
    band->Height = kLineHeight;
    band->DataView = s.ReportDataView;
    s.DataBand = band;
    Announce(context, *band);

    // The left edge and the bottom rule are drawn once for the band; each column then adds only
    // the rule on its right. The anchors let the vertical rules grow with the band and keep the
    // bottom rule at its lower edge.
    AddVLine(context, page, band, 0, 0, kLineHeight)->Anchor = kStretchVertically;
    AddHLine(context, page, band, kLineHeight, 0, s.ColumnsWidth)->Anchor = kSpreadVertically;

    const std::vector<xml::Node> columns =
        dataView ? dataView.ChildNodes() : std::vector<xml::Node>{};
    double x = 0;
    for (size_t j = 0; j < s.ColumnWidths.size() && j < columns.size(); ++j) {
        const double w = s.ColumnWidths[j];
        if (w == 0)
            continue;
        const double left = x;
        x += w;
        const xml::Node &column = columns[j];
        auto *text = CreateNamed<pack::TRaveDataText>(context, page, band, "DataField");
        text->DataView = s.ReportDataView;
        text->DataField = column.Attribute("Field");
        text->FontJustify = ParseAlign(column.Attribute("Align"));
        text->Truncate = true;
        const double h = ApplyFontTo(*text, column.Attribute("Font"));
        // Centres the text by its font height and moves it 0.04 down: a height of 0.15 gives (0.25
        // - 0.15) / 2 + 0.04 = 0.09. The 0.02 on either side keeps it off the rules.
        text->Top = (kLineHeight - h) / 2 + 0.04;
        text->Left = left + 0.02;
        text->Width = w - 0.04;
        text->Height = 0.15;
        Announce(context, *text);
        AddVLine(context, page, band, 0, x, kLineHeight)->Anchor = kStretchVertically;
    }
    ControlPlainBands(context, page);
}

// Lays the items of the Total element side by side, each as wide as the columns it spans.
// Calculated items need the data band and data view in the state, so BuildDataBand comes first.
void BuildTotalBand(LayoutContext &context, xml::Node root, pack::TRavePage &page,
                    pack::TRaveRegion &region) {
    LayoutState &s = context.State;
    const xml::Node dataView = FindBand(root, "DataView");
    if (s.ColumnWidths.empty())
        s.ColumnsWidth = ComputeColumnWidths(s, dataView);

    auto *band = CreateNamed<pack::TRaveBand>(context, page, &region, "BandTotal");
    band->Height = kLineHeight;
    if (s.DataBand)
        band->ControllerBand = s.DataBand;
    band->BandStyle = {{pack::plBodyFooter}, {pack::poFirst}};
    Announce(context, *band);
    AddVLine(context, page, band, 0, 0, kLineHeight);
    AddHLine(context, page, band, 0, 0, s.ColumnsWidth);
    AddHLine(context, page, band, kLineHeight, 0, s.ColumnsWidth);

    const xml::Node total = FindBand(root, "Total");
    const std::vector<xml::Node> columns =
        dataView ? dataView.ChildNodes() : std::vector<xml::Node>{};
    const size_t positions = s.ColumnWidths.size();
    double x = 0;
    for (const xml::Node &item : total.ChildElements()) {
        // BeginIndex counts from 1 over the child nodes of DataView, hidden columns included.
        // Missing or negative values fall back to the first column and a span of one.
        int64_t b = config::AttrInt(item, "BeginIndex");
        int64_t e = config::AttrInt(item, "Count");
        if (b <= 0)
            b = 1;
        if (e <= 0)
            e = 1;
        const size_t first = static_cast<size_t>(b - 1);
        // The starting column must exist: its field, font and format are the item's.
        if (first >= columns.size())
            throw std::out_of_range("total item starts past the last column");
        const xml::Node &column = columns[first];
        double w = 0;
        // Cuts the span at the last width. With 5 widths, BeginIndex 4 and Count 9, first is 3,
        // min(9, 5 - 3) is 2 and end is 5. The inner min keeps the unsigned subtraction from
        // wrapping when there are fewer widths than columns.
        const size_t end = first + std::min<size_t>(static_cast<size_t>(e),
                                                    positions - std::min(first, positions));
        for (size_t j = first; j < end; ++j)
            w += s.ColumnWidths[j];
        std::string format = Trim(item.Attribute("Format"));
        if (format.empty())
            format = Trim(column.Attribute("Format"));
        // An item starts where the previous one ended, not at its BeginIndex, so items line up
        // with their columns only when they cover them in order and without gaps.
        const double left = x;
        x += w;

        const std::string type = Trim(item.Attribute("Type"));
        pack::TRaveText *text = nullptr;
        if (config::SameName(type, "RvText")) {
            text = CreateNamed<pack::TRaveText>(context, page, band, "DataField");
            text->Text = item.Text();
            text->FontJustify = pack::pjCenter;
        } else {
            static constexpr struct {
                const char *type;
                pack::TCalcType calc;
            } kCalcs[] = {{"RvTotal", pack::ctSum},
                          {"RvCount", pack::ctCount},
                          {"RvAverage", pack::ctAverage},
                          {"RvMax", pack::ctMax},
                          {"RvMin", pack::ctMin}};
            // An unknown Type leaves text null: the item prints nothing but still takes its width
            // and gets its right rule.
            for (const auto &kind : kCalcs) {
                if (!config::SameName(type, kind.type))
                    continue;
                auto *calc = CreateNamed<pack::TRaveCalcText>(context, page, band, "DataCalcText");
                calc->Controller = s.DataBand;
                calc->DataView = s.ReportDataView;
                calc->DataField = Trim(column.Attribute("Field"));
                calc->DisplayFormat = format;
                calc->FontJustify = ParseAlign(column.Attribute("Align"));
                calc->CalcType = kind.calc;
                text = calc;
                break;
            }
        }
        if (text) {
            text->Truncate = true;
            // The font comes from the item's first column, for fixed texts as well as calculated
            // ones.
            const double h = ApplyFontTo(*text, column.Attribute("Font"));
            text->Top = (kLineHeight - h) / 2;
            text->Left = left + 0.02;
            text->Width = w - 0.04;
            Announce(context, *text);
        }
        AddVLine(context, page, band, 0, x, kLineHeight);
    }
}

}  // namespace qrp::layout
