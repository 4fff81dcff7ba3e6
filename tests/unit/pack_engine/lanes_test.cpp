// A report laid out on several threads at once and written as one PDF: the
// document is byte for byte the one a single generation writes, whatever
// the number of lanes, the page range, the pictures, the wrapped memos that
// move the page breaks and the texts placed at the end (the page count);
// progress comes on the caller's thread; a failure on any lane ends the
// request with the message a single generation gives, without hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "engine_support.h"
#include "pack/engine/generator.h"
#include "pack/output/pdf_document.h"
#include "pack/output/pdf_lanes.h"

namespace qrp::pack {
namespace {

using testing::MemRows;

FieldValue Amount(int64_t tenThousandths) {
    FieldValue v;
    v.type = FieldValue::Type::Currency;
    v.integer = tenThousandths;
    return v;
}

// How a report of the table below differs from the plain one.
enum class Variant {
    Plain,
    // The memo of every row ends with the page number: its height, so the
    // break, depends on the page it falls on.
    PageNumberMemo,
    // A second data band over the same rows after the first one's footer,
    // with a header repeated on its pages and a row footer.
    TwoBands,
    // Two page designs, one after the other: runs of pages cross from the
    // first into the second, whose totals start again.
    TwoDesigns,
};

// Rows NAME, AMOUNT (currency), NOTE (long on every seventh row, so its
// memo grows the row) and CODE (on a few rows); a header with a bold title and a logo, a running
// total at the top of every page, the rows, a total and "第n/N页" under
// every page; a line in a face of its own on the first page.
struct Report {
    ConnectionRegistry registry;
    TRvDataSetConnection connection{registry};
    TRvProject project{&registry};
    std::deque<std::string> keep;
    MemRows rows{{"NAME", "AMOUNT", "NOTE", "CODE"}};
    TRaveReport *report = nullptr;
    TRvNDRWriter writer;
    TRaveDataView *view = nullptr;

    explicit Report(int count, int64_t amount = 12345, Variant variant = Variant::Plain) {
        connection.SetName("Myrvds8988");
        for (int i = 1; i <= count; ++i) {
            std::string note = "备注 " + std::to_string(i);
            if (i % 7 == 0)
                note += "：这一行的备注很长，要折成好几行才能放下，页面的分页也因此移动";
            // A code on a few rows only, in a face of its own: the lanes
            // meet that face on different pages.
            std::string code = i % 97 == 0 ? "C" + std::to_string(i) : "";
            rows.Add({MemRows::Str(keep, "R" + std::to_string(i) + " 客户" + std::to_string(i)),
                      Amount(amount * i), MemRows::Str(keep, std::move(note)),
                      MemRows::Str(keep, std::move(code))});
        }
        connection.SetDataSet(&rows);
        project.Open();
        view = project.AddDataView();
        view->ConnectionName = "Myrvds8988";
        view->CreateField<TRaveBCDField>("Myrvds89881AMOUNT")->FieldName = "AMOUNT";
        report = project.AddReport();
        project.SetParam("P1", "第");
        project.SetParam("P2", "/");
        Design(report->FirstPage(), variant);
        if (variant == Variant::TwoDesigns)
            Design(report->AddPage(), variant);
        EXPECT_TRUE(project.SelectReport(report->Name()));
    }

    void Design(TRavePage *page, Variant variant) {
        auto *top = page->Create<TRaveRegion>(page, "");
        top->Top = 0.2;
        top->Height = 0.3;
        top->Width = 7;
        auto *topBand = page->Create<TRaveBand>(top);
        topBand->Height = 0.3;
        topBand->BandStyle = {{plBodyHeader}, {poFirst, poNewPage}};

        auto *region = page->Create<TRaveRegion>(page, "");
        region->Top = 0.6;
        region->Height = 9;
        region->Width = 7;
        // A line on the first page only, in a face no other page uses: the
        // other lanes never meet it, so their own numbering of faces is not
        // the document's.
        auto *cover = page->Create<TRaveBand>(region);
        cover->Height = 0.3;
        cover->BandStyle = {{}, {poFirst}};
        auto *coverText = page->Create<TRaveText>(cover);
        coverText->Text = "Quarterly sales";
        coverText->Width = 3;
        coverText->Font.Name = "Times New Roman";
        auto *header = page->Create<TRaveBand>(region);
        header->Height = 0.4;
        header->BandStyle = {{plBodyHeader}, {poFirst, poNewPage}};
        auto *title = page->Create<TRaveText>(header);
        title->Text = "销售明细 Sales";
        title->Width = 3;
        title->Font.Name = "宋体";
        title->Font.Size = 14;
        title->Font.Style = fsBold;
        auto *logo = page->Create<TRaveBitmap>(header);
        EXPECT_TRUE(logo->LoadFromFile(QRP_FIXTURES "/pack_engine/blue-3x2.png"));
        logo->Left = 5;
        logo->Width = 0.6;
        logo->Height = 0.3;

        auto *data = page->Create<TRaveDataBand>(region);
        data->Height = 0.25;
        data->DataView = view;
        header->ControllerBand = data;
        auto *name = page->Create<TRaveDataText>(data);
        name->DataView = view;
        name->DataField = "NAME";
        name->Width = 2;
        auto *amountText = page->Create<TRaveDataText>(data);
        amountText->DataView = view;
        amountText->DataField = "AMOUNT";
        amountText->Left = 2;
        amountText->Width = 1.5;
        amountText->FontJustify = pjRight;
        auto *memo = page->Create<TRaveDataMemo>(data);
        memo->DataView = view;
        memo->DataField = "NOTE";
        if (variant == Variant::PageNumberMemo) {
            // Wraps to a second line from page 10 on, where the number
            // has two digits.
            memo->DataField = "NOTE + ' 见第' + Report.CurrentPage + '页附注'";
        }
        memo->Left = 4;
        memo->Width = variant == Variant::PageNumberMemo ? 1.52 : 2.5;
        memo->Height = 0.2;
        memo->Font.Name = "宋体";
        memo->Font.Style = fsItalic;
        auto *code = page->Create<TRaveDataText>(data);
        code->DataView = view;
        code->DataField = "CODE";
        code->Left = 6.5;
        code->Width = 0.5;
        code->Font.Name = "Courier New";
        auto *rule = page->Create<TRaveHLine>(data);
        rule->Top = 0.24;
        rule->Width = 7;

        auto *footer = page->Create<TRaveBand>(region);
        footer->Height = 0.3;
        footer->BandStyle = {{plBodyFooter}, {poFirst}};
        footer->ControllerBand = data;
        for (TRaveBand *band : {topBand, footer}) {
            auto *total = page->Create<TRaveCalcText>(band);
            total->Controller = data;
            total->DataView = view;
            total->DataField = "AMOUNT";
            total->DisplayFormat = "#,##0.00";
            total->Left = 2;
            total->Width = 2;
        }

        if (variant == Variant::TwoBands) {
            auto *again = page->Create<TRaveDataBand>(region);
            again->Height = 0.3;
            again->DataView = view;
            auto *againHeader = page->Create<TRaveBand>(region);
            againHeader->Height = 0.35;
            againHeader->BandStyle = {{plGroupHeader}, {poFirst, poNewPage}};
            againHeader->ControllerBand = again;
            auto *heading = page->Create<TRaveText>(againHeader);
            heading->Text = "Again";
            heading->Width = 2;
            auto *againName = page->Create<TRaveDataText>(again);
            againName->DataView = view;
            againName->DataField = "NAME";
            againName->Width = 3;
            auto *rowFooter = page->Create<TRaveBand>(region);
            rowFooter->Height = 0.1;
            rowFooter->BandStyle = {{plRowFooter}, {poFirst}};
            rowFooter->ControllerBand = again;
            auto *count = page->Create<TRaveCalcText>(againHeader);
            count->Controller = again;
            count->CalcType = ctCount;
            count->Left = 3;
            count->Width = 2;
        }

        auto *bottom = page->Create<TRaveRegion>(page, "");
        bottom->Top = 10;
        bottom->Height = 0.3;
        bottom->Width = 7;
        auto *bottomBand = page->Create<TRaveBand>(bottom);
        bottomBand->Height = 0.3;
        bottomBand->BandStyle = {{plBodyHeader}, {poFirst, poNewPage}};
        auto *number = page->Create<TRaveDataText>(bottomBand);
        number->DataField = "Param.P1 + Report.CurrentPage + Param.P2 + Report.TotalPages + '页'";
        number->Width = 7;
        number->FontJustify = pjCenter;
    }
};

struct Written {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> bytes;
    std::vector<std::string> status;
    bool statusOnCaller = true;
    int pages = 0;
};

// The report as a PDF: through the page sink of one generation (lanes 0),
// or on `lanes` lanes.
Written Write(Report &r, int lanes, output::PdfOptions options = {}) {
    Written w;
    output::MemorySink sink;
    options.threads = 1;  // the document compresses nothing itself
    output::PdfDocument document(sink, options, "lanes");
    output::PdfPageSink pages(document);
    output::PdfLanes laneSinks(document, options, lanes);
    r.writer.PageSink = lanes == 0 ? &pages : nullptr;
    r.writer.PageLanes = lanes == 0 ? nullptr : &laneSinks;
    const std::thread::id caller = std::this_thread::get_id();
    r.writer.StatusLabel = [&](const std::string &text) {
        w.status.push_back(text);
        w.statusOnCaller = w.statusOnCaller && std::this_thread::get_id() == caller;
    };
    w.ok = r.project.Generate(r.writer, &w.error);
    if (w.ok)
        w.ok = document.Finish(&w.error);
    if (!w.ok && lanes > 0 && !laneSinks.Error().empty())
        w.error += "｜" + laneSinks.Error();
    if (!w.ok && lanes == 0 && !pages.error().empty())
        w.error += "｜" + pages.error();
    w.bytes = std::move(sink.bytes);
    w.pages = r.writer.PageCount();
    r.writer.PageSink = nullptr;
    r.writer.PageLanes = nullptr;
    r.writer.StatusLabel = nullptr;
    return w;
}

int Count(const std::vector<uint8_t> &bytes, std::string_view what) {
    const std::string_view all(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    int n = 0;
    for (size_t at = all.find(what); at != std::string_view::npos; at = all.find(what, at + 1))
        ++n;
    return n;
}

// The start of every page (where each region stands, the current rows, the
// running totals) as one generation in `role` finds it, then an empty text
// for the page after the last.
std::vector<std::string> StartsOfPages(Report &r, GenerationLane::Role role) {
    PageBreaks breaks({}, /*everyPage=*/true);
    FontManager fonts(FontManager::Shared());
    snapshot::StreamWriter out(fonts);
    GenerationLane lane;
    lane.role = role;
    lane.breaks = &breaks;
    Generator generator(r.project, r.writer, out, fonts, lane);
    std::string error;
    EXPECT_TRUE(generator.Run(*r.report, &error)) << error;
    std::vector<std::string> starts;
    for (int page = 1; page <= generator.Pages() + 1; ++page)
        starts.push_back(breaks.Describe(page));
    return starts;
}

// The rows of the plain report that fill exactly its first page.
int RowsOfOnePage() {
    for (int rows = 10; rows < 80; ++rows) {
        Report r(rows + 1);
        if (StartsOfPages(r, GenerationLane::Role::Whole).size() > 2)
            return rows;
    }
    ADD_FAILURE() << "no page of the plain report holds fewer than 80 rows";
    return 1;
}

// Reports whose breaks move (memos that grow, a memo that grows with the
// page number, a second band, two designs), at a row, one page's rows and
// many pages, whole and in ranges.
struct BreakCase {
    const char *what;
    Variant variant;
    int rows;  // 0: exactly one page's rows
    int first = 1, last = kAllPages;
};
const BreakCase kBreakCases[] = {
    {"memos that grow", Variant::Plain, 700},
    {"one row", Variant::Plain, 1},
    {"exactly one page's rows", Variant::Plain, 0},
    {"a page number that grows the memos", Variant::PageNumberMemo, 600},
    {"a second band with a repeated header", Variant::TwoBands, 400},
    {"two designs", Variant::TwoDesigns, 300},
    {"two designs of one row", Variant::TwoDesigns, 1},
    {"a range", Variant::Plain, 900, 7, 30},
    {"a range of one page", Variant::TwoBands, 400, 13, 13},
    {"a range across the designs", Variant::TwoDesigns, 300, 5, 18},
    {"a range starting far in", Variant::PageNumberMemo, 600, 22, kAllPages},
};

TEST(PaginationPass, FindsTheBreaksOfTheFullLayout) {
    const int onePage = RowsOfOnePage();
    for (const BreakCase &c : kBreakCases) {
        SCOPED_TRACE(c.what);
        Report r(c.rows ? c.rows : onePage, 12345, c.variant);
        r.writer.FirstPage = c.first;
        r.writer.LastPage = c.last;
        const auto whole = StartsOfPages(r, GenerationLane::Role::Whole);
        const auto pass = StartsOfPages(r, GenerationLane::Role::Breaks);
        ASSERT_EQ(pass.size(), whole.size());
        for (size_t page = 0; page < whole.size(); ++page) {
            EXPECT_EQ(pass[page], whole[page]) << "page " << page + 1;
            EXPECT_EQ(whole[page].empty(), page + 1 == whole.size()) << "page " << page + 1;
        }
        if (c.rows == 0) {
            EXPECT_EQ(whole.size(), 2u) << "exactly one page";
        }
    }
    // The breaks do move: the page number grows the memos from page 10 on,
    // and the second band adds pages.
    Report plain(600), numbered(600, 12345, Variant::PageNumberMemo);
    EXPECT_LT(StartsOfPages(plain, GenerationLane::Role::Breaks).size(),
              StartsOfPages(numbered, GenerationLane::Role::Breaks).size());
}

TEST(GenerationOnLanes, WritesTheSameDocumentOnAnyNumberOfLanes) {
    const int onePage = RowsOfOnePage();
    for (const BreakCase &c : kBreakCases) {
        SCOPED_TRACE(c.what);
        Report r(c.rows ? c.rows : onePage, 12345, c.variant);
        r.writer.FirstPage = c.first;
        r.writer.LastPage = c.last;
        const Written one = Write(r, 0);
        ASSERT_TRUE(one.ok) << one.error;
        EXPECT_GT(one.pages, 0);
        for (int lanes : {1, 2, 7, 15}) {
            const Written many = Write(r, lanes);
            ASSERT_TRUE(many.ok) << lanes << " lanes: " << many.error;
            EXPECT_EQ(many.pages, one.pages) << lanes << " lanes";
            EXPECT_TRUE(many.bytes == one.bytes) << lanes << " lanes";
            EXPECT_EQ(many.status, one.status) << lanes << " lanes";
        }
    }
}

TEST(GenerationOnLanes, WritesTheDocumentOneGenerationWrites) {
    const struct {
        const char *what;
        int rows, first, last;
    } cases[] = {
        {"a long report", 2500, 1, kAllPages},
        {"a page range", 1500, 6, 27},
        {"one page for many lanes", 3, 1, kAllPages},
        {"pages for some of the lanes only", 350, 1, kAllPages},
        {"a range starting far into the report", 2500, 40, kAllPages},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Report r(c.rows);
        r.writer.FirstPage = c.first;
        r.writer.LastPage = c.last;
        const Written one = Write(r, 0);
        ASSERT_TRUE(one.ok) << one.error;
        const int pages = Count(one.bytes, "/Type /Page ");
        EXPECT_EQ(pages, one.pages);
        EXPECT_GT(pages, 0);
        for (int lanes : {1, 2, 3, 8}) {
            const Written many = Write(r, lanes);
            ASSERT_TRUE(many.ok) << lanes << " lanes: " << many.error;
            EXPECT_EQ(many.pages, one.pages) << lanes << " lanes";
            EXPECT_TRUE(many.bytes == one.bytes) << lanes << " lanes";
            EXPECT_EQ(many.status, one.status) << lanes << " lanes";
            EXPECT_TRUE(many.statusOnCaller) << lanes << " lanes";
        }
    }
    // The long report has pages enough for every lane to take several runs.
    Report r(2500);
    const Written w = Write(r, 8);
    EXPECT_GT(w.pages, 8 * snapshot::kLanePages * 2);
    ASSERT_FALSE(w.status.empty());
    EXPECT_EQ(w.status.back(), "正在生成第 " + std::to_string(w.pages) + " 页");
}

TEST(GenerationOnLanes, AFailureOnAnyLaneEndsTheRequestAsOneGenerationWould) {
    // The running total at the top of the pages leaves the currency range
    // some pages into the report: the lane of that page stops, the others
    // have pages past it.
    Report overflowing(1500, int64_t(14) * 100000000000000);
    const Written one = Write(overflowing, 0);
    ASSERT_FALSE(one.ok);
    EXPECT_NE(one.error.find("合计"), std::string::npos) << one.error;
    for (int lanes : {2, 5, 8, 15}) {
        const Written many = Write(overflowing, lanes);
        EXPECT_FALSE(many.ok) << lanes << " lanes";
        EXPECT_EQ(many.error, one.error) << lanes << " lanes";
    }

    // A page the document refuses (a print scale out of range) stops every
    // lane at its first page, also the lanes that have laid out as many
    // runs ahead as they may and wait for the writer (two lanes, a report
    // of many more runs).
    Report r(2500);
    output::PdfOptions options;
    options.scaleX = 0;
    const Written refused = Write(r, 0, options);
    ASSERT_FALSE(refused.ok);
    for (int lanes : {1, 2, 4}) {
        const Written many = Write(r, lanes, options);
        EXPECT_FALSE(many.ok) << lanes << " lanes";
        EXPECT_EQ(many.error, "无法输出生成的页面｜缩放比例无效") << lanes << " lanes";
    }
    EXPECT_EQ(refused.error, "无法输出生成的页面｜缩放比例无效");

    // A range past the last page: no lane has a page, none waits for one.
    Report shortReport(100);
    shortReport.writer.FirstPage = 50;
    const Written none = Write(shortReport, 0);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "没有要输出的页");
    for (int lanes : {1, 3}) {
        const Written many = Write(shortReport, lanes);
        EXPECT_FALSE(many.ok) << lanes << " lanes";
        EXPECT_EQ(many.error, none.error) << lanes << " lanes";
    }
}

// A lane failing while another has taken every run it may and waits for
// the writer: the waiting lane is told to stop, the writer stops, nothing
// hangs.
TEST(PageLanes, AFailureWakesALaneWaitingToTakeARun) {
    struct NoResources final : snapshot::ResourceTable {
        const std::vector<snapshot::FaceRef> &Faces() const override { return faces; }
        size_t PictureCount() const override { return 0; }
        const snapshot::Picture &GetPicture(uint32_t) const override { std::abort(); }
        std::vector<snapshot::FaceRef> faces;
    } none;
    output::MemorySink sink;
    output::PdfOptions options;
    options.threads = 1;
    output::PdfDocument document(sink, options, "lanes");
    options.scaleX = 0;  // every page is refused
    output::PdfLanes lanes(document, options, 2);
    ASSERT_EQ(lanes.NextRun(0), 0);
    std::atomic<int> takenBySecond{0};
    std::thread second([&] {
        while (lanes.NextRun(1) >= 0)
            ++takenBySecond;
        lanes.LaneEnded(1);
    });
    bool firstTaken = false;
    std::thread first([&] {
        // The second lane takes every other run it may, then waits.
        while (takenBySecond.load() < lanes.RunsAhead() - 1)
            std::this_thread::yield();
        firstTaken = lanes.Sink(0).TakePage(0, snapshot::Page{}, false, none);
        lanes.LaneEnded(0);
    });
    EXPECT_FALSE(lanes.Collect({}));
    first.join();
    second.join();
    EXPECT_FALSE(firstTaken);
    EXPECT_EQ(takenBySecond.load(), lanes.RunsAhead() - 1);
    EXPECT_EQ(lanes.Error(), "缩放比例无效");
}

}  // namespace
}  // namespace qrp::pack
