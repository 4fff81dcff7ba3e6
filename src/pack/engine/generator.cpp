/*
 * Lays out a report page by page and sends texts, shapes and pictures to a stream writer, and
 * optionally cell data to a spreadsheet sink. Generator::Run checks the report, then drives one
 * PageLayout per design; that layout plans bands and totals once and fills the regions until its
 * data rows are used up. A generation can also be split: a pagination pass walks all pages without
 * writing and leaves PageStart records in PageBreaks, and page lanes take those records and write
 * their runs of pages from there.
 */
#include "pack/engine/generator.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/convert.h"
#include "base/currency.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "pack/engine/cell_sink.h"
#include "pack/engine/errors.h"
#include "pack/engine/expression.h"
#include "pack/engine/text_measure.h"
#include "pack/engine/value_text.h"

namespace qrp::pack {

namespace {

// Slack for comparing summed heights: 0.1 + 0.2 gives slightly more than 0.3 in binary and must
// still fit a region 0.3 high.
constexpr double kEpsilon = 1e-9;
// A generation never writes more pages than this, whatever its input; a
// report that needs more fails with a message rather than end short.
constexpr int kMaxPages = 1000000;
// Zero means no lowered limit. It is atomic because layouts on several threads may read it.
std::atomic<int> g_max_pages{0};

// The set value can only lower the limit: 50 gives 50, while 0, -1 or 2000000 give 1000000.
int MaxPages() {
    const int lowered = g_max_pages.load();
    return lowered > 0 && lowered < kMaxPages ? lowered : kMaxPages;
}

// What a page snapshot can hold: the stream refuses larger pages and fonts.
constexpr double kMaxPageInches = 1000;
constexpr int kMaxFontPoints = 10000;

// Walks the component tree and stops at the first problem, so `problem` names a single component.
// The cast also catches the kinds derived from TRaveText, and negative sizes are bounded like
// positive ones.
void CheckFontSizes(const TRaveComponent &component, std::string &problem) {
    for (const TRaveComponent *child : component.Children()) {
        if (!problem.empty())
            return;
        if (const auto *text = dynamic_cast<const TRaveText *>(child)) {
            if (text->Font.Size < -kMaxFontPoints || text->Font.Size > kMaxFontPoints) {
                problem = "组件 " + text->Name() +
                          " 的字体大小 FontSize=" + std::to_string(text->Font.Size) +
                          " 超出范围（-" + std::to_string(kMaxFontPoints) + " 至 " +
                          std::to_string(kMaxFontPoints) + " 磅）";
                return;
            }
        }
        CheckFontSizes(*child, problem);
    }
}

// Page and font sizes the snapshot cannot hold, named by component and
// attribute; empty when every size fits.
std::string CheckSizes(const TRaveReport &report) {
    std::string problem;
    for (const auto &page : report.Pages()) {
        for (auto [name, value] : {std::pair<const char *, double>{"PageWidth", page->PageWidth},
                                   {"PageHeight", page->PageHeight}}) {
            // Written as a negated range test so that NaN, for which both comparisons are false,
            // is refused too. 1000 passes, 0 does not.
            if (!(value > 0 && value <= kMaxPageInches)) {
                return "页 " + page->Name() + " 的 " + name + "=" + qrp::FloatToStr(value) +
                       " 超出范围（0 至 " + std::to_string(int(kMaxPageInches)) + " 英寸）";
            }
        }
        CheckFontSizes(*page, problem);
        if (!problem.empty())
            return problem;
    }
    return problem;
}

constexpr const char *kIntegerTotalOverflow = "合计超出整数的范围（±9,223,372,036,854,775,807）";

// A value outside the enumeration falls to the default and prints left-justified.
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

}  // namespace

// The limit holds for the whole process until it is set again; 0 restores the built-in one.
void SetMaxGeneratedPagesForTesting(int pages) {
    g_max_pages.store(pages);
}

// The result counts days, with the time of day as the fraction: noon is .5 and six in the morning
// .25. Adding tm_gmtoff shifts the UTC seconds to local time before the division.
DateTime GenerationTime() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // Days from 1899-12-30 to 1970-01-01 are 25569.
    double seconds = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff);
    return 25569.0 + seconds / 86400.0;
}

namespace {

// What a calculated text has summed so far: the part of its state that
// crosses pages, copied whole into a page start and back.
struct CalcTally {
    // Non-null values met so far, or plain rows when the text has no field.
    int64_t count = 0;
    // Type of the first non-null value; Null as long as there was none. It decides how a sum is
    // printed.
    FieldValue::Type type = FieldValue::Type::Null;
    // Exact sum of integers, booleans and currency amounts; currency is held in ten-thousandths,
    // so 12.5 adds 125000.
    int64_t intSum = 0;
    bool intSumOverflow = false;  // the whole-number sum left the 64-bit range
    double floatSum = 0;
    // Meaningful only once count is above 0. For strings their text refers to the two strings
    // below.
    FieldValue min, max;
    std::string minText, maxText;  // owned copies of text extremes

    CalcTally() = default;
    // Declaring the copy operations also suppresses the implicit moves, so a growing vector of
    // tallies goes through this assignment as well and its text references stay right.
    CalcTally(const CalcTally &other) { *this = other; }
    // The extremes' texts refer to the copy's own strings.
    CalcTally &operator=(const CalcTally &other) {
        count = other.count;
        type = other.type;
        intSum = other.intSum;
        intSumOverflow = other.intSumOverflow;
        floatSum = other.floatSum;
        // For strings these still refer to the other object's storage until the end of this
        // function points them at the copies.
        min = other.min;
        max = other.max;
        minText = other.minText;
        maxText = other.maxText;
        if (min.type == FieldValue::Type::String)
            min.text = minText;
        if (max.type == FieldValue::Type::String)
            max.text = maxText;
        return *this;
    }
};

// Running aggregate of one calculated text.
struct CalcState : CalcTally {
    const TRaveCalcText *text = nullptr;
    const RowSource *rows = nullptr;
    bool hasField = false;
    size_t field = 0;
    // Applies when the view has no typed field for the column; whole numbers then print their sum
    // through the float branch of Result.
    ComponentKind fieldKind = ComponentKind::FloatField;
    NumberFormat format;  // the text's display format

    // Fill calls this once for each row of the controlling data band. A second call for the same
    // row would count it twice.
    void Add(size_t row) {
        if (!hasField) {
            ++count;
            return;
        }
        FieldValue v = rows->Value(row, field);
        // Nulls take no part at all: the values 4, null and 6 give a count of 2 and an average of
        // 5.
        if (v.type == FieldValue::Type::Null)
            return;
        ++count;
        if (type == FieldValue::Type::Null)
            type = v.type;
        double n = Number(v);
        if (v.type == FieldValue::Type::Currency || v.type == FieldValue::Type::Integer ||
            v.type == FieldValue::Type::Boolean) {
            // An overflow is only remembered here. Result raises it for a sum, so a count or a
            // maximum over the same field can still print.
            if (!base::CheckedAdd(intSum, v.integer, intSum))
                intSumOverflow = true;
        }
        floatSum += n;
        // The first value is taken without a comparison, because the slots hold nothing to compare
        // with yet.
        if (count == 1 || Less(v, min))
            Keep(v, min, minText);
        if (count == 1 || Less(max, v))
            Keep(v, max, maxText);
    }

    // Brings the numeric types to one scale for comparing and averaging: a currency amount of
    // 125000 gives 12.5. Strings and nulls give 0.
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
    // As soon as one side is a string the texts are compared character by character, so "10" comes
    // before "9".
    static bool Less(const FieldValue &a, const FieldValue &b) {
        if (a.type == FieldValue::Type::String || b.type == FieldValue::Type::String) {
            return a.text < b.text;
        }
        return Number(a) < Number(b);
    }
    // Copies a string value and points the slot at the copy, so the extreme does not depend on how
    // long the row source keeps the text.
    static void Keep(const FieldValue &v, FieldValue &slot, std::string &text) {
        slot = v;
        if (v.type == FieldValue::Type::String) {
            text.assign(v.text);
            slot.text = text;
        }
    }

    // Gives the total as it stands now, so it can be printed before the last row. Average, minimum
    // and maximum are empty when no value was met; a sum is then 0.
    std::string Result() const {
        std::string out;
        switch (text->CalcType) {
            case ctCount:
                format.AppendDisplayText(DisplayValue::Integer(count), out);
                break;
            case ctSum:
                // The type of the values and the kind of the field choose the display together:
                // currency amounts stay currency, whole numbers in a BCD field are converted to
                // currency, other whole numbers print as integers unless the field is a float one,
                // and the rest prints as a float.
                if (type == FieldValue::Type::Currency) {
                    if (intSumOverflow)
                        throw EngineError(std::string("合计") + base::kCurrencyOverflow);
                    format.AppendDisplayText(DisplayValue::Currency(intSum), out);
                } else if ((type == FieldValue::Type::Integer || type == FieldValue::Type::Null) &&
                           fieldKind != ComponentKind::FloatField &&
                           fieldKind != ComponentKind::BCDField) {
                    if (intSumOverflow)
                        throw EngineError(kIntegerTotalOverflow);
                    format.AppendDisplayText(DisplayValue::Integer(intSum), out);
                } else if (type == FieldValue::Type::Integer &&
                           fieldKind == ComponentKind::BCDField) {
                    int64_t amount = 0;
                    if (intSumOverflow || !base::CurrencyFromWhole(intSum, amount))
                        throw EngineError(std::string("合计") + base::kCurrencyOverflow);
                    format.AppendDisplayText(DisplayValue::Currency(amount), out);
                } else {
                    // A BCD sum with fractions prints from the float sum but must still lie within
                    // the currency range.
                    if (fieldKind == ComponentKind::BCDField && !base::FitsCurrency(floatSum))
                        throw EngineError(std::string("合计") + base::kCurrencyOverflow);
                    format.AppendDisplayText(DisplayValue::Float(floatSum), out);
                }
                break;
            case ctAverage:
                if (count > 0) {
                    format.AppendDisplayText(
                        DisplayValue::Float(floatSum / static_cast<double>(count)), out);
                }
                break;
            case ctMin:
            case ctMax:
                if (count > 0) {
                    // An extreme is a value of the field, so it prints in the field's kind, using
                    // the format of the calculated text.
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
    // Points into the layout's currentRow_. The controls of the same view read the same slot, so
    // moving it moves them all.
    size_t *row = nullptr;  // the view's current row
    size_t rowCount = 0;
    // Filled by PlanRegion from the bands attached to this data band, in the order they stand in
    // the region.
    std::vector<const TRaveBand *> headers, rowHeaders, rowFooters, footers;
    // Totals that advance with this band's rows; PageLayout::calcs_ owns them.
    std::vector<CalcState *> calcs;
};

// One entry of a region's print order. `data` is set only for a data band.
struct Step {
    enum class Kind { Static, Data } kind = Kind::Static;
    const TRaveBand *band = nullptr;
    DataPlan *data = nullptr;
};

// A region's plan together with its position in it. Step, phase, index and pagesUsed are what
// moves from page to page and what RegionPlace saves; the rest is planned anew for each layout.
struct RegionRun {
    const TRaveRegion *region = nullptr;
    std::vector<Step> steps;
    // Only a region with a data band can make a design take another page.
    bool hasData = false;
    size_t step = 0;
    enum class Phase { Headers, Rows, Footers } phase = Phase::Headers;
    size_t index = 0;  // header, row or footer index within the phase
    // Number of pages on which the region was filled; above 0, its repeating bands come back at
    // the top.
    int pagesUsed = 0;
    bool Done() const { return step >= steps.size(); }
};

// Where a region stands at the start of a page.
struct RegionPlace {
    size_t step = 0;
    RegionRun::Phase phase = RegionRun::Phase::Headers;
    size_t index = 0;
    int pagesUsed = 0;
    bool operator==(const RegionPlace &) const = default;
};

}  // namespace

// The lists carry no keys: entry i belongs to region, data band or total i of the design
// `reportPage`. A start can therefore be restored only into a layout of that same design.
struct PageStart {
    size_t reportPage = 0;  // which of the report's pages (designs) is laid out
    int pagesBefore = 0;    // pages laid out before this one
    std::vector<RegionPlace> regions;
    std::vector<size_t> rows;  // each data band's current row
    std::vector<CalcTally> totals;
};

namespace {

// One control of a band (or of a region or the page outside bands), with
// what printing it needs resolved once per generation.
struct Prepared {
    const TRaveControl *control = nullptr;
    ComponentKind kind = ComponentKind::Text;
    // Owned by PageLayout::compiled_, whose entries keep their address.
    const CompiledExpr *expr = nullptr;  // data texts and data memos
    const RowSource *rows = nullptr;
    // A pointer, not a number: the control prints whatever row is current when it is printed.
    const size_t *row = nullptr;
    // Null when the text's controller is not a data band of this page; nothing is printed then.
    const CalcState *calc = nullptr;
    snapshot::Justify justify = snapshot::Justify::Left;
    // Set when truncation is asked for and the box has a width to cut at.
    bool cut = false;
    double height = 0;       // the text's box height
    double lineSpacing = 0;  // of the text's font
};

// The controls of one parent in print order; `grows` when a memo may make
// the band taller than designed.
struct ControlPlan {
    std::vector<Prepared> controls;
    bool grows = false;
};

bool IsBand(const TRaveComponent *c) {
    return c->Kind() == ComponentKind::Band || c->Kind() == ComponentKind::DataBand;
}

// Lets the text wrapping measure with the font manager, which must outlive it.
class FontMeasure : public TextMeasure {
  public:
    explicit FontMeasure(FontManager &fonts) : fonts_(fonts) {}
    double Width(const Font &font, std::string_view utf8) override {
        return fonts_.Width(font, utf8);
    }
    double LineSpacing(const Font &font) override { return fonts_.LineSpacing(font); }

  private:
    FontManager &fonts_;
};

// Stands for "Report.TotalPages" in a memo's text until the stream is
// finished; a control character no printed text keeps (see MemoLines).
constexpr char kTotalPagesMark = '\x01';

// Measures the mark as the text that will replace it is expected to be wide.
class MarkedMeasure : public TextMeasure {
  public:
    MarkedMeasure(TextMeasure &inner, std::string stand_in)
        : inner_(inner), standIn_(std::move(stand_in)) {}
    double Width(const Font &font, std::string_view utf8) override {
        double w = 0;
        size_t start = 0;
        for (size_t mark = utf8.find(kTotalPagesMark); mark != std::string_view::npos;
             mark = utf8.find(kTotalPagesMark, start)) {
            w +=
                inner_.Width(font, utf8.substr(start, mark - start)) + inner_.Width(font, standIn_);
            start = mark + 1;
        }
        return w + inner_.Width(font, utf8.substr(start));
    }
    double LineSpacing(const Font &font) override { return inner_.LineSpacing(font); }

  private:
    TextMeasure &inner_;
    std::string standIn_;
};

// Lays out the pages of one design. Constructing it plans the bands and totals; Run then moves
// that state forward a page at a time, and Capture and Restore copy the moving part out and in.
// The page counter and the picture table belong to the caller and run on from design to design.
class PageLayout {
  public:
    PageLayout(const TRvProject &project, TRvNDRWriter &writer, snapshot::StreamWriter &out,
               FontManager &fonts, const ExprContext &context, int &pageCounter,
               std::unordered_map<const snapshot::Picture *, uint32_t> &pictures,
               const GenerationLane &lane, const TRavePage &page, size_t pageIndex)
        : project_(project),
          writer_(writer),
          out_(out),
          fonts_(fonts),
          measure_(fonts),
          context_(context),
          page_(pageCounter),
          lane_(lane),
          pictures_(pictures),
          design_(page),
          pageIndex_(pageIndex) {
        Plan(page);
    }

    // Lays out pages of this design until it has none left (false) or page
    // `last` is done (true when pages remain). Everything that carries from
    // one page to the next is what Capture keeps: at the top of the loop
    // the state is a page start.
    bool Run(int last) {
        // The reference survives later PlanOf calls, because an unordered_map does not move its
        // elements when it grows.
        const ControlPlan &pagePlan = PlanOf(design_);
        // A sink that failed takes no more pages: laying out the rest would
        // only keep the request waiting for its error.
        const int maxPages = MaxPages();
        while (more_ && page_ < last && Going()) {
            // Tested before the counter goes up, so a report of exactly the maximum length
            // succeeds and only the attempt at one more page throws.
            if (page_ >= maxPages) {
                throw EngineError("报表超过 " + std::to_string(maxPages) +
                                      " 页的上限：生成已停止，没有输出不完整的报表",
                                  diag::Code::Limit);
            }
            // Must come before the counter and the regions move, or the start would describe a
            // page already under way. Lanes that write from starts do not record any.
            if (lane_.breaks && (lane_.role != GenerationLane::Role::Pages))
                KeepStart();
            ++page_;
            BeginPage(design_);
            BeginCells(nullptr, false, 0);
            // Equal design and printed heights mean no growth, so the anchors of the page's own
            // controls change nothing.
            PrintControls(pagePlan, 0, 0, 0, 0);
            for (RegionRun &run : runs_) {
                // A data region that is finished stays empty on later pages. A region without data
                // bands is still filled, with its own controls and its repeating bands.
                if (run.hasData && run.Done() && run.pagesUsed > 0)
                    continue;
                Fill(run);
            }
            EndPage();
            // Decided anew after each page, and only data regions can ask for more. A design
            // without a data band therefore takes one page.
            more_ = false;
            for (const RegionRun &run : runs_) {
                if (run.hasData && !run.Done())
                    more_ = true;
            }
        }
        return more_;
    }

    // The layout as it stands before the next page.
    std::unique_ptr<PageStart> Capture() const {
        // The loops below follow the order of runs_, plans_ and calcs_, which Restore relies on.
        auto start = std::make_unique<PageStart>();
        start->reportPage = pageIndex_;
        start->pagesBefore = page_;
        start->regions.reserve(runs_.size());
        for (const RegionRun &run : runs_)
            start->regions.push_back({run.step, run.phase, run.index, run.pagesUsed});
        start->rows.reserve(plans_.size());
        for (const auto &plan : plans_)
            start->rows.push_back(*plan->row);
        start->totals.reserve(calcs_.size());
        // Copies only the CalcTally part of each state; the links to the text, the rows and the
        // format stay with the layout.
        for (const auto &calc : calcs_)
            start->totals.push_back(*calc);
        return start;
    }

    // Continues from a start Capture made of this design, in this or another
    // generation of the same report.
    void Restore(const PageStart &start) {
        // This is the caller's counter, so the generator sees the new page number too.
        page_ = start.pagesBefore;
        // A start is captured only when another page is about to be laid out, so there is one to
        // do.
        more_ = true;
        for (size_t i = 0; i < runs_.size(); ++i) {
            // The checked access throws if the start has fewer regions than this design, where []
            // would read past the end.
            const RegionPlace &at = start.regions.at(i);
            runs_[i].step = at.step;
            runs_[i].phase = at.phase;
            runs_[i].index = at.index;
            runs_[i].pagesUsed = at.pagesUsed;
        }
        for (size_t i = 0; i < plans_.size(); ++i)
            *plans_[i]->row = start.rows.at(i);
        for (size_t i = 0; i < calcs_.size(); ++i)
            static_cast<CalcTally &>(*calcs_[i]) = start.totals.at(i);
    }

    size_t Index() const { return pageIndex_; }

  private:
    // Three passes whose order matters: data bands first, since regions attach their bands to
    // those plans, and calculated texts last, since they look up their controller there.
    void Plan(const TRavePage &page) {
        std::unordered_map<const TRaveDataBand *, DataPlan *> plans;
        for (const auto &c : page.Components()) {
            if (c->Kind() != ComponentKind::DataBand)
                continue;
            auto plan = std::make_unique<DataPlan>();
            plan->band = static_cast<const TRaveDataBand *>(c.get());
            plan->view = plan->band->DataView;
            plan->rows = RowsOf(plan->view);
            plan->row = RowSlot(plan->view);
            // Without rows the count is 0 and the row phase is passed over, while headers and
            // footers still print.
            plan->rowCount = plan->rows ? plan->rows->RowCount() : 0;
            plans[plan->band] = plan.get();
            // The plans are held by pointer, so the addresses stored in the map and in the steps
            // stay valid while this vector grows.
            plans_.push_back(std::move(plan));
        }
        for (const TRaveComponent *child : page.Children()) {
            if (child->Kind() == ComponentKind::Region)
                runs_.push_back(PlanRegion(static_cast<const TRaveRegion &>(*child), plans));
        }
        for (const auto &c : page.Components()) {
            if (c->Kind() != ComponentKind::CalcText)
                continue;
            const auto &t = static_cast<const TRaveCalcText &>(*c);
            // A calculated text whose controller is not a data band of this page gets no state and
            // so prints nothing.
            auto it = plans.find(t.Controller.get());
            if (it == plans.end())
                continue;
            auto state = std::make_unique<CalcState>();
            state->text = &t;
            state->format = NumberFormat::Compile(t.DisplayFormat);
            // The text's own view wins; without one it totals the view of the controlling band.
            const TRaveDataView *view = t.DataView ? t.DataView.get() : it->second->view;
            state->rows = RowsOf(view);
            std::string field = Trim(t.DataField);
            // With no field named, hasField stays false and the state simply counts rows.
            if (state->rows && !field.empty() && state->rows->FindField(field, state->field)) {
                state->hasField = true;
                if (const TRaveDataField *typed = view->FieldFor(field)) {
                    state->fieldKind = typed->Kind();
                }
            } else if (state->rows && !field.empty()) {
                WarnMissingField(field, t);
            }
            // Three users share one state: the data plan adds rows to it, the control finds it to
            // print, and calcs_ owns it and fixes its place in PageStart::totals.
            it->second->calcs.push_back(state.get());
            calcByText_[&t] = state.get();
            calcs_.push_back(std::move(state));
        }
    }

    // Steps follow the order of the region's children. Bands controlled by a data band leave that
    // order and join the lists of its plan.
    RegionRun PlanRegion(const TRaveRegion &region,
                         const std::unordered_map<const TRaveDataBand *, DataPlan *> &plans) {
        RegionRun run;
        run.region = &region;
        for (const TRaveComponent *child : region.Children()) {
            if (!IsBand(child))
                continue;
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
            // A band without a controller, or with one that is not a data band of this page,
            // prints as a static step at its own place.
            auto it = band->ControllerBand ? plans.find(band->ControllerBand.get()) : plans.end();
            if (it == plans.end()) {
                run.steps.push_back({Step::Kind::Static, band, nullptr});
                continue;
            }
            const auto &loc = band->BandStyle.PrintLoc;
            DataPlan &plan = *it->second;
            // The first match wins, so a band marked both body header and row header is a header.
            // A band with none of the tested locations, such as one with only plDetail, lands
            // among the row footers.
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

    // Remembers the answer for each view, a missing connection included, so the lookup by name
    // happens once.
    const RowSource *RowsOf(const TRaveDataView *view) {
        if (!view || !project_.Connections())
            return nullptr;
        auto [it, fresh] = rowsByView_.try_emplace(view, nullptr);
        if (fresh) {
            const TRvDataSetConnection *c = project_.Connections()->Find(view->ConnectionName);
            it->second = c ? c->DataSet() : nullptr;
        }
        return it->second;
    }

    // The current row of a view; the slot's address stays valid for the
    // whole generation (the map's nodes do not move).
    size_t *RowSlot(const TRaveDataView *view) { return &currentRow_[view]; }

    // A field the rows lack prints blank and totals 0: said once per field,
    // naming the first component that binds it.
    void WarnMissingField(const std::string &field, const TRaveComponent &c) {
        // Lower-casing the ASCII letters makes "Total" and "TOTAL" one field with one warning.
        std::string key = field;
        for (char &ch : key)
            ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        if (lane_.role == GenerationLane::Role::Pages ||
            !warnedFields_.insert(std::move(key)).second)
            return;  // the pagination pass has said it
        diag::Warn("字段 " + field + " 在数据集中不存在：绑定它的数据打印为空、合计为 0（组件 " +
                   c.Name() + "）");
    }

    // Compiles on the first request and keeps the result for the layout's life. Missing fields are
    // reported at that moment, so later pages and rows do not repeat it.
    const CompiledExpr *Compiled(const TRaveControl &c, std::string_view field,
                                 const TRaveDataView *view) {
        auto it = compiled_.find(&c);
        if (it == compiled_.end()) {
            it =
                compiled_.emplace(&c, CompileExpression(field, view, RowsOf(view), context_)).first;
            for (const std::string &name : it->second.missingFields)
                WarnMissingField(name, c);
        }
        return &it->second;
    }

    // The print list of a band, region or page, made on first use.
    const ControlPlan &PlanOf(const TRaveComponent &parent) {
        // The data band asks for its plan several times per row.
        if (&parent == lastParent_)
            return *lastPlan_;
        // Only the first request creates the entry and fills it below. The cached pointer stays
        // valid because the map's elements keep their place.
        auto [it, fresh] = controlPlans_.try_emplace(&parent);
        lastParent_ = &parent;
        lastPlan_ = &it->second;
        if (!fresh)
            return it->second;
        ControlPlan &plan = it->second;
        for (const TRaveComponent *child : parent.Children()) {
            // Bands and regions are placed by Fill and Run; listing them here would treat them as
            // plain controls.
            if (IsBand(child) || child->Kind() == ComponentKind::Region)
                continue;
            const auto &c = static_cast<const TRaveControl &>(*child);
            Prepared p;
            p.control = &c;
            p.kind = c.Kind();
            switch (p.kind) {
                case ComponentKind::Text:
                case ComponentKind::DataText:
                case ComponentKind::CalcText:
                case ComponentKind::Memo:
                case ComponentKind::DataMemo: {
                    const auto &t = static_cast<const TRaveText &>(c);
                    p.justify = ToJustify(t.FontJustify);
                    // Without a width there is no edge to cut at, so truncation is switched off.
                    p.cut = t.Truncate && t.Width > 0;
                    p.lineSpacing = fonts_.LineSpacing(t.Font);
                    // A box without a height counts as one line high.
                    p.height = t.Height > 0 ? t.Height : p.lineSpacing;
                    break;
                }
                default:
                    break;
            }
            if (p.kind == ComponentKind::DataText) {
                const auto &t = static_cast<const TRaveDataText &>(c);
                p.expr = Compiled(t, t.DataField, t.DataView);
                p.rows = RowsOf(t.DataView);
                // Without a view this is the slot of the null key, which stays 0; p.rows is null
                // then, so the row is not used.
                p.row = RowSlot(t.DataView);
            } else if (p.kind == ComponentKind::DataMemo) {
                const auto &m = static_cast<const TRaveDataMemo &>(c);
                p.expr = Compiled(m, m.DataField, m.DataView);
                p.rows = RowsOf(m.DataView);
                p.row = RowSlot(m.DataView);
            } else if (p.kind == ComponentKind::CalcText) {
                auto calc = calcByText_.find(static_cast<const TRaveCalcText *>(&c));
                p.calc = calc == calcByText_.end() ? nullptr : calc->second;
            }
            if (p.kind == ComponentKind::Memo || p.kind == ComponentKind::DataMemo)
                plan.grows = true;
            plan.controls.push_back(p);
        }
        return plan;
    }

    // Decides whether the current page is written. Pages outside the range are still laid out,
    // because rows, totals and page breaks have to advance through them.
    bool Emitting() const {
        if (lane_.role == GenerationLane::Role::Breaks || page_ < writer_.FirstPage ||
            page_ > writer_.LastPage)
            return false;
        return lane_.role == GenerationLane::Role::Whole ||
               (page_ >= lane_.runFirst && page_ <= lane_.runLast);
    }

    // False once the pages are no longer wanted: the sink failed, or the
    // pagination pass was stopped.
    bool Going() const {
        if (lane_.role == GenerationLane::Role::Breaks)
            return !lane_.breaks->Stopped();
        return out_.SinkOk();
    }

    // The pagination pass keeps the start of the first page of every run of
    // pages in range (of every page when asked to).
    void KeepStart() {
        // With the first page 5 this keeps pages 5, 5 + kLanePages, 5 + 2 * kLanePages and so on.
        // Generator::Run computes the same numbers when it asks for starts, so the two must change
        // together.
        const int next = page_ + 1;
        const int first = std::max(1, writer_.FirstPage);
        if (!lane_.breaks->EveryPage() &&
            (next < first || next > writer_.LastPage || (next - first) % snapshot::kLanePages))
            return;
        lane_.breaks->Keep(next, Capture());
    }

    void BeginPage(const TRavePage &page) {
        // Under a landscape writer an 8.5 by 11 page becomes 11 by 8.5, while one designed 11 by
        // 8.5 is left alone. Only the sheet turns; regions keep their designed positions.
        double w = page.PageWidth, h = page.PageHeight;
        int orientation = writer_.Orientation == poLandScape ? 2 : 1;
        // A landscape writer turns a portrait-shaped page; a page designed
        // landscape-shaped stays as it is.
        if (orientation == 2 && w < h)
            std::swap(w, h);
        if (Emitting())
            out_.BeginPage(w, h, orientation);
    }

    // Progress counts every page laid out, written or not: a range far into
    // a long report still shows its generation moving.
    void EndPage() {
        if (Emitting())
            out_.EndPage();
        switch (lane_.role) {
            case GenerationLane::Role::Whole:
                if (writer_.StatusLabel)
                    writer_.StatusLabel(snapshot::FormatStatus(writer_.StatusFormat, page_));
                break;
            case GenerationLane::Role::Breaks:
                lane_.breaks->Walked(page_);
                break;
            case GenerationLane::Role::Pages:
                if (lane_.laidOut)
                    lane_.laidOut->fetch_add(1, std::memory_order_release);
                break;
        }
    }

    // ---- Regions ----

    void Fill(RegionRun &run) {
        // Continues where the last page stopped and returns when the next band does not fit. Step,
        // phase and index are left on that band, so it is the first to be placed on the next page.
        const double limit = run.region->Height;
        double y = 0;
        // Until a band has counted, everything fits. A row 6 high in a region 5 high is thus
        // placed on a fresh page and overflows, rather than asking for new pages without end.
        bool progress = false;
        auto fits = [&](double h) { return !progress || y + h <= limit + kEpsilon; };
        auto place = [&](const TRaveBand &band, bool counts) {
            // What does not count as progress is a band repeated at the top
            // of a later page.
            y += PrintBand(band, *run.region, y, !counts);
            if (counts)
                progress = true;
        };
        // The region's own controls print on each page where it is filled, before its bands.
        BeginCells(nullptr, false, run.region->Top);
        PrintControls(PlanOf(*run.region), run.region->Left, run.region->Top, 0, 0);
        if (run.pagesUsed > 0) {
            // Covers the static bands already passed. The band at run.step is still to come and is
            // handled by the main loop.
            for (size_t i = 0; i < std::min(run.step, run.steps.size()); ++i) {
                const Step &s = run.steps[i];
                if (s.kind == Step::Kind::Static && Repeats(*s.band) &&
                    y + BandHeight(*s.band) <= limit + kEpsilon) {
                    place(*s.band, false);
                }
            }
            // The headers of an unfinished data band come back above its remaining rows. If its
            // headers have not begun, they are left to the normal flow, which would otherwise
            // print them twice.
            if (!run.Done() && run.steps[run.step].kind == Step::Kind::Data &&
                !(run.phase == RegionRun::Phase::Headers && run.index == 0)) {
                for (const TRaveBand *h : run.steps[run.step].data->headers) {
                    if (Repeats(*h) && y + BandHeight(*h) <= limit + kEpsilon)
                        place(*h, false);
                }
            }
        }
        // Counted after the test above, so the first page does not repeat anything.
        ++run.pagesUsed;
        while (!run.Done()) {
            Step &s = run.steps[run.step];
            if (s.kind == Step::Kind::Static) {
                // A band without poFirst is passed over here but counts as passed, so it can still
                // appear at the top of later pages.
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
                // The loop has no start value because run.index may come from an earlier page; the
                // same holds for the rows and footers below.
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
                // The current row is set before any height is taken, since memos in the band and
                // its row bands wrap this row's text.
                for (; run.index < d.rowCount; ++run.index) {
                    *d.row = run.index;
                    // A hidden data band takes no space and cannot break a page, yet its rows
                    // still enter the totals.
                    if (!d.band->Visible) {
                        for (CalcState *c : d.calcs)
                            c->Add(run.index);
                        continue;
                    }
                    // A row stays together with its row headers and row footers: heights of 0.2,
                    // 0.3 and 0.1 need 0.6 free, or all of them move to the next page.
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
                    // Adding after the band and before the row footers lets a running total in a
                    // row footer include this row, while one in the data band shows the rows
                    // before it. It also comes after the fit test, so a row moved to the next page
                    // is counted once.
                    for (CalcState *c : d.calcs)
                        c->Add(run.index);
                    for (const TRaveBand *b : d.rowFooters)
                        place(*b, true);
                }
                // Footers read fields from the last row. With no rows the slot keeps its value.
                if (d.rowCount > 0)
                    *d.row = d.rowCount - 1;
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
            // The next step begins afresh with its headers.
            ++run.step;
            run.phase = RegionRun::Phase::Headers;
            run.index = 0;
        }
    }

    static bool FirstTime(const TRaveBand &b) {
        return b.Visible && b.BandStyle.PrintOcc.Contains(poFirst);
    }
    // Repeating happens at the top of a page, so a body footer is left out even when it is marked
    // for new pages.
    static bool Repeats(const TRaveBand &b) {
        return b.Visible && b.BandStyle.PrintOcc.Contains(poNewPage) &&
               !b.BandStyle.PrintLoc.Contains(plBodyFooter);
    }

    // ---- Bands ----

    // The band's height as printed: only a memo whose lines need more room
    // than its box holds grows it, to the bottom of its last line. A box
    // that merely reaches past the band (the title and table cells are
    // given a little more height than their cell) does not: the band would
    // open a gap under every such row.
    double BandHeight(const TRaveBand &band) {
        // Memo lines are wrapped for the current row, so the caller sets the row first. For
        // example, a memo with its top at 0.1 and height 0.2 whose three lines of 0.15 need 0.45
        // makes the band at least 0.55 high.
        const ControlPlan &plan = PlanOf(band);
        double h = band.Height;
        if (!plan.grows)
            return h;
        for (const Prepared &p : plan.controls) {
            if (p.kind != ComponentKind::Memo && p.kind != ComponentKind::DataMemo)
                continue;
            const auto &memo = static_cast<const TRaveMemo &>(*p.control);
            const double need = MemoLines(p).size() * fonts_.LineSpacing(memo.Font);
            // The maximum keeps the designed height as a lower bound, so short memos do not shrink
            // the band.
            if (need > memo.Height + kEpsilon)
                h = std::max(h, memo.Top + need);
        }
        return h;
    }

    // The cell sink is told of the band before its controls, so that their cells fall under it.
    // The returned height is what Fill moves down by.
    double PrintBand(const TRaveBand &band, const TRaveRegion &region, double y, bool repeated) {
        double printed = BandHeight(band);
        BeginCells(&band, repeated, region.Top + y);
        PrintControls(PlanOf(band), region.Left, region.Top + y, band.Height, printed);
        return printed;
    }

    // ---- Controls ----

    // Prints controls at an origin; designH and printedH are the height of
    // the band they sit in as designed and as printed (anchors follow it).
    void PrintControls(const ControlPlan &plan, double x0, double y0, double designH,
                       double printedH) {
        // Leaves before any text is evaluated, which keeps pages that are only walked cheap. The
        // totals do not depend on this, as Fill adds the rows.
        if (!Emitting())
            return;
        for (const Prepared &p : plan.controls) {
            const TRaveControl &c = *p.control;
            switch (p.kind) {
                case ComponentKind::Text:
                    // Drawing and cell output are separate: PrintText acts only when pages are
                    // drawn, TellText only when there is a cell sink.
                    PrintText(p, static_cast<const TRaveText &>(c).Text, x0, y0);
                    TellText(p, static_cast<const TRaveText &>(c).Text, x0, y0);
                    break;
                case ComponentKind::DataText:
                    PrintExpression(p, x0, y0);
                    break;
                case ComponentKind::CalcText:
                    if (p.calc) {
                        // Formatted once and used for both outputs; Result throws if a sum cannot
                        // be shown.
                        const std::string result = p.calc->Result();
                        PrintText(p, result, x0, y0);
                        TellTotal(p, result, x0, y0);
                    }
                    break;
                case ComponentKind::Memo:
                case ComponentKind::DataMemo:
                    PrintMemo(p, x0, y0);
                    break;
                case ComponentKind::HLine:
                case ComponentKind::VLine:
                    if (draw_)
                        PrintLine(static_cast<const TRaveLine &>(c), x0, y0, designH, printedH);
                    break;
                case ComponentKind::Rectangle:
                    if (draw_)
                        PrintRect(static_cast<const TRaveRectangle &>(c), x0, y0, designH,
                                  printedH);
                    break;
                case ComponentKind::Bitmap:
                    if (draw_)
                        PrintPicture(static_cast<const TRaveBitmap &>(c), x0, y0);
                    break;
                default:
                    break;
            }
        }
    }

    void PrintText(const Prepared &p, std::string_view text, double x0, double y0) {
        if (text.empty())
            return;
        const auto &t = static_cast<const TRaveText &>(*p.control);
        // Positions are the parent's origin plus the control's offset. The height is the prepared
        // one, which is one line for a box without a height.
        if (draw_)
            out_.AddText(t.Font, text, x0 + t.Left, y0 + t.Top, t.Width, p.height, p.justify,
                         p.cut);
    }

    void PrintExpression(const Prepared &p, double x0, double y0) {
        const auto &t = static_cast<const TRaveText &>(*p.control);
        if (p.expr->usesTotalPages) {
            snapshot::DeferredText d;
            // Fields and the page number are resolved now, for this row and page; only the total
            // is left open.
            d.parts = DeferredParts(*p.expr, p.rows, *p.row, page_);
            d.font = t.Font;
            d.left = x0 + t.Left;
            d.top = y0 + t.Top;
            d.width = t.Width;
            d.height = p.height;
            d.justify = p.justify;
            d.truncate = p.cut;
            if (draw_)
                out_.AddDeferredText(std::move(d));
            return;
        }
        // The buffer is reused from text to text, and evaluation appends to it.
        buffer_.clear();
        FieldValue value;
        // Pages go undrawn only when there is a cell sink, so the WantsText call below is not
        // reached without one.
        const bool alone = cells_ && FieldAlone(p, value);
        // Pages that are not drawn need a field's text only where the
        // cells do not take its value instead.
        if (draw_ || !alone || cells_->WantsText(value))
            EvaluateExpression(*p.expr, p.rows, *p.row, page_, buffer_);
        PrintText(p, buffer_, x0, y0);
        TellField(p, buffer_, x0, y0, alone ? &value : nullptr);
    }

    // ---- Cells (a spreadsheet output) ----

    void BeginCells(const TRaveBand *band, bool repeated, double top) {
        // Announces the parent of the cells that follow. A null band stands for the page itself or
        // for a region's own controls.
        if (!cells_)
            return;
        CellBand b;
        b.id = band;
        b.data = band && band->Kind() == ComponentKind::DataBand;
        b.repeats = band && Repeats(*band);
        b.repeated = repeated;
        b.page = page_;
        // Measured from the top of the page, like the positions in CellOf.
        b.top = top;
        cells_->Band(b);
    }

    // Uses the same origin and box as the drawn text, so cells and pages agree on positions.
    CellText CellOf(const Prepared &p, std::string_view text, double x0, double y0) const {
        const auto &t = static_cast<const TRaveText &>(*p.control);
        CellText cell;
        cell.left = x0 + t.Left;
        cell.top = y0 + t.Top;
        cell.width = t.Width;
        cell.height = p.height;
        cell.lineHeight = p.lineSpacing;
        cell.text = text;
        cell.bold = (t.Font.Style & fsBold) != 0;
        cell.justify = static_cast<int>(p.justify);
        return cell;
    }

    void TellText(const Prepared &p, std::string_view text, double x0, double y0) {
        if (cells_ && !text.empty())
            cells_->Text(CellOf(p, text, x0, y0));
    }

    // A data text that is one field of a row in range, and that row's value.
    static bool FieldAlone(const Prepared &p, FieldValue &value) {
        // 'No. ' + Id has two terms and fails here; Id by itself passes. The row test matters
        // because the value is read directly, without the check in EvaluateExpression.
        const std::vector<ExprTerm> &terms = p.expr->terms;
        if (!p.rows || terms.size() != 1 || terms[0].kind != ExprTerm::Kind::Field ||
            *p.row >= p.rows->RowCount())
            return false;
        value = p.rows->Value(*p.row, terms[0].field);
        return true;
    }

    // A field printed alone (`alone`: its value) hands on its value and
    // display format.
    void TellField(const Prepared &p, std::string_view text, double x0, double y0,
                   const FieldValue *alone) {
        if (!cells_)
            return;
        CellText cell = CellOf(p, text, x0, y0);
        const std::vector<ExprTerm> &terms = p.expr->terms;
        for (const ExprTerm &term : terms)
            cell.pageNumber = cell.pageNumber || term.kind == ExprTerm::Kind::CurrentPage ||
                              term.kind == ExprTerm::Kind::TotalPages;
        if (alone) {
            cell.value = *alone;
            // terms[0] exists here, because a value is passed only for an expression of exactly
            // one field.
            cell.field = static_cast<int>(terms[0].field);
            cell.format = terms[0].format.Text();
        }
        // Also when empty: a data row's texts are the table's columns.
        cells_->Text(cell);
    }

    void TellTotal(const Prepared &p, std::string_view text, double x0, double y0) {
        if (!cells_ || text.empty())
            return;
        CellText cell = CellOf(p, text, x0, y0);
        const CalcState &calc = *p.calc;
        cell.format = calc.format.Text();
        // A total that merely counts rows has no column to name.
        if (calc.hasField)
            cell.field = static_cast<int>(calc.field);
        switch (calc.text->CalcType) {
            case ctCount:
                cell.total = CellTotal::Count;
                cell.totalValue = static_cast<double>(calc.count);
                break;
            case ctSum:
                cell.total = CellTotal::Sum;
                // Gives a number beside the formatted text: a currency sum of 125000
                // ten-thousandths is passed on as 12.5.
                cell.totalValue =
                    calc.type == FieldValue::Type::Currency
                        ? static_cast<double>(calc.intSum) / 10000.0
                        : (calc.type == FieldValue::Type::Integer ? static_cast<double>(calc.intSum)
                                                                  : calc.floatSum);
                break;
            case ctAverage:
                cell.total = CellTotal::Average;
                cell.totalValue =
                    calc.count > 0 ? calc.floatSum / static_cast<double>(calc.count) : 0;
                break;
            case ctMin:
            case ctMax:
                cell.total = calc.text->CalcType == ctMin ? CellTotal::Min : CellTotal::Max;
                cell.value = calc.text->CalcType == ctMin ? calc.min : calc.max;
                // For a text extreme this is 0, and the text itself travels in cell.value.
                cell.totalValue = CalcState::Number(cell.value);
                break;
        }
        cells_->Text(cell);
    }

    // BandHeight and PrintMemo both call this, so it must give the same lines for the same row and
    // page; otherwise the reserved height and the printed lines would differ. An empty text gives
    // no lines.
    std::vector<std::string> MemoLines(const Prepared &p) {
        const auto &memo = static_cast<const TRaveMemo &>(*p.control);
        std::string_view text = memo.Text;
        if (p.expr && p.expr->usesTotalPages) {
            // The total is known only when the stream is finished: the text
            // wraps with a mark in its place, measured as wide as the
            // current page number (the total has at least its digits).
            memoText_.clear();
            for (const auto &part : DeferredParts(*p.expr, p.rows, *p.row, page_)) {
                if (part.kind == snapshot::DeferredText::PartKind::TotalPages) {
                    memoText_.push_back(kTotalPagesMark);
                    continue;
                }
                for (char ch : part.text) {
                    // A mark that occurs in the data is dropped, or it would later be replaced by
                    // the page count.
                    if (ch != kTotalPagesMark)
                        memoText_.push_back(ch);
                }
            }
            if (memoText_.empty())
                return {};
            std::string standIn(std::to_string(std::max(page_, 1)).size(), '0');
            MarkedMeasure marked(measure_, std::move(standIn));
            return WrapText(marked, memo.Font, memoText_, memo.Width);
        }
        // A memo with an expression prints its result in place of its own text. The view refers to
        // memoText_, which the next call overwrites.
        if (p.expr) {
            memoText_.clear();
            EvaluateExpression(*p.expr, p.rows, *p.row, page_, memoText_);
            text = memoText_;
        }
        if (text.empty())
            return {};
        return WrapText(measure_, memo.Font, text, memo.Width);
    }

    void PrintMemo(const Prepared &p, double x0, double y0) {
        const auto &memo = static_cast<const TRaveMemo &>(*p.control);
        double spacing = fonts_.LineSpacing(memo.Font);
        double y = y0 + memo.Top;
        const std::vector<std::string> lines = MemoLines(p);
        for (const std::string &line : lines) {
            // An undrawn page does nothing here, but y still moves on below.
            if (!draw_) {
            } else if (line.find(kTotalPagesMark) != std::string::npos) {
                out_.AddDeferredText(MemoLine(memo, line, x0 + memo.Left, y, spacing, p.justify));
            } else if (!line.empty()) {
                // An empty line is not sent, yet it keeps its space because y advances for each
                // line.
                out_.AddText(memo.Font, line, x0 + memo.Left, y, memo.Width, spacing, p.justify,
                             memo.Width > 0);
            }
            y += spacing;
        }
        if (cells_ && !lines.empty()) {
            // One cell holds the memo's lines (a page count it waits for is left out).
            std::string text;
            // Lines are joined by a line feed once there is text, so blank lines before the first
            // text leave no trace in the cell.
            for (const std::string &line : lines) {
                if (!text.empty())
                    text += '\n';
                for (char ch : line)
                    if (ch != kTotalPagesMark)
                        text += ch;
            }
            CellText cell = CellOf(p, text, x0, y0);
            // The cell covers all the lines when they need more room than the box.
            cell.height = std::max(cell.height, spacing * static_cast<double>(lines.size()));
            cells_->Text(cell);
        }
    }

    // A memo line holding total-page marks, as a text the stream places last.
    static snapshot::DeferredText MemoLine(const TRaveMemo &memo, std::string_view line,
                                           double left, double top, double spacing,
                                           snapshot::Justify justify) {
        using PartKind = snapshot::DeferredText::PartKind;
        snapshot::DeferredText d;
        size_t start = 0;
        // The loop ends from inside, after the text behind the last mark is taken. "Page 3 of ",
        // mark, "." becomes a literal, a TotalPages part and the literal ".".
        for (size_t mark = line.find(kTotalPagesMark);; mark = line.find(kTotalPagesMark, start)) {
            const size_t end = mark == std::string_view::npos ? line.size() : mark;
            if (end > start)
                d.parts.push_back(
                    {PartKind::Literal, std::string(line.substr(start, end - start))});
            if (mark == std::string_view::npos)
                break;
            d.parts.push_back({PartKind::TotalPages, {}});
            start = mark + 1;
        }
        d.font = memo.Font;
        d.left = left;
        d.top = top;
        d.width = memo.Width;
        d.height = spacing;
        d.justify = justify;
        d.truncate = memo.Width > 0;
        return d;
    }

    // A control's top and height in a band that printed taller than
    // designed, as its vertical anchor says.
    static void Anchored(const TRaveControl &c, double designH, double printedH, double &top,
                         double &height) {
        // For a band designed 1.0 and printed 1.5 high, a control with top 0.4 and height 0.2 gets
        // top 0.9 with anMax, 0.65 with anCenter and 0.6 with anSpread, or height 0.7 with
        // anStretch and 0.3 with anResize.
        top = c.Top;
        height = c.Height;
        double grow = printedH - designH;
        // Equal or smaller heights leave the control as designed.
        if (!(grow > kEpsilon))
            return;
        switch (AnchorVert(c.Anchor)) {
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
                // Scaling divides by the designed height, so a band designed with none is left
                // unscaled.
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

    void PrintRect(const TRaveRectangle &r, double x0, double y0, double designH, double printedH) {
        double top, height;
        Anchored(r, designH, printedH, top, height);
        snapshot::Rect rect;
        rect.x = x0 + r.Left;
        rect.y = y0 + top;
        rect.w = r.Width;
        rect.h = height;
        // A negative width counts as no border. A rectangle with neither border nor fill is not
        // sent at all.
        rect.lineWidth = r.LineWidth > 0 ? r.LineWidth : 0;
        rect.stroke = r.Color;
        rect.filled = r.Filled;
        rect.fill = r.FillColor;
        if (rect.lineWidth > 0 || rect.filled)
            out_.AddRect(rect);
    }

    void PrintLine(const TRaveLine &l, double x0, double y0, double designH, double printedH) {
        // A clear pen draws nothing, so no line is recorded.
        if (l.LineStyle == psClear)
            return;
        double top, height;
        Anchored(l, designH, printedH, top, height);
        snapshot::Line line;
        line.x1 = x0 + l.Left;
        line.y1 = y0 + top;
        // The line runs from the box's top left to its bottom right; a height of 0 makes it
        // horizontal and a width of 0 vertical.
        line.x2 = line.x1 + l.Width;
        line.y2 = line.y1 + height;
        line.width = l.LineWidth;
        line.color = l.Color;
        // The snapshot styles used here are solid, dash and dot, so both dash-dot styles fall back
        // to dash.
        line.style =
            l.LineStyle == psDot ? snapshot::LineStyle::Dot
            : (l.LineStyle == psDash || l.LineStyle == psDashDot || l.LineStyle == psDashDotDot)
                ? snapshot::LineStyle::Dash
                : snapshot::LineStyle::Solid;
        out_.AddLine(line);
    }

    // A picture goes into the stream's table once, however often it prints.
    void PrintPicture(const TRaveBitmap &b, double x0, double y0) {
        const snapshot::Picture *image = b.Image();
        // The negated comparisons also turn away a size that is NaN.
        if (!image || !(b.Width > 0) || !(b.Height > 0))
            return;
        // The key is the picture's address, so components that share an image share its table
        // entry, across designs too.
        auto it = pictures_.find(image);
        if (it == pictures_.end())
            it = pictures_.emplace(image, out_.AddPicture(*image)).first;
        out_.AddPicture(
            snapshot::PictureUse{it->second, x0 + b.Left, y0 + b.Top, b.Width, b.Height});
    }

    const TRvProject &project_;
    // cells_ and draw_ are initialised further down from writer_ and lane_. Members are
    // initialised in declaration order, so these references must stay above them.
    TRvNDRWriter &writer_;
    snapshot::StreamWriter &out_;
    FontManager &fonts_;
    FontMeasure measure_;
    const ExprContext &context_;
    // The generator's counter, not a copy; page numbers run on from one design to the next.
    int &page_;
    const GenerationLane &lane_;
    // Order matters for this list, calcs_ and runs_: PageStart stores its entries by position.
    std::vector<std::unique_ptr<DataPlan>> plans_;
    std::vector<std::unique_ptr<CalcState>> calcs_;
    std::unordered_map<const TRaveCalcText *, CalcState *> calcByText_;
    std::vector<RegionRun> runs_;
    std::unordered_set<std::string> warnedFields_;
    // One slot for each view, shared by its data bands and controls through pointers to the mapped
    // values.
    std::unordered_map<const TRaveDataView *, size_t> currentRow_;
    std::unordered_map<const TRaveDataView *, const RowSource *> rowsByView_;
    std::unordered_map<const TRaveControl *, CompiledExpr> compiled_;
    std::unordered_map<const TRaveComponent *, ControlPlan> controlPlans_;
    const TRaveComponent *lastParent_ = nullptr;
    const ControlPlan *lastPlan_ = nullptr;
    std::unordered_map<const snapshot::Picture *, uint32_t> &pictures_;  // of the whole report
    std::string buffer_, memoText_;
    // The spreadsheet output of the only generation.
    CellSink *cells_ = lane_.role == GenerationLane::Role::Whole ? writer_.Cells : nullptr;
    // Pages are drawn, unless only their cells are wanted (a workbook).
    bool draw_ = !(cells_ && writer_.CellsOnly);
    const TRavePage &design_;
    const size_t pageIndex_;
    bool more_ = true;  // the design has pages left
};

}  // namespace

Generator::Generator(const TRvProject &project, TRvNDRWriter &writer, snapshot::StreamWriter &out,
                     FontManager &fonts, GenerationLane lane)
    : project_(project), writer_(writer), out_(out), fonts_(fonts), lane_(std::move(lane)) {}

// Returns false only for a size or reference problem found before any page is laid out. Errors
// during layout are thrown, and a failed sink or a stopped pass still returns true, so the caller
// has to ask those itself.
bool Generator::Run(const TRaveReport &report, std::string *error) {
    std::string problem = CheckSizes(report);
    if (problem.empty())
        problem = CheckReferences(project_, report);
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return false;
    }
    ExprContext context;
    context.project = &project_;
    context.report = &report;
    context.title = writer_.Title;
    // A given time is used as it is, so lanes that share one print the same date and time on their
    // pages.
    context.now = lane_.now ? *lane_.now : GenerationTime();
    pages_ = 0;
    // Lives here rather than in a layout so that a picture used by several designs is stored once.
    std::unordered_map<const snapshot::Picture *, uint32_t> pictures;
    const auto &designs = report.Pages();
    auto layoutOf = [&](size_t index) {
        return std::make_unique<PageLayout>(project_, writer_, out_, fonts_, context, pages_,
                                            pictures, lane_, *designs[index], index);
    };
    // A whole generation and the pagination pass both walk the designs in order from the first
    // page.
    if (lane_.role != GenerationLane::Role::Pages) {
        // To the end of the report: past the page bound, Run fails.
        for (size_t i = 0; i < designs.size(); ++i)
            layoutOf(i)->Run(std::numeric_limits<int>::max());
        return true;
    }
    // A lane: each of its runs of pages from the start the pagination pass
    // found, on into the next design where a run crosses one.
    const int first = std::max(1, writer_.FirstPage);
    // Starts are not looked for beyond the last wanted page or the page limit.
    const int end = std::min(writer_.LastPage, kMaxPages);
    std::unique_ptr<PageLayout> layout;
    while (true) {
        // A negative number means there is no run left to take, as does having no source of runs.
        const int run = lane_.nextRun ? lane_.nextRun() : -1;
        // Computed in 64 bits, so a large run number cannot overflow before it is compared with
        // the end.
        const int64_t begin = first + int64_t(run) * snapshot::kLanePages;
        if (run < 0 || begin > end)
            break;
        // Blocks until the pagination pass has kept this start, has ended or was stopped.
        std::unique_ptr<PageStart> start = lane_.breaks->Take(int(begin));
        if (!start)
            break;  // the report ends before
        const int last = int(std::min<int64_t>(begin + snapshot::kLanePages - 1, end));
        // The layout holds a reference to lane_ and tests these bounds for each page, so they are
        // set before it runs.
        lane_.runFirst = int(begin);
        lane_.runLast = last;
        // A layout of the same design is reused, which saves planning it and compiling its
        // expressions again; Restore replaces all that moves from page to page.
        if (!layout || layout->Index() != start->reportPage)
            layout = layoutOf(start->reportPage);
        layout->Restore(*start);
        // Run returns false when its design is used up. If the run still lacks pages, the next
        // design carries on from the shared page counter.
        while (!layout->Run(last) && pages_ < last && out_.SinkOk() &&
               layout->Index() + 1 < designs.size())
            layout = layoutOf(layout->Index() + 1);
        // A run that is not whole is the last one: the writer waits for this
        // lane to end before it ends the document, so it takes no more.
        if (!out_.SinkOk() || pages_ < begin + snapshot::kLanePages - 1)
            break;
    }
    return true;
}

}  // namespace qrp::pack

namespace qrp::pack {

PageBreaks::PageBreaks(std::function<void(int page)> found, bool everyPage)
    : found_(std::move(found)), everyPage_(everyPage) {}

// Defined where PageStart is complete, as destroying the starts still kept requires it.
PageBreaks::~PageBreaks() = default;

// Called by the pagination pass: stores the start, wakes the lane waiting for it, reports it, and
// then may block until the lanes catch up.
void PageBreaks::Keep(int page, std::unique_ptr<PageStart> start) {
    {
        std::lock_guard lock(mutex_);
        starts_[page] = std::move(start);
        // Only the lane waiting for this start: waking them all for every
        // start slowed the pass itself once the lanes had caught up with it.
        if (auto waiter = waiting_.find(page); waiter != waiting_.end())
            waiter->second->notify_one();
    }
    // Called without holding the lock, so the callback may use this object, for instance through
    // Describe.
    if (found_)
        found_(page);
    // Not too far ahead of the lanes: the starts they have not taken yet
    // are memory (a quarter of a million of them near the page bound).
    if (ahead_ > 0) {
        std::unique_lock lock(mutex_);
        // With a limit of 8, the ninth kept start blocks the pass until a lane takes one. A stop
        // or the end of a lane lifts the wait.
        room_.wait(lock, [&] { return Stopped() || released_ || starts_.size() <= ahead_; });
    }
}

// To be set before the pass starts, as Keep tests the limit outside the lock. 0 means the pass
// does not wait.
void PageBreaks::KeepAhead(size_t starts) {
    std::lock_guard lock(mutex_);
    ahead_ = starts;
}

// A lane that has ended takes no more starts, so waiting for room could last forever; from the
// first such call on, Keep no longer waits.
void PageBreaks::LaneEnded() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    room_.notify_all();
}

// Once ended, a Take for a page that was not kept returns null instead of waiting, and Total has
// its answer.
void PageBreaks::End(int pages) {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        total_ = pages;
        WakeAll();
    }
    changed_.notify_all();
}

// The caller must hold the mutex: the condition variables belong to the waiting threads and are
// gone once those have left Take.
void PageBreaks::WakeAll() {
    for (const auto &[page, waiter] : waiting_)
        waiter->notify_one();
}

// Hands each start out once and removes it. Null means that the report ends before the page, or
// that the pass was stopped. Two threads must not wait for the same page, since there is one
// waiter entry for each.
std::unique_ptr<PageStart> PageBreaks::Take(int page) {
    std::unique_lock lock(mutex_);
    auto found = starts_.find(page);
    if (found == starts_.end() && !ended_ && !Stopped()) {
        // Notified under the lock, so it lives until the waker is done.
        std::condition_variable mine;
        waiting_[page] = &mine;
        mine.wait(lock, [&] {
            // Looked up again on each wake-up, because the entry is added while this thread
            // sleeps.
            found = starts_.find(page);
            return Stopped() || found != starts_.end() || ended_;
        });
        waiting_.erase(page);
    }
    // A stop wins even over a start that is there, while a normal end still lets the kept starts
    // be taken.
    if (Stopped() || found == starts_.end())
        return nullptr;
    std::unique_ptr<PageStart> start = std::move(found->second);
    starts_.erase(found);
    // Worked out under the lock but signalled after it is released, so the woken pass does not run
    // straight into a held mutex.
    const bool room = ahead_ > 0 && starts_.size() <= ahead_;
    lock.unlock();
    if (room)
        room_.notify_one();
    return start;
}

// Waits for End to set the count. After a Stop it returns at once, possibly before any count was
// set.
int PageBreaks::Total() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_ || Stopped(); });
    return total_;
}

void PageBreaks::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a thread that has just tested its condition and is about to sleep
        // cannot miss the wake-up.
        stopped_.store(true, std::memory_order_release);
        WakeAll();
    }
    room_.notify_all();
    changed_.notify_all();
}

// Describes a start that is still kept, and returns an empty text once a lane has taken it. Of the
// extremes only text ones appear, and float sums are shown with six decimals, so equal
// descriptions do not prove equal starts.
std::string PageBreaks::Describe(int page) const {
    std::lock_guard lock(mutex_);
    auto found = starts_.find(page);
    if (found == starts_.end() || !found->second)
        return {};
    const PageStart &start = *found->second;
    std::string text = "design " + std::to_string(start.reportPage) + " after page " +
                       std::to_string(start.pagesBefore) + ";";
    for (const RegionPlace &at : start.regions) {
        text += " region step " + std::to_string(at.step) + " phase " +
                std::to_string(int(at.phase)) + " index " + std::to_string(at.index) + " used " +
                std::to_string(at.pagesUsed) + ";";
    }
    for (size_t row : start.rows)
        text += " row " + std::to_string(row) + ";";
    for (const CalcTally &t : start.totals) {
        text += " total " + std::to_string(t.count) + " " + std::to_string(t.intSum) + " " +
                std::to_string(t.floatSum) + (t.intSumOverflow ? " overflow" : "") + " [" +
                t.minText + "|" + t.maxText + "];";
    }
    return text;
}

}  // namespace qrp::pack
