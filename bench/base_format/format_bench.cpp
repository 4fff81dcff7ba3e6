// Display formats over many values, as a report with a million formatted
// cells needs them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/compiled_format.h"
#include "base/convert.h"

namespace {

constexpr int kValues = 1000000;

// Amounts with cents, spread over several magnitudes and both signs.
std::vector<double> Amounts() {
    std::vector<double> v;
    v.reserve(kValues);
    // The fixed, nonzero seed gives every benchmark here the same million values. Zero would be
    // useless, because the shifts and xors below turn zero into zero again.
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < kValues; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The remainder runs from 0 to 99999999999, so cents lies between -5e10 and 49999999999,
        // which is about half a billion either side of zero once divided by 100.
        const double cents = static_cast<double>(x % 100000000000ull) - 5e10;
        // The top four bits of x give a divisor from 1 to 16. Most quotients then have more than
        // two decimals, so the format has to round: 100.00 divided by 3 is 33.333...
        v.push_back(cents / 100.0 / static_cast<double>(1 + (x >> 60)));
    }
    return v;
}

void BM_FormatFloatThousands(benchmark::State &state) {
    const std::vector<double> values = Amounts();
    for (auto _ : state) {
        size_t bytes = 0;
        for (double v : values)
            bytes += qrp::FormatFloat("#,##0.00", v).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_FormatFloatThousands)->Unit(benchmark::kMillisecond);

// The same values through a format compiled once, into one reused buffer.
void BM_CompiledFormatThousands(benchmark::State &state) {
    const std::vector<double> values = Amounts();
    // Compiling happens before the timed loop, so the figures cover formatting alone.
    const qrp::NumberFormat format = qrp::NumberFormat::Compile("#,##0.00");
    std::string out;
    for (auto _ : state) {
        size_t bytes = 0;
        for (double v : values) {
            out.clear();
            format.Format(v, out);
            bytes += out.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_CompiledFormatThousands)->Unit(benchmark::kMillisecond);

void BM_FloatToStr(benchmark::State &state) {
    const std::vector<double> values = Amounts();
    for (auto _ : state) {
        size_t bytes = 0;
        for (double v : values)
            bytes += qrp::FloatToStr(v).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_FloatToStr)->Unit(benchmark::kMillisecond);

void BM_FormatDateTimeIsoDate(benchmark::State &state) {
    std::vector<double> dates;
    dates.reserve(kValues);
    // A step of 0.0137 day puts about 73 neighbouring values on the same date, and the whole set
    // spans about 13,700 days.
    for (int i = 0; i < kValues; ++i)
        dates.push_back(36526.0 + i * 0.0137);
    for (auto _ : state) {
        size_t bytes = 0;
        for (double d : dates)
            bytes += qrp::FormatDateTime("yyyy-mm-dd", d).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_FormatDateTimeIsoDate)->Unit(benchmark::kMillisecond);

}  // namespace
