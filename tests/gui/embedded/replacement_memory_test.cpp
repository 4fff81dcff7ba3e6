// A host that shows one embedded preview after another (each
// ShowNoFormReport replaces the last) stays the size it was after the first
// few: nothing of a replaced preview stays behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <fstream>
#include <memory>
#include <string>

#include "device/printer_device.h"
#include "job_test_support.h"
#include "quorreportprint.h"

namespace qrp::testing {
namespace {

// The font files mapped into the process: each stays as long as a font face
// of cairo or FreeType holds it.
int FontFileMappings() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        const auto dot = line.rfind('.');
        if (dot == std::string::npos)
            continue;
        const std::string ext = line.substr(dot);
        count += ext == ".ttf" || ext == ".ttc" || ext == ".otf";
    }
    return count;
}

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeans = false;  // the sanitizer keeps freed memory
#else
constexpr bool kResidentSizeMeans = true;
#endif

TEST(EmbeddedReplacement, FortyPreviewsCostWhatTheFirstFewDid) {
    ScratchFiles files;
    auto scripted = UseScriptedPrinter(files.pdf_dir);
    auto host = std::make_unique<QWidget>();
    host->resize(800, 600);
    host->show();
    QrpControl control{host.get(), 0, host->width(), host->height()};
    QrpDataSet *data = nullptr;
    int mappingsAfterFirst = 0;
    long residentAfterFirst = 0;
    for (int i = 0; i < 40; ++i) {
        QrpDataSet *next = OrdersDataSet(2000);
        QrpEvent event{};
        char *msg = nullptr;
        ASSERT_TRUE(ShowNoFormReport(&control, files.templ.c_str(), files.config.c_str(),
                                     files.settings.c_str(), next, nullptr, &event, &msg, nullptr,
                                     nullptr, 0, 0, 0, false, 0))
            << (msg ? msg : "");
        free(msg);
        qrp_dataset_free(data);  // the preview that read it is gone
        data = next;
        QApplication::processEvents();
        if (i == 4) {
            mappingsAfterFirst = FontFileMappings();
            residentAfterFirst = ResidentKiB();
        }
    }
    // A replaced preview's fonts stayed mapped, 3 MB a preview.
    EXPECT_LE(FontFileMappings(), mappingsAfterFirst);
    if (kResidentSizeMeans) {
        EXPECT_LT(ResidentKiB() - residentAfterFirst, 30 * 1024);
    }
    host.reset();  // the last preview and its job go with their control
    qrp_dataset_free(data);
    device::PrinterDevice::ResetForTesting({});
}

}  // namespace
}  // namespace qrp::testing
