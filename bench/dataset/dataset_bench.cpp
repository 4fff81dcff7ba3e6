// Reading, sorting and reading back (as the report does, cell by cell) a
// dataset of 1,000,000 rows. Counters:
//   bytes_per_text_byte   bytes held by the dataset per byte of CSV text
//   bytes_per_row         bytes held by the dataset per row
//   rss_per_text_byte     growth of the peak resident set per byte of CSV text
//                         (first iteration only: the peak never falls; run one
//                         benchmark per process, --benchmark_filter, to see a
//                         reading's own peak)
//   rss_mb                that growth in MiB
//
// Two files: a synthetic one (ID, NAME, AMOUNT, DAY, QTY, NOTE quoted) and the
// rows of the reference list report (bench/reference/make-data.py: CODE,
// CUSTOMER, DATE, QTY, AMOUNT, NOTE, the same bytes for the same count).
//
// BM_AddFields and BM_CursorFields: a dataset of 25k, 50k and 100k fields
// built through qrp_dataset_add_field, and a host cursor of as many fields
// whose every field is then looked up by name (as a report binds them); the
// time per field must stay flat (linear in the fields).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "host/dataset_csv_read.h"
#include "host/dataset_handle.h"
#include "host/dataset_open.h"
#include "job/dataset_rows.h"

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

// make-data.py in C++: its generator, its words, its order of draws.
const std::string &ReferenceFile() {
    static const std::string path = [] {
        static const char *cities[] = {"北京", "上海", "广州", "深圳", "杭州", "南京",
                                       "成都", "武汉", "西安", "天津", "苏州", "重庆",
                                       "长沙", "青岛", "厦门", "沈阳"};
        static const char *words[] = {"华东", "恒通", "永丰", "宏达", "新世纪", "金桥",
                                      "长城", "东方", "瑞祥", "鑫源", "泰和",   "联合",
                                      "海天", "中兴", "明珠", "远航"};
        static const char *kinds[] = {"贸易有限公司", "电子科技有限公司", "机械制造厂",
                                      "商贸中心",     "建材有限公司",     "食品有限公司",
                                      "物流有限公司", "纺织有限公司"};
        static const char *notes[] = {"按时发货", "客户自提",     "分批交货", "含运费",
                                      "月底结算", "加急订单",     "样品试用", "预付三成",
                                      "质保一年", "退换货已处理", "",         "季度返利"};
        uint32_t state = 20240301;
        auto next = [&](uint32_t bound) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % bound;
        };
        std::string p =
            (std::filesystem::temp_directory_path() / "qrp_bench_reference.csv").string();
        std::ofstream out(p, std::ios::binary);
        out << "CODE,CUSTOMER,DATE,QTY,AMOUNT,NOTE\n";
        using namespace std::chrono;
        const sys_days start = year{2024} / January / 1;
        for (int i = 1; i <= kRows; ++i) {
            std::string customer = cities[next(16)];
            customer += words[next(16)];
            customer += kinds[next(8)];
            const year_month_day day{start + days{next(366)}};
            const unsigned qty = 1 + next(500);
            const unsigned cents = 100 + next(5000000);
            const char *note = notes[next(12)];
            char buf[256];
            int n = std::snprintf(
                buf, sizeof buf, "A%06d,%s,%04d-%02u-%02u,%u,%u.%02u,%s\n", i, customer.c_str(),
                static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()), qty, cents / 100, cents % 100, note);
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

// Reads `path` on `threads` threads (0: as OpenCsv chooses).
void ReadFile(benchmark::State &state, const std::string &path, int threads) {
    const double text = static_cast<double>(std::filesystem::file_size(path));
    long before = PeakRssBytes();
    double rss = -1;
    size_t held = 0;
    for (auto _ : state) {
        std::string message;
        qrp::host::CsvReadOptions options;
        options.threads = threads;
        auto ds = threads > 0 ? qrp::host::ReadCsv(path, message, "", options)
                              : qrp::host::OpenCsv(path, message);
        if (!ds) {
            state.SkipWithError(message.c_str());
            return;
        }
        held = ds->MemoryBytes();
        if (rss < 0)
            rss = static_cast<double>(PeakRssBytes() - before);
        benchmark::DoNotOptimize(ds->RecordCount());
    }
    state.counters["bytes_per_text_byte"] = static_cast<double>(held) / text;
    state.counters["bytes_per_row"] = static_cast<double>(held) / kRows;
    state.counters["rss_per_text_byte"] = rss / text;
    state.counters["rss_mb"] = rss / (1 << 20);
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(text) * state.iterations());
}

void BM_ReadCsv(benchmark::State &state) {
    ReadFile(state, CsvFile(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ReadCsv)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadReference(benchmark::State &state) {
    ReadFile(state, ReferenceFile(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ReadReference)->Arg(1)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->Iterations(3);

qrp::host::MemoryDataSet *Reference() {
    static auto ds = [] {
        std::string message;
        return qrp::host::OpenCsv(ReferenceFile(), message);
    }();
    return ds.get();
}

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

// Every cell of the reference rows as the report reads them (ValueAt).
void BM_ValueAt(benchmark::State &state) {
    const qrp::host::MemoryDataSet *ds = Reference();
    if (!ds) {
        state.SkipWithError("the reference rows do not read");
        return;
    }
    const int fields = static_cast<int>(ds->Fields().size());
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t r = 0; r < ds->RecordCount(); ++r) {
            for (int f = 0; f < fields; ++f) {
                const qrp::host::Value v = ds->ValueAt(r, f);
                sum += v.IsNull() ? 0 : static_cast<int64_t>(v.AsString().size()) + v.AsInteger();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["cells_per_second"] = benchmark::Counter(
        static_cast<double>(kRows) * fields, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ValueAt)->Unit(benchmark::kMillisecond);

// The same through the rows the report's data views read (job::DataSetRows).
void BM_DataSetRowsValue(benchmark::State &state) {
    qrp::host::MemoryDataSet *ds = Reference();
    if (!ds) {
        state.SkipWithError("the reference rows do not read");
        return;
    }
    qrp::job::DataSetRows rows(*ds);
    const size_t fields = rows.FieldCount();
    for (auto _ : state) {
        int64_t sum = 0;
        for (size_t r = 0; r < rows.RowCount(); ++r) {
            for (size_t f = 0; f < fields; ++f) {
                const qrp::pack::FieldValue v = rows.Value(r, f);
                sum += v.integer + static_cast<int64_t>(v.number) +
                       static_cast<int64_t>(v.text.size());
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["cells_per_second"] =
        benchmark::Counter(static_cast<double>(rows.RowCount() * fields),
                           benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DataSetRowsValue)->Unit(benchmark::kMillisecond);

std::vector<std::string> FieldNames(int count) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        names.push_back("FIELD_" + std::to_string(i));
    return names;
}

void BM_AddFields(benchmark::State &state) {
    const std::vector<std::string> names = FieldNames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QrpDataSet *ds = qrp_dataset_new();
        for (const std::string &name : names) {
            if (qrp_dataset_add_field(ds, name.c_str(), QRP_FIELD_STRING) != 0) {
                state.SkipWithError("a field was refused");
                break;
            }
        }
        qrp_dataset_free(ds);
    }
    state.counters["ns_per_field"] = benchmark::Counter(
        static_cast<double>(names.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddFields)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CursorFields(benchmark::State &state) {
    static std::vector<std::string> names;
    names = FieldNames(static_cast<int>(state.range(0)));
    QrpCursor cursor{};
    cursor.field_count = [](void *) { return static_cast<int>(names.size()); };
    cursor.field_name = [](void *, int i) { return names[static_cast<size_t>(i)].c_str(); };
    cursor.field_type = [](void *, int) { return QRP_FIELD_STRING; };
    cursor.first = [](void *) { return 0; };
    cursor.next = [](void *) { return 0; };
    cursor.eof = [](void *) { return true; };
    cursor.value = [](void *, int) -> const char * { return nullptr; };
    for (auto _ : state) {
        QrpDataSet *ds = qrp_dataset_new_cursor(&cursor);
        int found = 0;
        for (const std::string &name : names)
            found += ds->data->FieldIndex(name) >= 0;
        benchmark::DoNotOptimize(found);
        qrp_dataset_free(ds);
    }
    state.counters["ns_per_field"] = benchmark::Counter(
        static_cast<double>(names.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CursorFields)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
