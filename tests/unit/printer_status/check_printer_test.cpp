// The CheckPrinter export over settings files naming scripted printers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "device/printer_device.h"
#include "device/scripted_backend.h"
#include "quorreportprint.h"

namespace qrp::device {
namespace {

// Gives each test a backend with one ready and one paused printer, a settings path and a message
// pointer. The message is released with free, so whatever is stored in it must come from malloc or
// a relative such as strdup.
class CheckPrinterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        backend = std::make_shared<ScriptedBackend>();
        backend->printers.push_back(StandardScriptedPrinter("Ready"));
        auto paused = StandardScriptedPrinter("Paused");
        paused.status = PrinterStatus{true, true, status::kPaused, {}};
        backend->printers.push_back(paused);
        PrinterDevice::ResetForTesting({backend});
        char tmpl[] = "/tmp/qrp-check-XXXXXX";
        int fd = mkstemp(tmpl);
        // mkstemp creates the file and opens it; only the unique name is needed, as Write opens it
        // again by path.
        close(fd);
        path = tmpl;
    }
    void TearDown() override {
        unlink(path.c_str());
        std::free(msg);
        // The device is shared by the whole process, so the scripted printers must not stay behind
        // for later tests.
        PrinterDevice::ResetFromEnvironment();
    }
    // A settings file whose report entries name these printers.
    void Write(std::initializer_list<const char *> printers) {
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrinterSet>\n";
        int n = 0;
        for (const char *p : printers) {
            // The name is written between spaces while the expected names have none, so these
            // cases also need the reader to trim. An empty name leaves only blanks in the element.
            out << "  <Report><Name>r" << ++n << ".xml</Name><Printer><DriverName> " << p
                << " </DriverName></Printer></Report>\n";
        }
        out << "</PrinterSet>\n";
    }
    // Makes an unset message comparable as text, since a std::string cannot be built from null.
    std::string Msg() const { return msg ? msg : "(null)"; }

    std::shared_ptr<ScriptedBackend> backend;
    std::string path;
    char *msg = nullptr;
};

TEST_F(CheckPrinterTest, ChecksTheNamedPrintersUntilOneIsReady) {
    // Each row gives the result, the message and the printer selected afterwards. For Paused then
    // Ready, the first sets the message and the second succeeds, so the call returns true with the
    // message still there. A missing printer leaves the selection alone, and an empty list fails
    // without a message.
    struct Case {
        std::initializer_list<const char *> printers;
        bool ok;
        const char *msg;
        const char *selected;
    } cases[] = {
        {{"Ready"}, true, "(null)", "Ready"},
        {{"Paused"}, false, "当前打印机:[Paused]当前状态信息:不可用！", "Paused"},
        {{"Paused", "Ready"}, true, "当前打印机:[Paused]当前状态信息:不可用！", "Ready"},
        {{"Missing"}, false, "没有找到当前打印机:[Missing]！", "Ready"},
        {{"Ready", "Paused"}, true, "(null)", "Ready"},
        {{}, false, "(null)", "Ready"},
        // An entry without a printer name checks the printer selected now.
        {{""}, true, "(null)", "Ready"},
        {{"Paused", ""}, false, "当前打印机:[Paused]当前状态信息:不可用！", "Paused"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // The selection outlives a call. The rows with a missing or empty name count on Ready
        // being selected at the start, whatever the row before chose.
        PrinterDevice::ResetForTesting({backend});
        std::free(msg);
        // Cleared so that "(null)" proves this call set no message.
        msg = nullptr;
        Write(c.printers);
        EXPECT_EQ(CheckPrinter(path.c_str(), &msg), c.ok) << "case " << i;
        EXPECT_EQ(Msg(), c.msg) << "case " << i;
        EXPECT_EQ(PrinterDevice::Instance().DeviceName(), c.selected) << "case " << i;
    }
}

TEST_F(CheckPrinterTest, FileProblems) {
    // A marker that shows whether the call touched the message: for a path that cannot be read as
    // a file it must stay as it was.
    msg = strdup("keep");
    EXPECT_FALSE(CheckPrinter("/nonexistent/settings.xml", &msg));
    EXPECT_EQ(Msg(), "keep");
    EXPECT_FALSE(CheckPrinter(nullptr, &msg));
    EXPECT_EQ(Msg(), "keep");
    EXPECT_FALSE(CheckPrinter("/tmp", &msg));  // a directory is no settings file
    EXPECT_EQ(Msg(), "keep");

    // This file can be read but its elements are never closed, so unlike the cases above it must
    // replace the message.
    std::ofstream(path) << "<PrinterSet><Report>";
    EXPECT_FALSE(CheckPrinter(path.c_str(), &msg));
    EXPECT_EQ(Msg(), "打印机配置文件错误！");
}

TEST_F(CheckPrinterTest, NoPrinterInstalled) {
    // With no backends there are no printers at all, and that is reported in place of the message
    // that Ready was not found.
    PrinterDevice::ResetForTesting({});
    Write({"Ready"});
    EXPECT_FALSE(CheckPrinter(path.c_str(), &msg));
    EXPECT_EQ(Msg(), "当前系统没有安装打印机！");
}

}  // namespace
}  // namespace qrp::device
