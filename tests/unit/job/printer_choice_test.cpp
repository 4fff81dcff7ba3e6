// Which printer, source and orientation a print request uses, over the
// scripted printer: what one request sets does not stick to the next, a
// stored printer is found by its queue name after its port changed, and a
// queue added while the host runs is found by the next request.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "device/printer_device.h"
#include "job_test_support.h"
#include "quorreportprint.h"

namespace qrp::testing {
namespace {

const std::string kSamples = std::string(QRP_SOURCE_DIR) + "/samples/";

class PrinterChoice : public ::testing::Test {
  protected:
    void SetUp() override { scripted = UseScriptedPrinter(files.pdf_dir); }
    void TearDown() override {
        free(msg);
        device::PrinterDevice::ResetForTesting({});
    }

    // One entry for both sample configurations (they share the name
    // report.xml) with the given printer fields.
    void Settings(const std::string &printer_fields) {
        files.Write("printers.xml", "<PrinterSet><Report><Name>report.xml</Name><Printer>" +
                                        printer_fields + "</Printer></Report></PrinterSet>");
    }
    bool Print(const std::string &sample, int orientation = -1) {
        const std::string templ = kSamples + "blank.rav";
        const std::string config = kSamples + sample + "/report.xml";
        if (orientation < 0)
            return PrintReport(templ.c_str(), config.c_str(), files.settings.c_str(), false, false,
                               0, nullptr, nullptr, &msg, nullptr);
        return PrintReportEx(templ.c_str(), config.c_str(), files.settings.c_str(), false, false, 0,
                             nullptr, nullptr, 0, 0, orientation, &msg, nullptr, nullptr);
    }
    std::string Msg() const { return msg ? msg : ""; }

    ScratchFiles files;
    std::shared_ptr<device::ScriptedBackend> scripted;
    char *msg = nullptr;
};

TEST_F(PrinterChoice, SourceAndOrientationAreBackAfterEachRequest) {
    // A position report feeds its user paper by hand...
    Settings("<DriverName>Office</DriverName><Paper>custom</Paper><Orient>1</Orient>");
    ASSERT_TRUE(Print("position")) << Msg();
    ASSERT_EQ(scripted->jobs.size(), 1u);
    ASSERT_TRUE(scripted->jobs[0].source);
    EXPECT_EQ(scripted->jobs[0].source->code, device::kSourceManual);
    EXPECT_EQ(scripted->jobs[0].orientation, device::kLandscape);
    device::DeviceMode *mode = device::PrinterDevice::Instance().Mode();
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->default_source, device::kSourceAuto);
    EXPECT_EQ(mode->orientation, device::kPortrait);

    // ...and the next report, with no stored source and an orientation that
    // leaves the printer's, goes out from the tray, upright.
    Settings("<DriverName>Office</DriverName><Paper>A4</Paper>");
    ASSERT_TRUE(Print("list", 2)) << Msg();
    ASSERT_EQ(scripted->jobs.size(), 2u);
    ASSERT_TRUE(scripted->jobs[1].source);
    EXPECT_EQ(scripted->jobs[1].source->code, device::kSourceAuto);
    EXPECT_EQ(scripted->jobs[1].orientation, device::kPortrait);
    EXPECT_EQ(scripted->jobs[1].paper.code, device::kPaperA4);
}

TEST_F(PrinterChoice, ARequestOnAnotherPrinterLeavesItAsItStarts) {
    device::PrinterDevice &device = device::PrinterDevice::Instance();
    ASSERT_TRUE(device.SelectPrinter("PDF"));
    Settings("<DriverName>Office</DriverName><Paper>custom</Paper><Orient>1</Orient>");
    ASSERT_TRUE(Print("position")) << Msg();
    ASSERT_EQ(device.DeviceName(), "Office");
    EXPECT_EQ(device.Mode()->default_source, device::kSourceAuto);
    EXPECT_EQ(device.Mode()->orientation, device::kPortrait);
}

TEST_F(PrinterChoice, AStoredPrinterIsFoundByItsQueueNameAfterItsPortChanged) {
    device::PrinterDevice &device = device::PrinterDevice::Instance();
    const struct {
        const char *stored;
        const char *printer;  // that receives the job
    } cases[] = {
        {"Office on usb://office", "Office"},  // as the page setup stored it
        {"Office on usb://old-port", "Office"},
        {"OFFICE", "Office"},
        {"office on usb://OFFICE", "Office"},
        {"Offi", "PDF"},  // no printer of that name: the current one prints
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(device.SelectPrinter("PDF"));
        const size_t before = scripted->jobs.size();
        Settings(std::string("<DriverName>") + c.stored + "</DriverName><Paper>A4</Paper>");
        ASSERT_TRUE(Print("list")) << Msg();
        EXPECT_EQ(device.DeviceName(), c.printer);
        EXPECT_EQ(scripted->jobs.size() - before, std::string(c.printer) == "Office" ? 1u : 0u);
        // The check of the same settings agrees with the choice: it finds
        // the printer the request found, and names one it did not.
        const bool found = std::string(c.printer) == "Office";
        char *check = nullptr;
        ASSERT_TRUE(device.SelectPrinter("PDF"));
        EXPECT_EQ(CheckPrinter(files.settings.c_str(), &check), found);
        EXPECT_EQ(device.DeviceName(), c.printer);
        if (!found) {
            ASSERT_NE(check, nullptr);
            EXPECT_EQ(std::string(check), std::string("没有找到当前打印机:[") + c.stored + "]！");
        }
        free(check);
    }
}

TEST_F(PrinterChoice, AQueueAddedWhileTheHostRunsIsFoundByTheNextRequest) {
    Settings("<DriverName>Later</DriverName><Paper>A4</Paper>");
    char *check = nullptr;
    EXPECT_FALSE(CheckPrinter(files.settings.c_str(), &check));
    ASSERT_NE(check, nullptr);
    EXPECT_STREQ(check, "没有找到当前打印机:[Later]！");

    scripted->printers.push_back(device::StandardScriptedPrinter("Later", "ipp://srv/later"));
    EXPECT_TRUE(CheckPrinter(files.settings.c_str(), &check));
    ASSERT_TRUE(Print("list")) << Msg();
    ASSERT_EQ(scripted->jobs.size(), 1u);
    EXPECT_EQ(scripted->jobs[0].printer, "Later");

    // Removed again: the next request no longer finds it.
    scripted->printers.pop_back();
    EXPECT_FALSE(CheckPrinter(files.settings.c_str(), &check));
    EXPECT_STREQ(check, "没有找到当前打印机:[Later]！");
    free(check);
}

}  // namespace
}  // namespace qrp::testing
