// Glyph runs: a text seen before is a hash look-up; a new one is shaped.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pack/fonts/font_manager.h"

namespace {

using qrp::pack::Font;
using qrp::pack::FontManager;

// Builds n texts such as "李四 37.50" for i = 1. The names repeat every 6 entries and the numbers
// every 100,000, so a text recurs only after 300,000 entries, and the 200,000 asked for below are
// all different.
std::vector<std::string> Texts(int n) {
    static const char *kNames[] = {"张三", "李四", "王五", "赵六", "Total", "合计金额"};
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(std::string(kNames[i % 6]) + " " + std::to_string(i * 37 % 100000) + ".50");
    }
    return out;
}

void BM_ShapeCached(benchmark::State &state) {
    FontManager fonts;
    Font font;
    font.Name = "宋体";
    std::vector<std::string> texts = Texts(1000);
    // Shapes every text once before timing starts, so the timed calls meet only texts this manager
    // has already seen.
    for (const auto &t : texts)
        fonts.Shape(font, t);
    size_t i = 0;
    for (auto _ : state) {
        // Taking the address keeps the call from being optimised away without copying the run it
        // refers to.
        benchmark::DoNotOptimize(&fonts.Shape(font, texts[i++ % texts.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShapeCached);

void BM_ShapeUncached(benchmark::State &state) {
    FontManager fonts;
    Font font;
    font.Name = "Arial";  // Latin face with Chinese falling back
    std::vector<std::string> texts = Texts(200000);
    size_t i = 0;
    for (auto _ : state) {
        // Once all texts are used up, each gets one more x while the clock is stopped. The endings
        // go from .50 to .50x to .50xx, so no text of a later round equals an earlier one.
        if (i == texts.size()) {
            state.PauseTiming();
            for (auto &t : texts)
                t += "x";  // new texts again
            i = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(&fonts.Shape(font, texts[i++]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShapeUncached);

// Measuring texts never seen before, as word wrapping does.
void BM_WidthNewTexts(benchmark::State &state) {
    FontManager fonts;
    Font font;
    font.Name = "Arial";
    std::vector<std::string> texts = Texts(200000);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fonts.Width(font, texts[i++ % texts.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WidthNewTexts);

// Glyphs of new texts into one reused buffer, as the stream writer places them.
void BM_GlyphsNewTexts(benchmark::State &state) {
    FontManager fonts;
    Font font;
    font.Name = "Arial";
    std::vector<std::string> texts = Texts(200000);
    // Declared outside the loop so that one object receives the glyphs of every call.
    qrp::pack::TextGlyphs glyphs;
    size_t i = 0;
    for (auto _ : state) {
        fonts.Glyphs(font, texts[i++ % texts.size()], glyphs);
        benchmark::DoNotOptimize(glyphs.chars.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlyphsNewTexts);

void BM_TextWidthInches(benchmark::State &state) {
    std::vector<std::string> texts = Texts(100);
    size_t i = 0;
    for (auto _ : state) {
        // This free function takes the face by name on each call, with no FontManager or Font set
        // up here. The index cycles through 100 texts, so after the first hundred calls each text
        // is a repeat.
        benchmark::DoNotOptimize(qrp::pack::TextWidthInches("Arial", 10, 0, texts[i++ % 100]));
    }
}
BENCHMARK(BM_TextWidthInches);

}  // namespace

BENCHMARK_MAIN();
