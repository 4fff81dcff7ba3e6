// What the printer list costs a request, by the number of queues of the
// server: the device's refresh at the start of every request (the list kept
// while one small request shows no change), against reading the whole list
// as every request once did. Each size gets a private cupsd of its own
// (scripts/cups-test-server.sh start-remote with QRP_CUPS_EXTRA_QUEUES).
//
//   build/release/bench/device/bench_printer_list
#include <benchmark/benchmark.h>
#include <cups/cups.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "device/cups_backend.h"
#include "device/pdf_backend.h"
#include "device/printer_device.h"

namespace {

struct Server {
    std::string dir, address;
};

std::map<int, Server> &Servers() {
    static std::map<int, Server> servers;
    return servers;
}

const std::string kScript = std::string(QRP_SOURCE_DIR) + "/scripts/cups-test-server.sh";

bool Start(int queues) {
    Server s;
    s.dir = "/tmp/qrp-bench-cups-" + std::to_string(getpid()) + "-" + std::to_string(queues);
    // The server's own queue "office" and the extra ones.
    const std::string cmd = "QRP_CUPS_EXTRA_QUEUES=" + std::to_string(queues - 1) + " '" + kScript +
                            "' start-remote '" + s.dir + "'";
    FILE *p = popen(cmd.c_str(), "r");
    char line[512];
    while (p && fgets(line, sizeof line, p)) {
        std::string l = line;
        const std::string key = "export QRP_REMOTE_CUPS_SERVER=";
        if (l.rfind(key, 0) == 0)
            s.address = l.substr(key.size(), l.find_last_not_of("\n") + 1 - key.size());
    }
    if (!p || pclose(p) != 0 || s.address.empty())
        return false;
    Servers()[queues] = s;
    return true;
}

void Use(int queues) {
    setenv("CUPS_SERVER", Servers()[queues].address.c_str(), 1);
    cupsSetServer(nullptr);  // libcups reads CUPS_SERVER again
}

// A request's refresh of the printer list on a server whose queues have
// not changed, with the selected printer's offer kept.
void BM_RefreshUnchanged(benchmark::State &state) {
    const int queues = static_cast<int>(state.range(0));
    Use(queues);
    qrp::device::PrinterDevice device({std::make_shared<qrp::device::CupsBackend>()});
    device.Refresh();
    device.PrepareForQueries();
    if (static_cast<int>(device.Printers().size()) != queues)
        state.SkipWithError("the server does not list its queues");
    for (auto _ : state) {
        device.Refresh();
        benchmark::DoNotOptimize(device.PrepareForQueries());
    }
}
BENCHMARK(BM_RefreshUnchanged)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

// The refresh of a request that names its printer (here the PDF printer):
// the server is first asked one small question, so that a stalled one is
// not waited for.
void BM_RefreshForAPrinter(benchmark::State &state) {
    const int queues = static_cast<int>(state.range(0));
    Use(queues);
    qrp::device::PrinterDevice device({std::make_shared<qrp::device::CupsBackend>(),
                                       std::make_shared<qrp::device::PdfBackend>()});
    device.Refresh("PDF");
    if (static_cast<int>(device.Printers().size()) != queues + 1)
        state.SkipWithError("the server does not list its queues");
    for (auto _ : state) {
        device.Refresh("PDF");
        benchmark::DoNotOptimize(device.SelectPrinter("PDF"));
    }
}
BENCHMARK(BM_RefreshForAPrinter)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond);

// The whole list as the print system gives it: what each request paid
// before the list was kept.
void BM_ReadWholeList(benchmark::State &state) {
    const int queues = static_cast<int>(state.range(0));
    Use(queues);
    for (auto _ : state) {
        cups_dest_t *dests = nullptr;
        const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        if (n != queues)
            state.SkipWithError("the server does not list its queues");
        cupsFreeDests(n, dests);
    }
}
BENCHMARK(BM_ReadWholeList)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const std::string home = "/tmp/qrp-bench-cups-home-" + std::to_string(getpid());
    setenv("HOME", home.c_str(), 1);  // no lpoptions of the user's
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    bool ok = true;
    for (int queues : {1, 20, 200})
        ok = Start(queues) && ok;
    if (ok)
        benchmark::RunSpecifiedBenchmarks();
    else
        std::fprintf(stderr, "bench_printer_list: a private CUPS server did not start\n");
    for (const auto &[queues, s] : Servers())
        std::system(("'" + kScript + "' stop '" + s.dir + "' && rm -rf '" + s.dir + "'").c_str());
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
