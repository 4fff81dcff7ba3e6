// The print exports through the C interface: every message a request can
// end with, the paper kept around a job, and real PDFs from the built-in
// printer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "device/printer_device.h"
#include "job_test_support.h"
#include "quorreportprint.h"

namespace qrp::testing {
namespace {

class PrintExports : public ::testing::Test {
  protected:
    void SetUp() override { UsePdfPrinter(files.pdf_dir); }
    void TearDown() override {
        free(msg);
        device::PrinterDevice::ResetForTesting({});
    }

    bool Print(const std::string &templ, const std::string &config, bool preview = false,
               QrpDataSet *data = nullptr) {
        return PrintReport(templ.c_str(), config.c_str(), files.settings.c_str(), preview, false, 0,
                           data, nullptr, &msg, nullptr);
    }
    std::string Msg() const { return msg ? msg : ""; }

    ScratchFiles files;
    char *msg = nullptr;
};

struct MessageCase {
    const char *name;
    const char *config_text;  // nullptr: the fixture's configuration
    bool missing_template;
    bool missing_config;
    const char *message;
};

class PrintExportMessages : public PrintExports,
                            public ::testing::WithParamInterface<MessageCase> {};

TEST_P(PrintExportMessages, EndWithTheirMessage) {
    const MessageCase &c = GetParam();
    std::string templ = c.missing_template ? files.dir + "/none.rav" : files.templ;
    std::string config = files.config;
    if (c.config_text)
        config = files.Write("orders.xml", c.config_text);
    if (c.missing_config)
        config = files.dir + "/missing.xml";
    EXPECT_FALSE(Print(templ, config));
    EXPECT_EQ(Msg(), c.message);
    EXPECT_TRUE(files.PdfFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintExportMessages,
    ::testing::Values(
        MessageCase{"MissingTemplate", nullptr, true, false, "打印报表模板文件不存在！"},
        MessageCase{"MissingConfig", nullptr, false, true, "打印报表配置文件不存在！"},
        MessageCase{"NoType", "<Report Name=\"Orders\"/>", false, false,
                    "读取配置文件错误：没有定义报表类型(Type)！"},
        MessageCase{"ModelWithoutName", "<Report Type=\"RvModel\"/>", false, false,
                    "读取配置文件错误：没有设置报表名称(Name)！"},
        MessageCase{"UnknownType", "<Report Type=\"RvChart\" Name=\"Orders\"/>", false, false,
                    "读取配置文件错误：报表类型定义错误(Type)！"},
        MessageCase{"UnknownReport", "<Report Type=\" rvmodel \" Name=\"Missing\"/>", false, false,
                    "没有找到名称为:[Missing]的报表！"},
        MessageCase{"EmptyReportName", "<Report Type=\"RvModel\" Name=\"  \"/>", false, false,
                    "没有指定要打印报表的名称！"},
        MessageCase{"MalformedConfig", "<Report Type=", false, false, "打印过程中出现错误！"},
        MessageCase{"DataViewOfWrongKind",
                    "<Report Type=\"RvModel\" Name=\"Orders\" DataView=\"BandData\"/>", false,
                    false, "打印过程中出现错误！"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PrintExports, NoPrinterInstalled) {
    UseNoPrinter();
    EXPECT_FALSE(Print(files.templ, files.config));
    EXPECT_EQ(Msg(), "当前系统没有安装打印机！");
    char *msg_ex = nullptr;
    EXPECT_FALSE(PrintReportEx(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                               false, false, 0, nullptr, nullptr, 0, 0, 0, &msg_ex, nullptr,
                               nullptr));
    EXPECT_STREQ(msg_ex, "当前系统没有安装打印机！");
    free(msg_ex);
}

TEST_F(PrintExports, PreviewIsAControlErrorInThisBuild) {
    EXPECT_FALSE(Print(files.templ, files.config, true));
    EXPECT_EQ(Msg(), "报表打印控件调用出错！");
}

TEST_F(PrintExports, AModelReportPrintsOnThePdfPrinter) {
    QrpDataSet *data = OrdersDataSet(120);
    msg = strdup("caller's text");
    ASSERT_TRUE(Print(files.templ, files.config, false, data)) << Msg();
    EXPECT_EQ(Msg(), "caller's text");  // left as the caller passed it

    const auto pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 1u);
    const int pages = PdfPages(pdfs[0]);
    EXPECT_GE(pages, 3);
    const std::string info = RunTool("pdfinfo '" + pdfs[0] + "'");
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    const std::string text = PdfText(pdfs[0]);
    EXPECT_NE(text.find("订单清单"), std::string::npos);
    EXPECT_NE(text.find("第1/" + std::to_string(pages) + "页"), std::string::npos) << text;
    // Sorted by the stored sort order 1AMOUNT: the largest amount first.
    EXPECT_LT(text.find("客户120"), text.find("客户1 "));
    // The sum of 10.5 + 20.5 + ... over 120 rows.
    EXPECT_NE(text.find("72,660.00"), std::string::npos);
    qrp_dataset_free(data);
}

TEST_F(PrintExports, NullListsAndDatasetAreAllowed) {
    ASSERT_TRUE(Print(files.templ, files.config)) << Msg();
    EXPECT_EQ(files.PdfFiles().size(), 1u);
}

TEST_F(PrintExports, TheSortOptionReplacesTheStoredOrder) {
    QrpDataSet *data = OrdersDataSet(30);
    QrpStrings *options = qrp_strings_new();
    qrp_strings_add(options, "sortfields=0AMOUNT");
    ASSERT_TRUE(PrintReportEx(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                              false, false, 0, data, nullptr, 0, 0, 0, &msg, nullptr, options))
        << Msg();
    const std::string text = PdfText(files.PdfFiles().at(0));
    EXPECT_LT(text.find("客户1 "), text.find("客户30"));
    qrp_strings_free(options);
    qrp_dataset_free(data);
}

TEST_F(PrintExports, AnUnwritablePdfFolderFailsWithThePrinterStatus) {
    ASSERT_EQ(chmod(files.pdf_dir.c_str(), 0500), 0);
    if (access(files.pdf_dir.c_str(), W_OK) == 0)
        GTEST_SKIP() << "running as root";
    EXPECT_FALSE(Print(files.templ, files.config));
    EXPECT_EQ(Msg(), "当前打印机:[PDF]当前状态信息:不可用！");
}

TEST_F(PrintExports, ASettingsFileThatIsNotXmlIsTheGenericError) {
    files.Write("printers.xml", "not xml at all <");
    EXPECT_FALSE(Print(files.templ, files.config));
    EXPECT_EQ(Msg(), "打印过程中出现错误！");
    char *msg_ex = nullptr;
    EXPECT_FALSE(PrintReportEx(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                               false, false, 0, nullptr, nullptr, 0, 0, 0, &msg_ex, nullptr,
                               nullptr));
    EXPECT_STREQ(msg_ex, "打印过程中出现错误，请检查打印机是否已联接！");
    free(msg_ex);
}

TEST_F(PrintExports, ThePaperIsRestoredAfterAJobWithItsOwnPaper) {
    auto scripted = UseScriptedPrinter(files.pdf_dir);
    device::PrinterDevice &device = device::PrinterDevice::Instance();
    ASSERT_TRUE(device.SelectPrinter("PDF"));
    ASSERT_TRUE(device.SelectPaper("A4"));
    const int before = device.Mode()->paper_size;
    files.Write("printers.xml",
                "<PrinterSet><Report><Name>orders.xml</Name><Printer><DriverName>PDF</DriverName>"
                "<Paper>A5</Paper></Printer></Report></PrinterSet>");
    ASSERT_TRUE(Print(files.templ, files.config)) << Msg();
    EXPECT_EQ(device.Mode()->paper_size, before);
}

TEST_F(PrintExports, CopiesBecomeSeparateJobs) {
    auto scripted = UseScriptedPrinter(files.pdf_dir);
    files.Write(
        "printers.xml",
        "<PrinterSet><Report><Name>orders.xml</Name><Printer><DriverName>Office</DriverName>"
        "</Printer></Report></PrinterSet>");
    ASSERT_TRUE(Print(files.templ, files.config)) << Msg();
    ASSERT_EQ(scripted->jobs.size(), 1u);
    EXPECT_EQ(scripted->jobs[0].printer, "Office");
    EXPECT_EQ(scripted->jobs[0].title, "订单清单");
}

}  // namespace
}  // namespace qrp::testing

namespace qrp::testing {
namespace {

// A list report built from its configuration, printed over several pages.
TEST_F(PrintExports, AListReportPrintsHeaderTitlesRowsTotalsAndPageNumbers) {
    const std::string config = files.dir + "/list.xml";
    std::filesystem::copy_file(std::string(QRP_FIXTURES) + "/job/list.xml", config);
    const std::string templ = files.Write("empty.rav", "<ReportProject/>");
    std::string csv = "CODE,AMOUNT,YEARSUM,NOTE\n";
    for (int i = 1; i <= 300; ++i)
        csv += "A" + std::to_string(1000 + i) + "," + std::to_string(i) + ".25,1,备注\n";
    char *open_msg = nullptr;
    QrpDataSet *data = qrp_dataset_open_csv(files.Write("data.csv", csv).c_str(), &open_msg);
    ASSERT_NE(data, nullptr) << open_msg;

    ASSERT_TRUE(Print(templ, config, false, data)) << Msg();
    const auto pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 1u);
    const int pages = PdfPages(pdfs[0]);
    ASSERT_GE(pages, 3);
    EXPECT_NE(RunTool("pdfinfo '" + pdfs[0] + "'").find("(A4)"), std::string::npos);

    int rows = 0;
    for (int page = 1; page <= pages; ++page) {
        const std::string text = RunTool("pdftotext -layout -f " + std::to_string(page) + " -l " +
                                         std::to_string(page) + " '" + pdfs[0] + "' -");
        SCOPED_TRACE("page " + std::to_string(page));
        EXPECT_NE(text.find("月度明细"), std::string::npos);
        EXPECT_NE(text.find("金额"), std::string::npos);
        EXPECT_NE(text.find("编号"), std::string::npos);
        EXPECT_EQ(text.find("备注"), std::string::npos);  // the hidden column
        const std::string number = "第" + std::to_string(page) + "/" + std::to_string(pages) + "页";
        EXPECT_NE(text.find(number), std::string::npos) << text;
        for (size_t at = text.find("A1"); at != std::string::npos; at = text.find("A1", at + 1))
            ++rows;
        const bool last = page == pages;
        EXPECT_EQ(text.find("合计") != std::string::npos, last);
        EXPECT_EQ(text.find("制表") != std::string::npos, last);
        if (last) {
            EXPECT_LT(text.find("A1300"), text.find("合计"));
            EXPECT_LT(text.find("合计"), text.find("制表"));
            // 1.25 + 2.25 + ... + 300.25 and 300 × 1.
            EXPECT_NE(text.find("45,225.00"), std::string::npos) << text;
            EXPECT_NE(text.find("300.00"), std::string::npos);
        }
    }
    EXPECT_EQ(rows, 300);
    qrp_dataset_free(data);
    free(open_msg);
}

}  // namespace
}  // namespace qrp::testing
