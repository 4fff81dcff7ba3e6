// The page setup before printing as the job sees it, through its window
// interface: a cancelled dialog stops the job with "@cancel@", a failed one
// quietly, and a confirmed one prints with the record the dialog returned.
#include <gtest/gtest.h>

#include <string>

#include "device/printer_device.h"
#include "job/report_job.h"
#include "job/windows.h"
#include "job_test_support.h"
#include "settings/printer_settings.h"

namespace qrp::testing {
namespace {

// A dialog that answers as told and records how it was asked.
class AnsweringWindows final : public job::Windows {
  public:
    // The defaults describe a confirmed dialog: true together with status "0". True with "1" is a
    // cancelled one, and false is a failure whatever the status says.
    bool result = true;
    std::string status = "0";
    std::string paper;  // set into the record when not empty
    // Any negative value leaves the record's orientation alone; 0 would be written into it.
    int orient = -1;
    int calls = 0;
    std::string settings_file, config_file;
    // Both start at -1 so that an expected 0 proves the job passed it.
    int first_tab = -1, page_count = -1;

    bool CanOpen() override { return true; }
    std::unique_ptr<job::StatusWindow> OpenStatusWindow() override { return nullptr; }
    void ShowPreviewWindow(job::TRvReport &) override {}
    void RefreshPreview(job::TRvReport &) override {}
    void ShowEmbeddedPreview(job::TRvReport &) override {}
    bool ShowPageSetup(const std::string &settings, const std::string &config, int pages, int, int,
                       config::TPrintConfig &record, std::string &msg, int tab) override {
        // Counted before anything else, so cancelled and failed dialogs are included in the total.
        ++calls;
        settings_file = settings;
        config_file = config;
        page_count = pages;
        first_tab = tab;
        if (!paper.empty())
            record.Paper = paper;
        if (orient >= 0)
            record.Orient = orient;
        msg = status;
        return result;
    }
};

class SetupBeforePrinting : public ::testing::Test {
  protected:
    // Runs before each test. The installed windows pointer is saved before it is replaced, since
    // TearDown needs the old one to put back.
    void SetUp() override {
        backend = UseScriptedPrinter(files.pdf_dir);
        previous = job::InstalledWindows();
        job::InstallWindows(&windows);
        job.SetTemplateFile(files.templ);
        job.ConfigFile = files.config;
        job.SettingsFile = files.settings;
        job.Preview = false;
        job.ShowSetup = true;
        // Set before the settings are read, because ReadPrinterSettings receives the record with
        // this flag already in it.
        job.PrintConfig.OrientOffsetsInFile = true;
        settings::ReadPrinterSettings(files.settings, files.config, job.PrintConfig);
        // Must come after the read, which fills the same record and could replace the name. The
        // last test expects the print job on this printer.
        job.PrintConfig.DriverName = "Office";
    }
    // The installed pointer refers to a member of this fixture, so it has to be replaced before
    // the fixture is destroyed, or it would be left dangling.
    void TearDown() override {
        job::InstallWindows(previous);
        device::PrinterDevice::ResetForTesting({});
    }

    // Members are destroyed in reverse order, so the job goes first, while the windows, the
    // backend and the scratch files still exist.
    ScratchFiles files;
    std::shared_ptr<device::ScriptedBackend> backend;
    AnsweringWindows windows;
    job::Windows *previous = nullptr;
    job::TRvReport job;
};

TEST_F(SetupBeforePrinting, TheDialogsAnswerDecides) {
    const struct {
        const char *what;
        bool result;
        const char *status;
        bool prepared;
        const char *msg;
    } cases[] = {
        {"confirmed and saved", true, "0", true, ""},
        {"cancelled", true, "1", false, "@cancel@"},
        {"saving failed", false, "0", false, ""},
        {"no printer", false, "请先安装打印机！", false, ""},
    };
    // One job object goes through all rows, so a cancelled or failed Prepare must not spoil the
    // next one. The message starts as "before", so an empty result proves that Prepare cleared it.
    // In the last row the dialog's own text must not reach the caller.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        windows.result = c.result;
        windows.status = c.status;
        std::string msg = "before";
        EXPECT_EQ(job.Prepare(msg), c.prepared);
        EXPECT_EQ(msg, c.msg);
    }
    // Four rows, one dialog each: a failed setup is not asked again. The recorded arguments below
    // are those of the last call.
    EXPECT_EQ(windows.calls, 4);
    EXPECT_EQ(windows.settings_file, files.settings);
    EXPECT_EQ(windows.config_file, files.config);
    EXPECT_EQ(windows.page_count, 0);
    EXPECT_EQ(windows.first_tab, 0);
}

TEST_F(SetupBeforePrinting, OnlyPrintingShowsIt) {
    job.Preview = true;
    std::string msg;
    // The outcome with preview on is deliberately not checked; what counts is that no dialog was
    // opened.
    job.Prepare(msg);
    job.Preview = false;
    job.ShowSetup = false;
    EXPECT_TRUE(job.Prepare(msg)) << msg;
    EXPECT_EQ(windows.calls, 0);
}

// The paper and orientation the dialog returned are what the printer gets.
TEST_F(SetupBeforePrinting, AConfirmedDialogPrintsWithItsRecord) {
    // Given as the record stores them, a paper name and a number. The backend is expected to
    // receive them as kPaperA5 and kLandscape.
    windows.paper = "A5";
    windows.orient = 1;
    std::string msg;
    ASSERT_TRUE(job.Prepare(msg)) << msg;
    ASSERT_TRUE(job.Run(msg)) << msg;
    // Exactly one print job must have arrived before element 0 is read.
    ASSERT_EQ(backend->jobs.size(), 1u);
    EXPECT_EQ(backend->jobs[0].printer, "Office");
    EXPECT_EQ(backend->jobs[0].paper.code, device::kPaperA5);
    EXPECT_EQ(backend->jobs[0].orientation, device::kLandscape);
}

}  // namespace
}  // namespace qrp::testing
