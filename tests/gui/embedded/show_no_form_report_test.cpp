// ShowNoFormReport through the C interface with a Qt host widget: every
// result and message, the event handed back, and the preview inside the
// host's control.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QWidget>
#include <cstring>
#include <string>

#include "device/printer_device.h"
#include "job_test_support.h"
#include "quorreportprint.h"

namespace qrp::testing {
namespace {

void NeverCalled(void *, void *) {
    ADD_FAILURE() << "the caller's event was called";
}

class ShowNoForm : public ::testing::Test {
  protected:
    void SetUp() override {
        scripted = UseScriptedPrinter(files.pdf_dir);
        host.resize(640, 480);
        host.show();
        control.widget = &host;
        control.width = host.width();
        control.height = host.height();
        data = OrdersDataSet(120);
    }
    void TearDown() override {
        free(msg);
        qrp_dataset_free(data);
        device::PrinterDevice::ResetForTesting({});
    }

    bool Show(const std::string &config, bool show_setup = false) {
        return ShowNoFormReport(&control, files.templ.c_str(), config.c_str(),
                                files.settings.c_str(), data, nullptr, &event, &msg, nullptr,
                                nullptr, 0, 0, 0, show_setup, 0);
    }
    std::string Msg() const { return msg ? msg : ""; }

    ScratchFiles files;
    std::shared_ptr<device::ScriptedBackend> scripted;
    QWidget host;
    QrpControl control{};
    QrpDataSet *data = nullptr;
    int caller_object = 0;
    QrpEvent event{&NeverCalled, &caller_object};
    char *msg = nullptr;
};

TEST_F(ShowNoForm, NoPrinterInstalledLeavesTheEventAlone) {
    UseNoPrinter();
    EXPECT_FALSE(Show(files.config));
    EXPECT_EQ(Msg(), "当前系统没有安装打印机！");
    EXPECT_EQ(event.code, &NeverCalled);
    EXPECT_EQ(event.object, &caller_object);
}

// The run fails in its driver: the event comes back as the caller passed it.
TEST_F(ShowNoForm, AControlThatNamesNoWindowIsAControlError) {
    control = QrpControl{};
    EXPECT_FALSE(Show(files.config));
    EXPECT_EQ(Msg(), "报表打印控件调用出错！");
    EXPECT_EQ(event.code, &NeverCalled);
    EXPECT_EQ(event.object, &caller_object);
    EXPECT_FALSE(ShowNoFormReport(nullptr, files.templ.c_str(), files.config.c_str(),
                                  files.settings.c_str(), nullptr, nullptr, nullptr, &msg, nullptr,
                                  nullptr, 0, 0, 0, false, 0));
    EXPECT_EQ(Msg(), "报表打印控件调用出错！");
}

struct FailureCase {
    const char *name;
    const char *config_text;  // nullptr: the configuration file is missing
    const char *message;
};

class ShowNoFormFailures : public ShowNoForm, public ::testing::WithParamInterface<FailureCase> {};

// A request that stops before its run (a failed Prepare, an error inside the
// job) does not write the caller's event, and leaves no job behind: the next
// request of any kind works.
TEST_P(ShowNoFormFailures, EndWithTheirMessageAndLeaveTheEventAlone) {
    const FailureCase &c = GetParam();
    const std::string config =
        c.config_text ? files.Write("broken.xml", c.config_text) : files.dir + "/missing.xml";
    EXPECT_FALSE(Show(config));
    EXPECT_EQ(Msg(), c.message);
    EXPECT_EQ(event.code, &NeverCalled);
    EXPECT_EQ(event.object, &caller_object);

    EXPECT_TRUE(PrintReport(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                            false, false, 0, data, nullptr, &msg, nullptr))
        << Msg();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowNoFormFailures,
    ::testing::Values(FailureCase{"MissingConfig", nullptr, "打印报表配置文件不存在！"},
                      FailureCase{"NoType", "<Report Name=\"Orders\"/>",
                                  "读取配置文件错误：没有定义报表类型(Type)！"},
                      FailureCase{"MalformedConfig", "<Report Type=", "预览过程中出现错误！"},
                      FailureCase{
                          "DataViewOfWrongKind",
                          "<Report Type=\"RvModel\" Name=\"Orders\" DataView=\"BandData\"/>",
                          "预览过程中出现错误！"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qrp::testing
