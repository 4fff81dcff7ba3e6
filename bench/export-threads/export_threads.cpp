// 48 exports of 400-row reports (the reference list report) through
// qrp_export, on one thread and on several at once, FORMAT pdf, png or xlsx:
//
//   qrp_bench_export_threads TEMPLATE CONFIG SETTINGS DATA.csv OUTDIR FORMAT RUNS THREADS...
//
// Prints one line a thread count: the median wall seconds of RUNS runs of
// all 48 exports, and the speed-up over the first thread count given.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "quorreportprint.h"

namespace {

constexpr int kExports = 48;

double Run(const std::vector<std::string> &args, int threads) {
    const std::string &templ = args[0], &config = args[1], &settings = args[2], &data = args[3],
                      &out = args[4], &format = args[5];
    std::atomic<int> next{0}, failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = next++; i < kExports; i = next++) {
                char *msg = nullptr;
                QrpDataSet *rows = qrp_dataset_open_csv(data.c_str(), &msg);
                const std::string path = out + "/export-" + std::to_string(i) +
                                         (format == "png" ? "-%d.png" : "." + format);
                QrpExportRequest request{};
                request.size = sizeof request;
                request.template_file = templ.c_str();
                request.config_file = config.c_str();
                request.settings_file = settings.c_str();
                request.dataset = rows;
                request.format = format.c_str();
                request.path = path.c_str();
                if (!rows || !qrp_export(&request, &msg)) {
                    std::fprintf(stderr, "export %d: %s\n", i, msg ? msg : "");
                    ++failed;
                }
                std::free(msg);
                qrp_dataset_free(rows);
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    if (failed)
        std::exit(1);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 9) {
        std::fprintf(stderr,
                     "usage: %s TEMPLATE CONFIG SETTINGS DATA OUTDIR FORMAT RUNS THREADS...\n",
                     argv[0]);
        return 2;
    }
    const std::vector<std::string> args(argv + 1, argv + 7);
    const int runs = std::max(1, std::atoi(argv[7]));
    double first = 0;
    for (int a = 8; a < argc; ++a) {
        const int threads = std::max(1, std::atoi(argv[a]));
        std::vector<double> times;
        for (int r = 0; r < runs; ++r)
            times.push_back(Run(args, threads));
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        if (a == 8)
            first = median;
        std::printf("| %s | %d | %.3f | %.2f× |\n", args[5].c_str(), threads, median,
                    first / median);
    }
    return 0;
}
