// Writing and reading a stream shaped like the reference list report:
// 2,700 A4 pages, per page about 220 text runs of 5 to 20 characters (some
// Chinese) and 300 rules, a page number resolved at the end.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "pack/snapshot/stream.h"

namespace {

using namespace qrp::pack;
using namespace qrp::pack::snapshot;

constexpr int kPages = 2700;
constexpr int kRowsPerPage = 36;  // six columns: 216 texts plus titles

// The three fonts of the report, set up once per report and shared by all its pages.
struct Fonts {
    Font body, title, bold;
    Fonts() {
        body.Name = "宋体";
        body.Size = 9;
        title.Name = "黑体";
        title.Size = 16;
        bold.Name = "Arial";
        bold.Size = 9;
        bold.Style = fsBold;
    }
};

// Formats hundredths with two decimals. Adding 100 and dropping the first digit keeps the leading
// zero: 1005 gives "10", then "105" without its 1, so "10.05". Expects v not to be negative.
std::string Amount(long v) {
    std::string s = std::to_string(v / 100) + "." + std::to_string(100 + v % 100).substr(1);
    return s;
}

// Writes one complete page, from BeginPage to EndPage. All content derives from the page number,
// so every run produces the same report and timings stay comparable.
void WritePage(StreamWriter &w, const Fonts &f, int page) {
    static const char *kNames[] = {"华东分公司", "华南分公司", "北京总部", "Shanghai Branch",
                                   "成都办事处", "西安办事处", "Wuhan",    "深圳研发中心"};
    static const char *kTitles[] = {"序号", "日期", "客户名称", "数量", "单价", "金额"};
    // Measures are in inches, as the A4 size of 8.27 by 11.69 below shows. Six columns of 1.2 from
    // 0.5 end at 7.7.
    const double left = 0.5, colW = 1.2, rowH = 0.27;
    w.BeginPage(8.27, 11.69, 1);
    w.AddText(f.title, "销售明细报表", left, 0.4, 7.27, 0.3, Justify::Center, true);
    for (int c = 0; c < 6; ++c) {
        w.AddText(f.bold, kTitles[c], left + c * colW, 0.9, colW, rowH, Justify::Center, true);
    }
    for (int r = 0; r < kRowsPerPage; ++r) {
        // Counts rows through the whole report: page 2 starts at row 72, shown as number 73. The
        // remainders below make the values vary from row to row while staying in range.
        long row = static_cast<long>(page) * kRowsPerPage + r;
        // The last row starts at 1.2 + 35 * 0.27 = 10.65 and ends at 10.92, clear of the page
        // number at 11.2.
        double y = 1.2 + r * rowH;
        const std::string cells[6] = {
            std::to_string(row + 1),
            "2024-" + std::to_string(1 + row % 12) + "-" + std::to_string(1 + row % 28),
            kNames[row % 8],
            std::to_string(1 + row % 97),
            Amount(1000 + row * 37 % 90000),
            Amount(row * 7919 % 10000000),
        };
        for (int c = 0; c < 6; ++c) {
            // Text is inset by 0.03 on both sides, hence the width reduced by 0.06. The last three
            // columns hold numbers and are aligned right.
            w.AddText(f.body, cells[c], left + c * colW + 0.03, y, colW - 0.06, rowH,
                      c >= 3 ? Justify::Right : Justify::Left, true);
        }
        // Each cell framed: a rule below and beside every cell (~300 a page).
        for (int c = 0; c <= 7; ++c) {
            double x = left + c * colW;
            w.AddLine(Line{x, y, x, y + rowH, 1.0 / 96, LineStyle::Solid, 0});
        }
        w.AddLine(Line{left, y + rowH, left + 6 * colW, y + rowH, 1.0 / 96, LineStyle::Solid, 0});
    }
    // The total is not known while pages are still being written, so the middle part only marks
    // its place. Page 0 starts with "第1/".
    DeferredText pageNo;
    pageNo.parts = {{DeferredText::PartKind::Literal, "第" + std::to_string(page + 1) + "/"},
                    {DeferredText::PartKind::TotalPages, ""},
                    {DeferredText::PartKind::Literal, "页"}};
    pageNo.font = f.body;
    pageNo.left = 5.27;
    pageNo.top = 11.2;
    pageNo.width = 2.5;
    pageNo.height = 0.2;
    pageNo.justify = Justify::Right;
    w.AddDeferredText(pageNo);
    w.EndPage();
}

// Builds the whole stream in memory and returns it. With the default argument, successive reports
// share one font manager; a caller that needs a fresh one passes its own.
std::vector<uint8_t> WriteReport(int pages, FontManager &fonts = FontManager::Shared()) {
    Fonts f;
    StreamWriter w(fonts);
    w.SetPageCallback([](int, const std::string &) {});
    for (int p = 0; p < pages; ++p)
        WritePage(w, f, p);
    return w.Finish();
}

// Uses the shared font manager, so whatever it retains from one iteration is there for the next,
// unlike in the benchmark with new fonts.
void BM_WriteListReport(benchmark::State &state) {
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> stream = WriteReport(kPages);
        bytes = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["pages"] = kPages;
    state.counters["bytes_per_page"] = static_cast<double>(bytes) / kPages;
    state.counters["stream_MB"] = bytes / 1e6;
}
// The count is fixed at three because a single iteration already writes all 2,700 pages.
BENCHMARK(BM_WriteListReport)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first report of a process: no character of the fonts looked up yet
// (the faces themselves are opened outside the timing).
void BM_WriteListReportNewFonts(benchmark::State &state) {
    // Used only to open the faces; WriteReport makes its own equal set.
    Fonts f;
    for (auto _ : state) {
        state.PauseTiming();
        auto fonts = std::make_unique<FontManager>();
        for (const Font *font : {&f.body, &f.title, &f.bold})
            fonts->Width(*font, "");
        state.ResumeTiming();
        std::vector<uint8_t> stream = WriteReport(kPages, *fonts);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["pages"] = kPages;
}
BENCHMARK(BM_WriteListReportNewFonts)->Unit(benchmark::kMillisecond)->Iterations(3);

// As the PDF writer reads: every page into the same Page.
void BM_ReadPagesReused(benchmark::State &state) {
    std::string error;
    // The report is written before the loop, so only reading is timed.
    auto reader = StreamReader::Open(WriteReport(kPages), &error);
    Page page;
    int i = 0;
    for (auto _ : state) {
        // Runs through the pages in order and starts again at 0 after page 2699, however many
        // iterations the library chooses.
        reader->ReadPage(i++ % kPages, page, &error);
        benchmark::DoNotOptimize(page.ops.data());
    }
    // One item is one page, so the reported rate is pages per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadPagesReused);

// Counterpart of BM_ReadPagesReused: each read returns a new Page, so the difference between the
// two shows what reusing one saves.
void BM_ReadPages(benchmark::State &state) {
    std::string error;
    auto reader = StreamReader::Open(WriteReport(kPages), &error);
    size_t ops = 0;
    int i = 0;
    for (auto _ : state) {
        Page page = reader->ReadPage(i++ % kPages);
        ops += page.ops.size();
        benchmark::DoNotOptimize(page.ops.data());
    }
    state.SetItemsProcessed(state.iterations());
    // Averaged over the pages actually read, which may be fewer or more than the report has.
    state.counters["ops_per_page"] = static_cast<double>(ops) / state.iterations();
}
BENCHMARK(BM_ReadPages);

// Times opening alone. The bytes are written once and not moved from, so each iteration opens the
// same stream.
void BM_OpenStream(benchmark::State &state) {
    std::vector<uint8_t> bytes = WriteReport(kPages);
    for (auto _ : state) {
        std::string error;
        auto reader = StreamReader::Open(bytes, &error);
        benchmark::DoNotOptimize(reader->PageCount());
    }
}
BENCHMARK(BM_OpenStream)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
