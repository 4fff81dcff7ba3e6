// Reading and sorting a dataset of 1,000,000 rows. Counters:
//   bytes_per_text_byte   bytes held by the dataset per byte of CSV text
//   rss_per_text_byte     growth of the peak resident set per byte of CSV text
//                         (first iteration only: the peak never falls)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "host/dataset_open.h"

namespace {

constexpr int kRows = 1000000;

// ID, NAME (Chinese and Latin), AMOUNT (decimal), DAY (ISO date), QTY, NOTE (quoted).
const std::string &CsvFile() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "qrp_bench_dataset.csv").string();
        std::ofstream out(p, std::ios::binary);
        out << "ID,NAME,AMOUNT,DAY,QTY,NOTE\n";
        std::mt19937 rng(42);
        const char *names[] = {"张三", "李四", "王五", "Smith", "Lee", "赵六六"};
        for (int i = 1; i <= kRows; ++i) {
            char buf[160];
            unsigned r = rng();
            int n = std::snprintf(
                buf, sizeof buf, "%d,%s,%u.%02u,2024-%02u-%02u,%u,\"note %u, ok\"\n", i,
                names[r % 6], r % 100000, r % 100, 1 + r % 12, 1 + r % 28, r % 50, r % 1000);
            out.write(buf, n);
        }
        return p;
    }();
    return path;
}

long PeakRssBytes() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss * 1024L;
}

void BM_ReadCsv(benchmark::State &state) {
    const std::string &path = CsvFile();
    const double text = static_cast<double>(std::filesystem::file_size(path));
    long before = PeakRssBytes();
    double rss_ratio = -1;
    size_t held = 0;
    for (auto _ : state) {
        std::string message;
        auto ds = qrp::host::OpenCsv(path, message);
        if (!ds) {
            state.SkipWithError(message.c_str());
            return;
        }
        held = ds->MemoryBytes();
        if (rss_ratio < 0)
            rss_ratio = static_cast<double>(PeakRssBytes() - before) / text;
        benchmark::DoNotOptimize(ds->RecordCount());
    }
    state.counters["bytes_per_text_byte"] = static_cast<double>(held) / text;
    state.counters["rss_per_text_byte"] = rss_ratio;
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(text) * state.iterations());
}
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sort(benchmark::State &state, const char *expression) {
    std::string message;
    static auto ds = qrp::host::OpenCsv(CsvFile(), message);
    if (!ds) {
        state.SkipWithError(message.c_str());
        return;
    }
    for (auto _ : state) {
        auto s = ds->Sort(expression);
        benchmark::DoNotOptimize(s.ok());
    }
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_Sort, amount, "AMOUNT DESC ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, name_day, "NAME ASC ,DAY DESC ")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
