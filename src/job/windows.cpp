#include "job/windows.h"

#include <atomic>

#include "job/report_job.h"

namespace qrp::job {

namespace {

// One implementation for the process: the library's windows module, set
// before the first request that may need a window.
std::atomic<Windows *> &Installed() {
    static std::atomic<Windows *> windows{nullptr};
    return windows;
}

}  // namespace

std::unique_ptr<TRvReport> Windows::AdoptEmbeddedJob(std::unique_ptr<TRvReport> job) {
    return job;
}

Windows *InstalledWindows() {
    return Installed().load();
}

void InstallWindows(Windows *windows) {
    Installed().store(windows);
}

Windows *OpenableWindows() {
    Windows *windows = InstalledWindows();
    return windows && windows->CanOpen() ? windows : nullptr;
}

}  // namespace qrp::job
