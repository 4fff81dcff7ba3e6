// libcups is opened on first use: the table resolves against the installed
// library, and without the library every call of the CUPS backend fails
// plainly (no printers, no status, a refused job) with the reason logged once.
#include <gtest/gtest.h>

#include <string>

#include "base/diagnostics.h"
#include "device/cups_backend.h"
#include "device/cups_library.h"

namespace qrp::device {
namespace {

TEST(CupsLibrary, LoadsEveryFunctionOrNamesWhatIsMissing) {
    struct Case {
        const char *soname;
        bool loads;
        const char *reason;  // part of the error when it does not load
    } cases[] = {
        {CupsLibrary::kSoname, true, ""},
        {"libqrp-no-such-cups.so.2", false, "libqrp-no-such-cups.so.2"},
        // A library that exists but is not libcups.
        {"libc.so.6", false, "cupsAddOption"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.soname);
        std::string error;
        auto library = CupsLibrary::Load(c.soname, &error);
        EXPECT_EQ(library != nullptr, c.loads) << error;
        if (c.loads) {
            ASSERT_NE(library, nullptr);
            EXPECT_NE(library->cupsGetDests2, nullptr);
            EXPECT_NE(library->pwgMediaForPWG, nullptr);
            // The table calls into the real library.
            EXPECT_GT(library->ippPort(), 0);
        } else {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

TEST(CupsBackendWithoutLibrary, AnswersEveryCallAndLogsWhyOnce) {
    diag::Capture log;
    CupsBackend backend("libqrp-no-such-cups.so.2");
    EXPECT_TRUE(backend.ListPrinters().empty());
    EXPECT_FALSE(backend.Describe("office").has_value());
    const PrinterStatus status = backend.QueryStatus("office");
    EXPECT_TRUE(status.opened);
    EXPECT_FALSE(status.queried);
    EXPECT_NE(status.detail.find("libqrp-no-such-cups.so.2"), std::string::npos) << status.detail;
    PrintJob job;
    job.printer = "office";
    job.pdf_path = "/nonexistent.pdf";
    const JobResult result = backend.Submit(job);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("CUPS"), std::string::npos) << result.error;
    EXPECT_TRUE(backend.ListPrinters().empty());

    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, diag::Level::Warning);
    EXPECT_NE(log.lines[0].second.find("libqrp-no-such-cups.so.2"), std::string::npos)
        << log.lines[0].second;
}

}  // namespace
}  // namespace qrp::device
