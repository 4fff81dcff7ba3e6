// PDF writing and page images on pages like the reference list report:
// A4, about 220 text runs of 5 to 20 glyphs (a third Chinese) and 300 rules
// per page, 2,700 pages.
#include <benchmark/benchmark.h>

#include <string>

#include "pack/output/page_image.h"
#include "pack/output/pdf_writer.h"
#include "test_pages.h"

namespace qrp::pack::output {
namespace {

using namespace fixtures;

// Pages repeat a set of distinct pages, copied on every read as a stream
// reader decodes them.
class ListReport final : public PageSource {
  public:
    explicit ListReport(int pages) : count_(pages) {
        const uint32_t latin = AddFace(src_, kLatinFont);
        const uint32_t chinese = AddFace(src_, kChineseFont);
        const char *names[] = {"张三丰", "李四光明", "王五", "赵六钱七孙八", "周吴郑王冯陈褚卫"};
        for (int v = 0; v < 16; ++v) {
            snapshot::Page p;
            p.width = 8.27;
            p.height = 11.69;
            for (int row = 0; row < 44; ++row) {
                const double y = 1 + row * 0.22;
                const int n = v * 44 + row;
                p.ops.push_back(MakeRun(src_, latin, std::to_string(100000 + n), 9, 0.5, y));
                p.ops.push_back(MakeRun(src_, chinese, names[n % 5], 9, 1.3, y));
                p.ops.push_back(
                    MakeRun(src_, latin, "2024-03-" + std::to_string(10 + n % 20), 9, 2.8, y));
                p.ops.push_back(
                    MakeRun(src_, latin, std::to_string(n * 37 % 100000) + ".00", 9, 4.2, y));
                p.ops.push_back(
                    MakeRun(src_, latin, "Account " + std::to_string(n % 977), 9, 5.6, y));
                for (int c = 0; c < 6; ++c) {
                    double x = 0.45 + c * 1.3;
                    p.ops.emplace_back(std::in_place_type<snapshot::Line>,
                                       snapshot::Line{x, y - 0.16, x, y + 0.06, 1.0 / 96});
                }
                p.ops.emplace_back(std::in_place_type<snapshot::Line>,
                                   snapshot::Line{0.45, y + 0.06, 7.95, y + 0.06, 1.0 / 96});
            }
            p.ops.push_back(MakeRun(src_, chinese, "第 1 页 共 2700 页", 9, 3.8, 11.2));
            src_.pages.push_back(std::move(p));
        }
    }
    int PageCount() const override { return count_; }
    bool ReadPage(int i, snapshot::Page &page, std::string *) const override {
        page = src_.pages[size_t(i) % 16];
        return true;
    }
    const std::vector<snapshot::FaceRef> &Faces() const override { return src_.faces; }
    size_t PictureCount() const override { return 0; }
    const snapshot::Picture &GetPicture(uint32_t i) const override { return src_.pictures.at(i); }
    std::string Title() const override { return "清单报表"; }

  private:
    MemoryPageSource src_;
    int count_;
};

void BM_PdfListReport2700Pages(benchmark::State &state) {
    ListReport report(2700);
    size_t bytes = 0;
    for (auto _ : state) {
        auto pdf = WritePdf(report, {}, nullptr);
        bytes = pdf ? pdf->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_PdfListReport2700Pages)->Unit(benchmark::kMillisecond)->MinTime(2);

// A page on a new image each time (the preview's thumbnails, one page).
void BM_RenderA4At96Dpi(benchmark::State &state) {
    ListReport report(1);
    PageRenderer renderer(report);
    for (auto _ : state) {
        auto s = renderer.Render(0, 96, nullptr);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_RenderA4At96Dpi)->Unit(benchmark::kMillisecond);

// Pages into one image a thread, as the PNG export draws them, on 1 to 8
// threads at once: cairo's text path would hold every thread at its
// process-wide glyph lock; the time a page should stay flat.
void BM_RenderIntoA4At96Dpi(benchmark::State &state) {
    ListReport report(16);
    PageRenderer renderer(report);
    Surface image;
    int page = 0;
    for (auto _ : state) {
        const bool ok = renderer.RenderInto(page++ % 16, 96, image, nullptr);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_RenderIntoA4At96Dpi)->Unit(benchmark::kMillisecond)->ThreadRange(1, 8)->UseRealTime();

// A rendered page to PNG bytes with one encoder for every page, as the
// export does: grey, the "up" filter, igzip level 2; against cairo's own
// writer (zlib level 6, every filter, ARGB) below.
void BM_PngA4At96Dpi(benchmark::State &state) {
    ListReport report(1);
    PageRenderer renderer(report);
    auto surface = renderer.Render(0, 96, nullptr);
    PngEncoder encoder;
    std::vector<uint8_t> png;
    for (auto _ : state) {
        const bool ok = encoder.Encode(surface->get(), png, nullptr);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["KB"] = double(png.size()) / 1e3;
}
BENCHMARK(BM_PngA4At96Dpi)->Unit(benchmark::kMillisecond);

void BM_CairoPngA4At96Dpi(benchmark::State &state) {
    ListReport report(1);
    PageRenderer renderer(report);
    auto surface = renderer.Render(0, 96, nullptr);
    std::vector<uint8_t> png;
    for (auto _ : state) {
        png.clear();
        cairo_surface_write_to_png_stream(
            surface->get(),
            [](void *closure, const unsigned char *data, unsigned int length) {
                auto *out = static_cast<std::vector<uint8_t> *>(closure);
                out->insert(out->end(), data, data + length);
                return CAIRO_STATUS_SUCCESS;
            },
            &png);
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["KB"] = double(png.size()) / 1e3;
}
BENCHMARK(BM_CairoPngA4At96Dpi)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qrp::pack::output
