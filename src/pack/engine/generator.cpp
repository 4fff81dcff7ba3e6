#include "pack/engine/generator.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>
#include <unordered_map>

#include "base/text.h"
#include "pack/engine/expression.h"
#include "pack/engine/value_text.h"

namespace qrp::pack {

namespace {

constexpr double kEpsilon = 1e-9;
// A generation never writes more pages than this, whatever its input.
constexpr int kMaxPages = 1000000;

snapshot::Justify ToJustify(TPrintJustify j) {
    switch (j) {
        case pjCenter:
            return snapshot::Justify::Center;
        case pjRight:
            return snapshot::Justify::Right;
        default:
            return snapshot::Justify::Left;
    }
}

DateTime Now() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // Days from 1899-12-30 to 1970-01-01 are 25569.
    double seconds = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff);
    return 25569.0 + seconds / 86400.0;
}

// Running aggregate of one calculated text.
struct CalcState {
    const TRaveCalcText *text = nullptr;
    const RowSource *rows = nullptr;
    bool hasField = false;
    size_t field = 0;
    ComponentKind fieldKind = ComponentKind::FloatField;
    int64_t count = 0;
    FieldValue::Type type = FieldValue::Type::Null;
    int64_t intSum = 0;
    double floatSum = 0;
    FieldValue min, max;
    std::string minText, maxText;  // owned copies of text extremes

    void Add(size_t row) {
        if (!hasField) {
            ++count;
            return;
        }
        FieldValue v = rows->Value(row, field);
        if (v.type == FieldValue::Type::Null)
            return;
        ++count;
        if (type == FieldValue::Type::Null)
            type = v.type;
        double n = Number(v);
        if (v.type == FieldValue::Type::Currency || v.type == FieldValue::Type::Integer ||
            v.type == FieldValue::Type::Boolean) {
            intSum += v.integer;
        }
        floatSum += n;
        if (count == 1 || Less(v, min))
            Keep(v, min, minText);
        if (count == 1 || Less(max, v))
            Keep(v, max, maxText);
    }

    static double Number(const FieldValue &v) {
        switch (v.type) {
            case FieldValue::Type::Integer:
            case FieldValue::Type::Boolean:
                return static_cast<double>(v.integer);
            case FieldValue::Type::Currency:
                return static_cast<double>(v.integer) / 10000.0;
            case FieldValue::Type::Float:
            case FieldValue::Type::DateTime:
                return v.number;
            default:
                return 0;
        }
    }
    static bool Less(const FieldValue &a, const FieldValue &b) {
        if (a.type == FieldValue::Type::String || b.type == FieldValue::Type::String) {
            return a.text < b.text;
        }
        return Number(a) < Number(b);
    }
    static void Keep(const FieldValue &v, FieldValue &slot, std::string &text) {
        slot = v;
        if (v.type == FieldValue::Type::String) {
            text.assign(v.text);
            slot.text = text;
        }
    }

    std::string Result() const {
        const std::string &format = text->DisplayFormat;
        std::string out;
        switch (text->CalcType) {
            case ctCount:
                out = DisplayText(format, DisplayValue::Integer(count));
                break;
            case ctSum:
                if (type == FieldValue::Type::Currency) {
                    out = DisplayText(format, DisplayValue::Currency(intSum));
                } else if ((type == FieldValue::Type::Integer || type == FieldValue::Type::Null) &&
                           fieldKind != ComponentKind::FloatField &&
                           fieldKind != ComponentKind::BCDField) {
                    out = DisplayText(format, DisplayValue::Integer(intSum));
                } else if (type == FieldValue::Type::Integer &&
                           fieldKind == ComponentKind::BCDField) {
                    out = DisplayText(format, DisplayValue::Currency(intSum * 10000));
                } else {
                    out = DisplayText(format, DisplayValue::Float(floatSum));
                }
                break;
            case ctAverage:
                if (count > 0) {
                    out = DisplayText(format,
                                      DisplayValue::Float(floatSum / static_cast<double>(count)));
                }
                break;
            case ctMin:
            case ctMax:
                if (count > 0) {
                    AppendValueText(text->CalcType == ctMin ? min : max, fieldKind, format, out);
                }
                break;
        }
        return out;
    }
};

// A data band with the bands it controls.
struct DataPlan {
    const TRaveDataBand *band = nullptr;
    const TRaveDataView *view = nullptr;
    const RowSource *rows = nullptr;
    size_t rowCount = 0;
    std::vector<const TRaveBand *> headers, rowHeaders, rowFooters, footers;
    std::vector<CalcState *> calcs;
};

struct Step {
    enum class Kind { Static, Data } kind = Kind::Static;
    const TRaveBand *band = nullptr;
    DataPlan *data = nullptr;
};

struct RegionRun {
    const TRaveRegion *region = nullptr;
    std::vector<Step> steps;
    std::vector<const TRaveControl *> loose;  // controls of the region that are no bands
    bool hasData = false;
    size_t step = 0;
    enum class Phase { Headers, Rows, Footers } phase = Phase::Headers;
    size_t index = 0;  // header, row or footer index within the phase
    int pagesUsed = 0;
    bool Done() const { return step >= steps.size(); }
};

bool IsBand(const TRaveComponent *c) {
    return c->Kind() == ComponentKind::Band || c->Kind() == ComponentKind::DataBand;
}

class PageLayout {
  public:
    PageLayout(const TRvProject &project, TRvNDRWriter &writer, PageSink &sink,
               TextMeasure &measure, const ExprContext &context, int &pageCounter)
        : project_(project),
          writer_(writer),
          sink_(sink),
          measure_(measure),
          context_(context),
          page_(pageCounter) {}

    void Run(const TRavePage &page) {
        Plan(page);
        bool more = true;
        while (more && page_ < kMaxPages) {
            ++page_;
            BeginPage(page);
            for (const TRaveControl *c : pageControls_)
                PrintControl(*c, 0, 0, 0, 0);
            for (RegionRun &run : runs_) {
                if (run.hasData && run.Done() && run.pagesUsed > 0)
                    continue;
                Fill(run);
            }
            EndPage();
            more = false;
            for (const RegionRun &run : runs_) {
                if (run.hasData && !run.Done())
                    more = true;
            }
        }
    }

  private:
    void Plan(const TRavePage &page) {
        std::unordered_map<const TRaveDataBand *, DataPlan *> plans;
        for (const auto &c : page.Components()) {
            if (c->Kind() != ComponentKind::DataBand)
                continue;
            auto plan = std::make_unique<DataPlan>();
            plan->band = static_cast<const TRaveDataBand *>(c.get());
            plan->view = plan->band->DataView;
            plan->rows = RowsOf(plan->view);
            plan->rowCount = plan->rows ? plan->rows->RowCount() : 0;
            plans[plan->band] = plan.get();
            plans_.push_back(std::move(plan));
        }
        for (const TRaveComponent *child : page.Children()) {
            if (child->Kind() == ComponentKind::Region) {
                runs_.push_back(PlanRegion(static_cast<const TRaveRegion &>(*child), plans));
            } else if (!IsBand(child)) {
                pageControls_.push_back(static_cast<const TRaveControl *>(child));
            }
        }
        for (const auto &c : page.Components()) {
            if (c->Kind() != ComponentKind::CalcText)
                continue;
            const auto &t = static_cast<const TRaveCalcText &>(*c);
            auto it = plans.find(t.Controller.get());
            if (it == plans.end())
                continue;
            auto state = std::make_unique<CalcState>();
            state->text = &t;
            const TRaveDataView *view = t.DataView ? t.DataView.get() : it->second->view;
            state->rows = RowsOf(view);
            std::string field = Trim(t.DataField);
            if (state->rows && !field.empty() && state->rows->FindField(field, state->field)) {
                state->hasField = true;
                if (const TRaveDataField *typed = view->FieldFor(field)) {
                    state->fieldKind = typed->Kind();
                }
            }
            it->second->calcs.push_back(state.get());
            calcByText_[&t] = state.get();
            calcs_.push_back(std::move(state));
        }
    }

    RegionRun PlanRegion(const TRaveRegion &region,
                         const std::unordered_map<const TRaveDataBand *, DataPlan *> &plans) {
        RegionRun run;
        run.region = &region;
        for (const TRaveComponent *child : region.Children()) {
            if (!IsBand(child)) {
                run.loose.push_back(static_cast<const TRaveControl *>(child));
                continue;
            }
            const auto *band = static_cast<const TRaveBand *>(child);
            if (child->Kind() == ComponentKind::DataBand) {
                Step s;
                s.kind = Step::Kind::Data;
                s.band = band;
                s.data = plans.at(static_cast<const TRaveDataBand *>(band));
                run.steps.push_back(s);
                run.hasData = true;
                continue;
            }
            auto it = band->ControllerBand ? plans.find(band->ControllerBand.get()) : plans.end();
            if (it == plans.end()) {
                run.steps.push_back({Step::Kind::Static, band, nullptr});
                continue;
            }
            const auto &loc = band->BandStyle.PrintLoc;
            DataPlan &plan = *it->second;
            if (loc.Contains(plBodyHeader) || loc.Contains(plGroupHeader)) {
                plan.headers.push_back(band);
            } else if (loc.Contains(plRowHeader)) {
                plan.rowHeaders.push_back(band);
            } else if (loc.Contains(plBodyFooter) || loc.Contains(plGroupFooter)) {
                plan.footers.push_back(band);
            } else {
                plan.rowFooters.push_back(band);
            }
        }
        return run;
    }

    const RowSource *RowsOf(const TRaveDataView *view) const {
        if (!view || !project_.Connections())
            return nullptr;
        const TRvDataSetConnection *c = project_.Connections()->Find(view->ConnectionName);
        return c ? c->DataSet() : nullptr;
    }

    bool Emitting() const { return page_ >= writer_.FirstPage && page_ <= writer_.LastPage; }

    void BeginPage(const TRavePage &page) {
        double w = page.PageWidth, h = page.PageHeight;
        int orientation = writer_.Orientation == poLandScape ? 2 : 1;
        if (orientation == 2 && w < h)
            std::swap(w, h);
        if (Emitting())
            sink_.BeginPage(w, h, orientation);
    }

    void EndPage() {
        if (!Emitting())
            return;
        sink_.EndPage();
        ++written_;
        if (writer_.StatusLabel) {
            std::string status = writer_.StatusFormat;
            std::string number = std::to_string(page_);
            for (size_t at = status.find("%p"); at != std::string::npos;
                 at = status.find("%p", at + number.size())) {
                status.replace(at, 2, number);
            }
            writer_.StatusLabel(status);
        }
    }

    // ---- Regions ----

    void Fill(RegionRun &run) {
        const double limit = run.region->Height;
        double y = 0;
        bool progress = false;
        auto fits = [&](double h) { return !progress || y + h <= limit + kEpsilon; };
        auto place = [&](const TRaveBand &band, bool counts) {
            y += PrintBand(band, *run.region, y);
            if (counts)
                progress = true;
        };
        for (const TRaveControl *c : run.loose) {
            PrintControl(*c, run.region->Left, run.region->Top, 0, 0);
        }
        if (run.pagesUsed > 0) {
            for (size_t i = 0; i < std::min(run.step, run.steps.size()); ++i) {
                const Step &s = run.steps[i];
                if (s.kind == Step::Kind::Static && Repeats(*s.band) &&
                    y + BandHeight(*s.band) <= limit + kEpsilon) {
                    place(*s.band, false);
                }
            }
            if (!run.Done() && run.steps[run.step].kind == Step::Kind::Data &&
                !(run.phase == RegionRun::Phase::Headers && run.index == 0)) {
                for (const TRaveBand *h : run.steps[run.step].data->headers) {
                    if (Repeats(*h) && y + BandHeight(*h) <= limit + kEpsilon)
                        place(*h, false);
                }
            }
        }
        ++run.pagesUsed;
        while (!run.Done()) {
            Step &s = run.steps[run.step];
            if (s.kind == Step::Kind::Static) {
                if (FirstTime(*s.band)) {
                    if (!fits(BandHeight(*s.band)))
                        return;
                    place(*s.band, true);
                }
                ++run.step;
                continue;
            }
            DataPlan &d = *s.data;
            if (run.phase == RegionRun::Phase::Headers) {
                for (; run.index < d.headers.size(); ++run.index) {
                    const TRaveBand &h = *d.headers[run.index];
                    if (!FirstTime(h))
                        continue;
                    if (!fits(BandHeight(h)))
                        return;
                    place(h, true);
                }
                run.phase = RegionRun::Phase::Rows;
                run.index = 0;
            }
            if (run.phase == RegionRun::Phase::Rows) {
                for (; run.index < d.rowCount; ++run.index) {
                    currentRow_[d.view] = run.index;
                    if (!d.band->Visible) {
                        for (CalcState *c : d.calcs)
                            c->Add(run.index);
                        continue;
                    }
                    double h = BandHeight(*d.band);
                    for (const TRaveBand *b : d.rowHeaders)
                        h += BandHeight(*b);
                    for (const TRaveBand *b : d.rowFooters)
                        h += BandHeight(*b);
                    if (!fits(h))
                        return;
                    for (const TRaveBand *b : d.rowHeaders)
                        place(*b, true);
                    place(*d.band, true);
                    for (CalcState *c : d.calcs)
                        c->Add(run.index);
                    for (const TRaveBand *b : d.rowFooters)
                        place(*b, true);
                }
                if (d.rowCount > 0)
                    currentRow_[d.view] = d.rowCount - 1;
                run.phase = RegionRun::Phase::Footers;
                run.index = 0;
            }
            for (; run.index < d.footers.size(); ++run.index) {
                const TRaveBand &f = *d.footers[run.index];
                if (!FirstTime(f))
                    continue;
                if (!fits(BandHeight(f)))
                    return;
                place(f, true);
            }
            ++run.step;
            run.phase = RegionRun::Phase::Headers;
            run.index = 0;
        }
    }

    static bool FirstTime(const TRaveBand &b) {
        return b.Visible && b.BandStyle.PrintOcc.Contains(poFirst);
    }
    static bool Repeats(const TRaveBand &b) {
        return b.Visible && b.BandStyle.PrintOcc.Contains(poNewPage) &&
               !b.BandStyle.PrintLoc.Contains(plBodyFooter);
    }

    // ---- Bands ----

    // The band's height as printed: memos that need more lines than their
    // height grow it.
    double BandHeight(const TRaveBand &band) {
        double h = band.Height;
        for (const TRaveComponent *child : band.Children()) {
            if (child->Kind() != ComponentKind::Memo && child->Kind() != ComponentKind::DataMemo) {
                continue;
            }
            const auto &memo = static_cast<const TRaveMemo &>(*child);
            double need = MemoLines(memo).size() * measure_.LineSpacing(memo.Font);
            h = std::max(h, memo.Top + std::max(memo.Height, need));
        }
        return h;
    }

    double PrintBand(const TRaveBand &band, const TRaveRegion &region, double y) {
        double printed = BandHeight(band);
        double x0 = region.Left, y0 = region.Top + y;
        for (const TRaveComponent *child : band.Children()) {
            if (IsBand(child))
                continue;
            PrintControl(static_cast<const TRaveControl &>(*child), x0, y0, band.Height, printed);
        }
        return printed;
    }

    // ---- Controls ----

    // Prints a control at an origin; designH and printedH are the height of
    // the band it sits in as designed and as printed (anchors follow it).
    void PrintControl(const TRaveControl &c, double x0, double y0, double designH,
                      double printedH) {
        if (!Emitting()) {
            // Texts waiting for the page total still need their expressions
            // compiled consistently; nothing else is drawn.
            return;
        }
        switch (c.Kind()) {
            case ComponentKind::Text:
                PrintText(static_cast<const TRaveText &>(c), static_cast<const TRaveText &>(c).Text,
                          x0, y0);
                break;
            case ComponentKind::DataText: {
                const auto &t = static_cast<const TRaveDataText &>(c);
                PrintExpression(t, t.DataField, t.DataView, x0, y0);
                break;
            }
            case ComponentKind::CalcText: {
                const auto &t = static_cast<const TRaveCalcText &>(c);
                auto it = calcByText_.find(&t);
                PrintText(t, it == calcByText_.end() ? std::string() : it->second->Result(), x0,
                          y0);
                break;
            }
            case ComponentKind::Memo:
            case ComponentKind::DataMemo:
                PrintMemo(static_cast<const TRaveMemo &>(c), x0, y0);
                break;
            case ComponentKind::HLine:
            case ComponentKind::VLine:
                PrintLine(static_cast<const TRaveLine &>(c), x0, y0, designH, printedH);
                break;
            case ComponentKind::Bitmap: {
                const auto &b = static_cast<const TRaveBitmap &>(c);
                if (b.Image() && b.Width > 0 && b.Height > 0) {
                    sink_.Picture(*b.Image(), x0 + b.Left, y0 + b.Top, b.Width, b.Height);
                }
                break;
            }
            default:
                break;
        }
    }

    double TextHeight(const TRaveText &t) {
        return t.Height > 0 ? t.Height : measure_.LineSpacing(t.Font);
    }

    void PrintText(const TRaveText &t, std::string_view text, double x0, double y0) {
        if (text.empty())
            return;
        bool cut = t.Truncate && t.Width > 0;
        sink_.Text(t.Font, text, x0 + t.Left, y0 + t.Top, t.Width, TextHeight(t),
                   ToJustify(t.FontJustify), cut);
    }

    const CompiledExpr &Compiled(const TRaveControl &c, std::string_view field,
                                 const TRaveDataView *view) {
        auto it = compiled_.find(&c);
        if (it != compiled_.end())
            return it->second;
        return compiled_.emplace(&c, CompileExpression(field, view, RowsOf(view), context_))
            .first->second;
    }

    size_t RowOf(const TRaveDataView *view) const {
        auto it = currentRow_.find(view);
        return it == currentRow_.end() ? 0 : it->second;
    }

    void PrintExpression(const TRaveText &t, std::string_view field, const TRaveDataView *view,
                         double x0, double y0) {
        const CompiledExpr &expr = Compiled(t, field, view);
        const RowSource *rows = RowsOf(view);
        size_t row = RowOf(view);
        if (expr.usesTotalPages) {
            snapshot::DeferredText d;
            d.parts = DeferredParts(expr, rows, row, page_);
            d.font = t.Font;
            d.left = x0 + t.Left;
            d.top = y0 + t.Top;
            d.width = t.Width;
            d.height = TextHeight(t);
            d.justify = ToJustify(t.FontJustify);
            d.truncate = t.Truncate && t.Width > 0;
            sink_.Deferred(std::move(d));
            return;
        }
        buffer_.clear();
        EvaluateExpression(expr, rows, row, page_, buffer_);
        PrintText(t, buffer_, x0, y0);
    }

    std::vector<std::string> MemoLines(const TRaveMemo &memo) {
        std::string text;
        if (memo.Kind() == ComponentKind::DataMemo) {
            const auto &m = static_cast<const TRaveDataMemo &>(memo);
            const CompiledExpr &expr = Compiled(m, m.DataField, m.DataView);
            EvaluateExpression(expr, RowsOf(m.DataView), RowOf(m.DataView), page_, text);
        } else {
            text = memo.Text;
        }
        if (text.empty())
            return {};
        return WrapText(measure_, memo.Font, text, memo.Width);
    }

    void PrintMemo(const TRaveMemo &memo, double x0, double y0) {
        double spacing = measure_.LineSpacing(memo.Font);
        double y = y0 + memo.Top;
        for (const std::string &line : MemoLines(memo)) {
            if (!line.empty()) {
                sink_.Text(memo.Font, line, x0 + memo.Left, y, memo.Width, spacing,
                           ToJustify(memo.FontJustify), memo.Width > 0);
            }
            y += spacing;
        }
    }

    void PrintLine(const TRaveLine &l, double x0, double y0, double designH, double printedH) {
        if (l.LineStyle == psClear)
            return;
        double top = l.Top, height = l.Height;
        double grow = printedH - designH;
        if (grow > kEpsilon) {
            switch (AnchorVert(l.Anchor)) {
                case anMax:
                    top += grow;
                    break;
                case anCenter:
                    top += grow / 2;
                    break;
                case anStretch:
                    height += grow;
                    break;
                case anResize:
                    if (designH > 0)
                        height *= printedH / designH;
                    break;
                case anSpread:
                    if (designH > 0)
                        top *= printedH / designH;
                    break;
                default:
                    break;
            }
        }
        snapshot::Line line;
        line.x1 = x0 + l.Left;
        line.y1 = y0 + top;
        line.x2 = line.x1 + l.Width;
        line.y2 = line.y1 + height;
        line.width = l.LineWidth;
        line.color = l.Color;
        line.style =
            l.LineStyle == psDot ? snapshot::LineStyle::Dot
            : (l.LineStyle == psDash || l.LineStyle == psDashDot || l.LineStyle == psDashDotDot)
                ? snapshot::LineStyle::Dash
                : snapshot::LineStyle::Solid;
        sink_.Line(line);
    }

    const TRvProject &project_;
    TRvNDRWriter &writer_;
    PageSink &sink_;
    TextMeasure &measure_;
    const ExprContext &context_;
    int &page_;
    int written_ = 0;
    std::vector<std::unique_ptr<DataPlan>> plans_;
    std::vector<std::unique_ptr<CalcState>> calcs_;
    std::unordered_map<const TRaveCalcText *, CalcState *> calcByText_;
    std::vector<RegionRun> runs_;
    std::vector<const TRaveControl *> pageControls_;
    std::unordered_map<const TRaveDataView *, size_t> currentRow_;
    std::unordered_map<const TRaveControl *, CompiledExpr> compiled_;
    std::string buffer_;
};

}  // namespace

Generator::Generator(const TRvProject &project, TRvNDRWriter &writer, PageSink &sink,
                     TextMeasure &measure)
    : project_(project), writer_(writer), sink_(sink), measure_(measure) {}

bool Generator::Run(const TRaveReport &report, std::string *error) {
    std::string problem = CheckReferences(project_, report);
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return false;
    }
    ExprContext context;
    context.project = &project_;
    context.report = &report;
    context.title = writer_.Title;
    context.now = Now();
    pages_ = 0;
    for (const auto &page : report.Pages()) {
        PageLayout layout(project_, writer_, sink_, measure_, context, pages_);
        layout.Run(*page);
    }
    return true;
}

}  // namespace qrp::pack
