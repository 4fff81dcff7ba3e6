// Generating a list report into the page snapshot stream: an A4 page with a
// title, column titles and rules as the body header, six columns per row (a
// number, a date, a Chinese name, a quantity, a price and a currency amount,
// each cell framed), totals and a page number "第 n/m 页" on every page.
// Counters: rows per second, pages, stream size and the process's peak
// resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <charconv>
#include <string>

#include "pack/engine/project.h"

namespace {

using namespace qrp::pack;

// Rows computed from their index: the benchmark measures the engine, not a
// dataset copy.
class Rows : public RowSource {
  public:
    explicit Rows(size_t count) : count_(count) {}
    size_t FieldCount() const override { return kNames.size(); }
    std::string_view FieldName(size_t f) const override { return kNames[f]; }
    size_t RowCount() const override { return count_; }
    // Depends only on row and field, so rows can be read in any order and as often as needed. The
    // case numbers follow the order of kNames, and the two must change together. AMOUNT, index 5,
    // is served by the default branch.
    FieldValue Value(size_t row, size_t field) const override {
        FieldValue v;
        switch (field) {
            case 0:
                v.type = FieldValue::Type::Integer;
                v.integer = static_cast<int64_t>(row + 1);
                break;
            case 1:
                v.type = FieldValue::Type::DateTime;
                // The remainder keeps the date within the 366 days of the leap year, so row 366
                // has the same date as row 0.
                v.number = 45292 + static_cast<double>(row % 366);  // days in 2024
                break;
            case 2:
                v.type = FieldValue::Type::String;
                v.text = kCustomers[row % kCustomers.size()];
                break;
            case 3:
                v.type = FieldValue::Type::Integer;
                v.integer = static_cast<int64_t>(1 + row % 97);
                break;
            case 4:
                v.type = FieldValue::Type::Float;
                // Prices run from 10.00 to 909.99. Row 100 gives 3700 / 100 + 10 = 47.00.
                v.number = 10 + static_cast<double>(row * 37 % 90000) / 100;
                break;
            default:
                v.type = FieldValue::Type::Currency;
                // A currency amount travels in the integer member, not in number. Row 1 gives
                // 791900, and the largest possible value is 9,999,999,900, which needs the 64-bit
                // type.
                v.integer = static_cast<int64_t>(row * 7919 % 100000000) * 100;
                break;
        }
        return v;
    }

  private:
    static constexpr std::array<std::string_view, 6> kNames = {"ID",  "ORDERDATE", "CUSTOMER",
                                                               "QTY", "PRICE",     "AMOUNT"};
    static constexpr std::array<std::string_view, 12> kCustomers = {
        "华东分公司",     "华南分公司", "北京总部",   "上海浦东新区营业部",
        "成都办事处",     "西安办事处", "武汉分公司", "深圳研发中心",
        "杭州西湖营业部", "南京分公司", "天津港务局", "重庆办事处"};
    size_t count_;
};

// A complete report with its data source and output writer. The registry is declared first because
// connection and project are both constructed from it, and members are initialised in declaration
// order. The connection is given the address of rows, so the object has to stay where it was
// built.
struct ListReport {
    ConnectionRegistry registry;
    TRvDataSetConnection connection{registry};
    TRvProject project{&registry};
    Rows rows;
    TRvNDRWriter writer;

    explicit ListReport(size_t count) : rows(count) {
        connection.SetName("Myrvds8988");
        connection.SetDataSet(&rows);
        project.Open();
        TRaveDataView *view = project.AddDataView("DataView1");
        // This must be the same string as the name given to the connection above, as it is what
        // ties the view to the rows.
        view->ConnectionName = "Myrvds8988";
        // Each field has two names: a component name, unique in the project, and a FieldName that
        // must match an entry of Rows::kNames. The data texts further down refer to the FieldName.
        view->CreateField<TRaveIntegerField>("Myrvds89881ID")->FieldName = "ID";
        auto *date = view->CreateField<TRaveDateTimeField>("Myrvds89882ORDERDATE");
        date->FieldName = "ORDERDATE";
        date->DisplayFormat = "yyyy-mm-dd";
        view->CreateField<TRaveStringField>("Myrvds89883CUSTOMER")->FieldName = "CUSTOMER";
        view->CreateField<TRaveIntegerField>("Myrvds89884QTY")->FieldName = "QTY";
        auto *price = view->CreateField<TRaveFloatField>("Myrvds89885PRICE");
        price->FieldName = "PRICE";
        price->DisplayFormat = "0.00";
        auto *amount = view->CreateField<TRaveBCDField>("Myrvds89886AMOUNT");
        amount->FieldName = "AMOUNT";
        amount->DisplayFormat = "#,##0.00";

        TRaveReport *report = project.AddReport();
        TRavePage *page = report->FirstPage();
        page->PageWidth = 8.27;
        page->PageHeight = 11.69;
        // Measures are in inches. With 0.3 on the left and a width of 7.67, the right margin is
        // also 0.3 on the 8.27 page.
        const double left = 0.3, width = 7.67, rowH = 0.25;
        // The six widths add up to 7.67, the value of width. Change one and another has to give
        // way, or the closing rule at the right edge no longer meets the last column.
        const double colW[6] = {0.8, 1.1, 2.4, 0.8, 1.2, 1.37};
        const char *fields[6] = {"ID", "ORDERDATE", "CUSTOMER", "QTY", "PRICE", "AMOUNT"};
        const char *titles[6] = {"序号", "日期", "客户名称", "数量", "单价", "金额"};

        auto *region = page->Create<TRaveRegion>(page, "Region1");
        region->Left = left;
        region->Top = 0.4;
        region->Width = width;
        // The body ends at 0.4 + 10.79 = 11.19, exactly where the footer region starts. After the
        // 0.6 title and the 0.25 column titles, 9.94 inches remain, room for 39 whole rows of
        // 0.25.
        region->Height = 10.79;

        Font body;
        body.Name = "宋体";
        body.Size = 9;
        Font bold = body;
        bold.Style = fsBold;
        Font big;
        big.Name = "黑体";
        big.Size = 16;

        auto *header = page->Create<TRaveBand>(region, "BandHeader2");
        header->Height = 0.6;
        header->BandStyle = {{plBodyHeader}, {poFirst, poNewPage}};
        auto *title = page->Create<TRaveText>(header);
        title->Text = "销售明细报表";
        title->Width = width;
        title->FontJustify = pjCenter;
        title->Font = big;

        auto *titleBand = page->Create<TRaveBand>(region, "BandTitle3");
        titleBand->Height = rowH;
        titleBand->BandStyle = {{plBodyHeader}, {poFirst, poNewPage}};
        auto *data = page->Create<TRaveDataBand>(region, "BandData4");
        data->Height = rowH;
        data->DataView = view;
        // Both header bands are created ahead of the data band, so their controller can only be
        // set once data exists.
        header->ControllerBand = data;
        titleBand->ControllerBand = data;
        auto *total = page->Create<TRaveBand>(region, "BandTotal5");
        total->Height = rowH;
        // Unlike the headers, the totals band has no poNewPage in its style.
        total->BandStyle = {{plBodyFooter}, {poFirst}};
        total->ControllerBand = data;

        // x is the left edge of the current column, measured within the band. Each pass adds a
        // title, a data cell and the column's left rule in both bands, then moves x on by the
        // column width.
        double x = 0;
        for (int c = 0; c < 6; ++c) {
            auto *t = page->Create<TRaveText>(titleBand);
            t->Text = titles[c];
            t->Left = x;
            t->Top = 0.05;
            t->Width = colW[c];
            t->FontJustify = pjCenter;
            t->Truncate = true;
            t->Font = bold;
            auto *d = page->Create<TRaveDataText>(data);
            d->DataView = view;
            d->DataField = fields[c];
            // The text is inset by 0.03 on each side so that it stays clear of the frame: the
            // first column spans 0 to 0.80 and its text 0.03 to 0.77.
            d->Left = x + 0.03;
            d->Top = 0.06;
            d->Width = colW[c] - 0.06;
            // Columns 3 to 5, the quantity, price and amount, align right. The ID is a number too
            // but stays on the left with the date and the name.
            d->FontJustify = c >= 3 ? pjRight : pjLeft;
            d->Truncate = true;
            d->Font = body;
            // The cast gives both list elements one type. Without it the loop could not deduce the
            // type of the braced list.
            for (TRaveBand *band : {titleBand, static_cast<TRaveBand *>(data)}) {
                auto *v = page->Create<TRaveVLine>(band);
                v->Left = x;
                v->Height = rowH;
                v->Anchor = MakeAnchor(anStretch, anMin);
            }
            x += colW[c];
        }
        // The column loop drew left edges only, so this one closes the right side and adds the
        // bottom rules. The totals band takes part only here and therefore has no column dividers.
        for (TRaveBand *band : {titleBand, static_cast<TRaveBand *>(data), total}) {
            auto *v = page->Create<TRaveVLine>(band);
            v->Left = width;
            v->Height = rowH;
            auto *h = page->Create<TRaveHLine>(band);
            h->Top = rowH;
            h->Width = width;
        }
        // Every other row of the grid uses the bottom rule of the band above as its top. The
        // column titles come first and need a rule of their own.
        auto *topRule = page->Create<TRaveHLine>(titleBand);
        topRule->Width = width;
        const TCalcType calcs[2] = {ctCount, ctSum};
        const char *calcFields[2] = {"ID", "AMOUNT"};
        const char *formats[2] = {"共 0 笔", "#,##0.00"};
        // The count starts at the left edge and the sum at 7.67 - 1.37 = 6.30, directly under the
        // AMOUNT column. Both use the width of that last column, so the count may run past the
        // narrower ID column.
        const double calcLeft[2] = {0, width - colW[5]};
        for (int i = 0; i < 2; ++i) {
            auto *calc = page->Create<TRaveCalcText>(total);
            calc->Controller = data;
            calc->DataView = view;
            calc->DataField = calcFields[i];
            calc->CalcType = calcs[i];
            calc->DisplayFormat = formats[i];
            calc->Left = calcLeft[i] + 0.03;
            calc->Top = 0.06;
            calc->Width = colW[5] - 0.06;
            calc->FontJustify = pjRight;
            calc->Font = bold;
        }

        auto *footer = page->Create<TRaveRegion>(page, "RegionFooter6");
        footer->Left = left;
        footer->Top = 11.19;
        footer->Width = width;
        footer->Height = 0.2;
        auto *numberBand = page->Create<TRaveBand>(footer, "BandHeader7");
        numberBand->Height = 0.2;
        numberBand->BandStyle = {{plBodyHeader}, {poFirst, poNewPage}};
        project.SetParam("MyParamPm89881", "第");
        project.SetParam("MyParamPm89882", "/");
        project.SetParam("MyParamPm89883", "页");
        auto *number = page->Create<TRaveDataText>(numberBand, "RvDataText8");
        // The three parameters supply the fixed text around the two page numbers. The total
        // printed on page 1 depends on how many pages follow it.
        number->DataField =
            "Param.MyParamPm89881 + Report.CurrentPage + Param.MyParamPm89882 + "
            "Report.TotalPages + Param.MyParamPm89883";
        number->Width = width;
        number->FontJustify = pjRight;
        number->Truncate = true;
        number->Font.Size = 11;
        // Generate receives only a writer and an error string, so the report to print is chosen
        // here.
        project.SelectReport(report->Name());
    }
};

// This is the peak of the whole process and never falls. A small report measured after a large one
// still shows the large one's peak; use a filter to measure one size alone.
double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_GenerateListReport(benchmark::State &state) {
    const size_t count = static_cast<size_t>(state.range(0));
    ListReport report(count);
    // Faces and the shaped-text cache warm up once, as in a process that prints often.
    {
        ListReport warm(200);
        std::string error;
        warm.project.Generate(warm.writer, &error);
    }
    size_t bytes = 0;
    for (auto _ : state) {
        std::string error;
        // Lets go of the previous pass's stream before the next is built, so the writer does not
        // keep the old one alive and add to the peak.
        report.writer.Stream.reset();
        if (!report.project.Generate(report.writer, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Overwritten on each pass, so the counter shows the size of one stream, not a sum.
        bytes = report.writer.Stream->size();
        benchmark::DoNotOptimize(report.writer.Stream->data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    // The library multiplies the count by the iterations and divides by the elapsed time,
    // wall-clock time here because of UseRealTime. Fifty passes of 1000 rows in one second give
    // 50,000.
    state.counters["rows_per_s"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pages"] = report.writer.PageCount();
    state.counters["stream_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_GenerateListReport)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// Building a wide report: one typed field and one data text per column, all
// in one band, then freeing the project. Names are checked against the
// whole project and every control joins its band's children.
void BM_BuildManyColumns(benchmark::State &state) {
    const int columns = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The name is found although the unnamed namespace has been closed, because its
        // using-directive also reaches the enclosing file scope. Building the project inside the
        // loop puts its destruction into the measured time.
        TRvProject project;
        project.Open();
        TRaveDataView *view = project.AddDataView();
        TRaveReport *report = project.AddReport();
        TRavePage *page = report->FirstPage();
        auto *region = page->Create<TRaveRegion>(page);
        auto *band = page->Create<TRaveDataBand>(region);
        band->DataView = view;
        for (int c = 0; c < columns; ++c) {
            auto *field = view->CreateField<TRaveFloatField>();
            char name[16] = {'F'};
            // to_chars writes no terminating zero, so the end pointer it returns bounds the name:
            // column 42 becomes F42. The 15 characters after the F hold any non-negative int.
            field->FieldName.assign(name, std::to_chars(name + 1, name + sizeof name, c).ptr);
            auto *text = page->Create<TRaveDataText>(band);
            text->DataView = view;
            text->DataField = field->FieldName;
        }
        benchmark::DoNotOptimize(band->Children().size());
    }
    // Counted per column, so the 1000 and 10000 runs compare directly: a lower rate at 10000 means
    // the cost of adding a column grows with the project.
    state.SetItemsProcessed(state.iterations() * columns);
}
BENCHMARK(BM_BuildManyColumns)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
