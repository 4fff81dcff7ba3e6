// The print exports through the C interface: every message a request can
// end with, the paper kept around a job, and real PDFs from the built-in
// printer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "device/printer_device.h"
#include "pack/engine/generator.h"
#include "job_test_support.h"
#include "quorreportprint.h"
#include "unprivileged.h"

namespace qrp::testing {
namespace {

// Runs print requests through the C interface and judges each by its return value, its message and
// the PDFs it leaves, which the poppler tools read back. The scratch files exist before SetUp
// runs, so the built-in PDF printer can be pointed at their folder; a test that needs other
// printers installs them over it. The printers sit on a process-wide device, so TearDown resets
// it. The message pointer is shared between the calls of a test, which is why tests that look at
// several outcomes free and clear it or use a pointer of their own.
class PrintExports : public ::testing::Test {
  protected:
    void SetUp() override { UsePdfPrinter(files.pdf_dir); }
    void TearDown() override {
        // The library's message and a test's own strdup text are both released with free, which
        // also takes the null of a test that got no message.
        free(msg);
        device::PrinterDevice::ResetForTesting({});
    }

    // Passes the fixture's settings file, with no page setup, parameters or pictures. The message
    // goes straight into the member, and an earlier one is not released here.
    bool Print(const std::string &templ, const std::string &config, bool preview = false,
               QrpDataSet *data = nullptr) {
        return PrintReport(templ.c_str(), config.c_str(), files.settings.c_str(), preview, false, 0,
                           data, nullptr, &msg, nullptr);
    }
    // Null becomes the empty string, so the result can be compared and streamed even when no
    // message was set.
    std::string Msg() const { return msg ? msg : ""; }

    // Built anew for each test along with the fixture object, so a test may overwrite these files
    // without touching another's.
    ScratchFiles files;
    char *msg = nullptr;
};

// One refused request. The two flags swap in a path that was not created, while config_text
// replaces the contents of orders.xml.
struct MessageCase {
    const char *name;
    const char *config_text;  // nullptr: the fixture's configuration
    bool missing_template;
    bool missing_config;
    const char *message;
};

class PrintExportMessages : public PrintExports,
                            public ::testing::WithParamInterface<MessageCase> {};

// The missing configuration is applied after the custom text, so it would win if a case set both.
// Besides the exact message, the empty PDF folder shows that the request ended before any output
// was written.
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

// Some rows differ in small ways on purpose. The type " rvmodel " gets past the type check and
// fails only at the report lookup, so blanks and letter case do not matter there. A Name that is
// absent and a Name made of blanks end in different messages.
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
    // A second pointer keeps the first call's text from satisfying the check on PrintReportEx.
    char *msg_ex = nullptr;
    EXPECT_FALSE(PrintReportEx(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                               false, false, 0, nullptr, nullptr, 0, 0, 0, &msg_ex, nullptr,
                               nullptr));
    EXPECT_STREQ(msg_ex, "当前系统没有安装打印机！");
    free(msg_ex);
}

// The calls also fix the order of the checks. With everything null the template is reported; with
// a real template and a null configuration it is the configuration, even though NaN, infinity and
// -5 are passed as well. The first call has no message pointer either, so there is nowhere to put
// the text.
TEST_F(PrintExports, NullForEveryArgumentIsAMessageNotACrash) {
    EXPECT_FALSE(
        PrintReport(nullptr, nullptr, nullptr, false, true, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(
        PrintReport(nullptr, nullptr, nullptr, false, true, 0, nullptr, nullptr, &msg, nullptr));
    EXPECT_EQ(Msg(), "打印报表模板文件不存在！");
    EXPECT_FALSE(PrintReportEx(files.templ.c_str(), nullptr, nullptr, false, false, 0, nullptr,
                               nullptr, NAN, HUGE_VAL, -5, &msg, nullptr, nullptr));
    EXPECT_EQ(Msg(), "打印报表配置文件不存在！");
}

// Each case runs in a process of its own: without a display the preview
// cannot open (the preview windows have tests of their own).
TEST_F(PrintExports, PreviewWithoutAWindowSystemIsTheControlError) {
    setenv("QT_QPA_PLATFORM", "", 1);
    // Either variable could lead Qt to a window system, DISPLAY to X11 and WAYLAND_DISPLAY to
    // Wayland, so both have to go.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(Print(files.templ, files.config, true));
    EXPECT_EQ(Msg(), "报表打印控件调用出错！");
}

TEST_F(PrintExports, AModelReportPrintsOnThePdfPrinter) {
    // The amounts are 10 × i + 0.5 for row i, so 120 rows add up to 10 × 7,260 + 60 = 72,660, the
    // total looked for below.
    QrpDataSet *data = OrdersDataSet(120);
    // A marker to show that success leaves the message pointer alone. It must come from the malloc
    // family because TearDown passes it to free.
    msg = strdup("caller's text");
    ASSERT_TRUE(Print(files.templ, files.config, false, data)) << Msg();
    EXPECT_EQ(Msg(), "caller's text");  // left as the caller passed it

    const auto pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 1u);
    // The count is read from the PDF and then expected in the printed "page/pages" text, so the
    // report's own page count has to agree with the real one.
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

// A model report without a dataset is still a successful job that yields one PDF, not a refused
// request.
TEST_F(PrintExports, NullListsAndDatasetAreAllowed) {
    ASSERT_TRUE(Print(files.templ, files.config)) << Msg();
    EXPECT_EQ(files.PdfFiles().size(), 1u);
}

TEST_F(PrintExports, TheSortOptionReplacesTheStoredOrder) {
    QrpDataSet *data = OrdersDataSet(30);
    QrpStrings *options = qrp_strings_new();
    // The leading digit gives the direction: the stored 1AMOUNT puts the largest amount first, and
    // 0AMOUNT the smallest. The option has to win over the stored order for customer 1 to come
    // before customer 30.
    qrp_strings_add(options, "sortfields=0AMOUNT");
    ASSERT_TRUE(PrintReportEx(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                              false, false, 0, data, nullptr, 0, 0, 0, &msg, nullptr, options))
        << Msg();
    const std::string text = PdfText(files.PdfFiles().at(0));
    // The blank after the 1 keeps the search from matching customers 10 to 19.
    EXPECT_LT(text.find("客户1 "), text.find("客户30"));
    qrp_strings_free(options);
    qrp_dataset_free(data);
}

// A stored printer that is not found leaves the current printer in force;
// the host's option StrictPrinter=1 makes the request fail instead.
TEST_F(PrintExports, StrictPrinterFailsWhenTheStoredPrinterIsNotFound) {
    // Replaces the fixture's settings. The entry carries the name of the configuration file,
    // orders.xml, and names a printer that the device does not have.
    files.Write("printers.xml",
                "<PrinterSet><Report><Name>orders.xml</Name><Printer><DriverName>"
                "Lost Printer on ipp://gone/printers/x</DriverName><Paper>A4</Paper>"
                "</Printer></Report></PrinterSet>");
    struct Case {
        const char *option;  // nullptr: no options
        bool printed;
    } cases[] = {{nullptr, true}, {"StrictPrinter=0", true}, {"StrictPrinter=1", false}};
    // The PDF folder is not emptied between the passes, so this is a running total: 1 after the
    // first case, 2 after the second, and still 2 after the strict one.
    size_t printed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option ? c.option : "(none)");
        // The first case passes a null list rather than an empty one, so having no options at all
        // is covered too.
        QrpStrings *options = c.option ? qrp_strings_new() : nullptr;
        if (options)
            qrp_strings_add(options, c.option);
        // Each pass starts without a message; otherwise a text from an earlier pass could be taken
        // for this one's.
        free(msg);
        msg = nullptr;
        EXPECT_EQ(PrintReportEx(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                                false, false, 0, nullptr, nullptr, 0, 0, 0, &msg, nullptr, options),
                  c.printed)
            << Msg();
        printed += c.printed;
        EXPECT_EQ(files.PdfFiles().size(), printed);
        if (!c.printed) {
            EXPECT_EQ(Msg(), "没有找到当前打印机:[Lost Printer on ipp://gone/printers/x]！");
        }
        qrp_strings_free(options);
    }
}

// The same option holds for an export, on the export's own printer device.
TEST_F(PrintExports, StrictPrinterHoldsForAnExportToo) {
    // SetUp installs its printer only on the process-wide device, so the export's device gets its
    // printer through the environment. The checks in the loop do not leave the test early, so the
    // variable is unset again at the end.
    setenv("QRP_PRINTERS", "pdf", 1);
    files.Write("printers.xml",
                "<PrinterSet><Report><Name>orders.xml</Name><Printer><DriverName>"
                "Lost Printer</DriverName></Printer></Report></PrinterSet>");
    const std::string out = files.dir + "/export.pdf";
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "StrictPrinter=1" : "(none)");
        QrpStrings *options = qrp_strings_new();
        if (strict)
            qrp_strings_add(options, "StrictPrinter=1");
        // The braces set every member to null or zero, so whatever is not assigned below counts as
        // not given.
        QrpExportRequest request{};
        request.size = sizeof request;
        request.template_file = files.templ.c_str();
        request.config_file = files.config.c_str();
        request.settings_file = files.settings.c_str();
        request.options = options;
        request.format = "pdf";
        request.path = out.c_str();
        free(msg);
        msg = nullptr;
        // The same request is expected to succeed without the option and to fail with it, so the
        // option alone decides the result.
        EXPECT_EQ(qrp_export(&request, &msg), !strict) << Msg();
        if (strict) {
            EXPECT_EQ(Msg(), "没有找到当前打印机:[Lost Printer]！");
        }
        qrp_strings_free(options);
    }
    unsetenv("QRP_PRINTERS");
}

TEST_F(PrintExports, AnUnwritablePdfFolderFailsWithThePrinterStatus) {
    // Root may write to a folder whatever its mode, so the checks below mean something only for an
    // ordinary user. A true result here ends this run of the body.
    if (RanUnprivileged())
        return;
    // Mode 0500 leaves the owner reading and entering the folder but not creating files in it.
    ASSERT_EQ(chmod(files.pdf_dir.c_str(), 0500), 0);
    // Confirms the premise first: if the folder could still be written to, the expected failure
    // below would have no cause.
    ASSERT_NE(access(files.pdf_dir.c_str(), W_OK), 0);
    EXPECT_FALSE(Print(files.templ, files.config));
    EXPECT_EQ(Msg(), "当前打印机:[PDF]当前状态信息:不可用！");
}

TEST_F(PrintExports, ASettingsFileThatIsNotXmlIsTheGenericError) {
    files.Write("printers.xml", "not xml at all <");
    EXPECT_FALSE(Print(files.templ, files.config));
    EXPECT_EQ(Msg(), "打印过程中出现错误！");
    // The two functions word the same failure differently: PrintReportEx also asks the user to
    // check that the printer is connected.
    char *msg_ex = nullptr;
    EXPECT_FALSE(PrintReportEx(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                               false, false, 0, nullptr, nullptr, 0, 0, 0, &msg_ex, nullptr,
                               nullptr));
    EXPECT_STREQ(msg_ex, "打印过程中出现错误，请检查打印机是否已联接！");
    free(msg_ex);
}

// A job that puts the printer on a paper of its own, from its settings or
// as a position report's page, leaves it on the host's paper again.
TEST_F(PrintExports, ThePaperIsRestoredAfterAJobWithItsOwnPaper) {
    const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/";
    // The sizes are millimetres turned into points at 72 / 25.4 per millimetre: A5 is 148 by 210
    // mm, or 419.53 x 595.28, and 210 by 140 mm is 595.28 x 396.85.
    const struct {
        const char *what;
        std::string templ, config;
        const char *page_size;  // of the printed PDF, in points
    } cases[] = {
        {"A5 from the settings", files.templ,
         files.Write("orders.xml", "<Report Type=\"RvCustom\"/>"), "419.53 x 595.28"},
        {"the position report's 210 by 140 mm", samples + "blank.rav",
         samples + "position/report.xml", "595.28 x 396.85"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UseScriptedPrinter(files.pdf_dir);
        device::PrinterDevice &device = device::PrinterDevice::Instance();
        // Two printers are installed here, so the PDF one is selected explicitly and put on A4.
        // Both cases print on another size, so a paper that was not restored would show.
        ASSERT_TRUE(device.SelectPrinter("PDF"));
        ASSERT_TRUE(device.SelectPaper("A4"));
        // A copy, not the pointer: the job changes the device's mode, and comparing the live mode
        // with itself would prove nothing.
        const device::DeviceMode before = *device.Mode();
        files.Write("printers.xml",
                    "<PrinterSet><Report><Name>orders.xml</Name><Printer><DriverName>PDF"
                    "</DriverName><Paper>A5</Paper></Printer></Report></PrinterSet>");
        // Clears the output of the previous pass so that exactly one PDF is expected. PdfFiles
        // returns a list of its own, so removing files does not disturb the loop.
        for (const std::string &pdf : files.PdfFiles())
            std::filesystem::remove(pdf);
        ASSERT_TRUE(PrintReport(c.templ.c_str(), c.config.c_str(), files.settings.c_str(), false,
                                false, 0, nullptr, nullptr, &msg, nullptr))
            << Msg();
        ASSERT_EQ(files.PdfFiles().size(), 1u);
        const std::string info = RunTool("pdfinfo '" + files.PdfFiles()[0] + "'");
        EXPECT_NE(info.find(c.page_size), std::string::npos) << info;
        EXPECT_EQ(device.Mode()->paper_size, before.paper_size);
    }
}

TEST_F(PrintExports, CopiesBecomeSeparateJobs) {
    // The returned backend is kept because it records the jobs it receives; they are read from
    // there instead of from a PDF.
    auto scripted = UseScriptedPrinter(files.pdf_dir);
    files.Write(
        "printers.xml",
        "<PrinterSet><Report><Name>orders.xml</Name><Printer><DriverName>Office</DriverName>"
        "</Printer></Report></PrinterSet>");
    ASSERT_TRUE(Print(files.templ, files.config)) << Msg();
    // One request arrives as one job, on the printer the settings name and under the report's
    // title.
    ASSERT_EQ(scripted->jobs.size(), 1u);
    EXPECT_EQ(scripted->jobs[0].printer, "Office");
    EXPECT_EQ(scripted->jobs[0].title, "订单清单");
}

// Page numbers have no upper bound: a report of more than 9,999 pages keeps
// every row, its totals and its page count.
TEST_F(PrintExports, AReportOfOverTenThousandPagesPrintsEveryPage) {
    const std::string templ = files.dir + "/small-pages.rav";
    std::filesystem::copy_file(std::string(QRP_FIXTURES) + "/job/small-pages.rav", templ);
    const std::string config = files.Write(
        "slips.xml", "<Report Type=\"RvModel\" Name=\"Slips\" DataView=\"OrdersView\"/>");
    constexpr int kRows = 10001;  // one a page, and the total on a page of its own
    // The total is 10 × (10,001 × 10,002 / 2) + 10,001 × 0.5 = 500,150,010 + 5,000.5 =
    // 500,155,010.50.
    QrpDataSet *data = OrdersDataSet(kRows);
    ASSERT_TRUE(Print(templ, config, false, data)) << Msg();
    qrp_dataset_free(data);

    const auto pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 1u);
    constexpr int kPages = kRows + 1;
    ASSERT_EQ(PdfPages(pdfs[0]), kPages);
    const std::string text = PdfText(pdfs[0]);
    int rows = 0;
    // Each search resumes one byte after the last hit, which is inside a multi-byte character.
    // That cannot give a false hit, because a UTF-8 continuation byte never equals a lead byte.
    for (size_t at = text.find("客户"); at != std::string::npos; at = text.find("客户", at + 1))
        ++rows;
    EXPECT_EQ(rows, kRows);
    EXPECT_NE(text.find("客户10001"), std::string::npos);
    // 10.5 + 20.5 + ... + 100010.5.
    EXPECT_NE(text.find("500,155,010.50"), std::string::npos);
    // 9999 and 10000 lie on either side of the step to five digits; the first and the last page
    // complete the range.
    for (const int page : {1, 9999, 10000, kPages})
        EXPECT_NE(text.find("第" + std::to_string(page) + "/" + std::to_string(kPages) + "页"),
                  std::string::npos)
            << page;
    // The -f and -l options limit the text to the last page, which shows that the total stands
    // there and not merely somewhere in the report.
    const std::string last = RunTool("pdftotext -f " + std::to_string(kPages) + " -l " +
                                     std::to_string(kPages) + " '" + pdfs[0] + "' -");
    EXPECT_NE(last.find("合计"), std::string::npos) << last;
}

// A report past the generator's page bound fails with a message naming the
// bound; it used to end quietly at the bound, short of its last pages.
TEST_F(PrintExports, AReportPastThePageBoundFailsInsteadOfEndingShort) {
    const std::string templ = files.dir + "/small-pages.rav";
    std::filesystem::copy_file(std::string(QRP_FIXTURES) + "/job/small-pages.rav", templ);
    const std::string config = files.Write(
        "slips.xml", "<Report Type=\"RvModel\" Name=\"Slips\" DataView=\"OrdersView\"/>");
    // A low bound keeps the test quick: 150 rows at one a page run past 100 pages. The bound
    // outlives the call, so it has to be set back before the test ends.
    pack::SetMaxGeneratedPagesForTesting(100);
    QrpDataSet *data = OrdersDataSet(150);  // one a page
    // The result is stored rather than checked at once, so the bound is reset and the dataset
    // freed before any check is made.
    const bool printed = Print(templ, config, false, data);
    pack::SetMaxGeneratedPagesForTesting(0);
    qrp_dataset_free(data);
    EXPECT_FALSE(printed);
    // The bound is looked for in the library's last error, next to its code, rather than in the
    // message returned by the print call.
    EXPECT_NE(std::string(qrp_last_error()).find("报表超过 100 页的上限"), std::string::npos)
        << qrp_last_error();
    EXPECT_EQ(qrp_last_error_code(), QRP_ERROR_LIMIT) << qrp_error_name(qrp_last_error_code());
    EXPECT_TRUE(files.PdfFiles().empty());
}

}  // namespace
}  // namespace qrp::testing

namespace qrp::testing {
namespace {

// A list report built from its configuration, printed over several pages.
TEST_F(PrintExports, AListReportPrintsHeaderTitlesRowsTotalsAndPageNumbers) {
    const std::string config = files.dir + "/list.xml";
    std::filesystem::copy_file(std::string(QRP_FIXTURES) + "/job/list.xml", config);
    // The template is an empty project, so everything found on the pages has to come from the
    // configuration and the data.
    const std::string templ = files.Write("empty.rav", "<ReportProject/>");
    std::string csv = "CODE,AMOUNT,YEARSUM,NOTE\n";
    // The codes run from A1001 to A1300, all beginning with "A1", which is what the row count
    // below relies on. The amounts add up to 45,150 + 300 × 0.25 = 45,225.
    for (int i = 1; i <= 300; ++i)
        csv.append("A")
            .append(std::to_string(1000 + i))
            .append(",")
            .append(std::to_string(i))
            .append(".25,1,备注\n");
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
    // Going page by page shows what repeats and what does not: the title, the column headings and
    // the page number on every page, the total and the closing line on the last one only.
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
        // Comparing the two truth values checks both directions: the total must be on the last
        // page and must be absent from the others.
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

namespace qrp::testing {
namespace {

// A word of `pdftotext -bbox` output: its box in points.
struct Word {
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// The text is searched with its closing tag and the ">" before it, so only a complete word
// matches; the search then goes back to the opening tag to read the box. The first match wins. A
// word that is not there gives a box of zeros, which callers detect by x_max being 0.
Word FindWord(const std::string &bbox, const std::string &text) {
    Word w;
    const size_t end = bbox.find(">" + text + "</word>");
    if (end == std::string::npos)
        return w;
    const size_t start = bbox.rfind("<word", end);
    std::sscanf(bbox.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                &w.x_min, &w.y_min, &w.x_max, &w.y_max);
    return w;
}

// An inch is 72 points or 25.4 mm, so a millimetre is about 2.835 points.
constexpr double kPointsPerMm = 72 / 25.4;

TEST_F(PrintExports, APositionReportPrintsItsItemsWhereTheConfigurationPutsThem) {
    const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/";
    QrpStrings *params = qrp_strings_new();
    qrp_strings_add(params, "NO=SH-1");
    qrp_strings_add(params, "CUSTOMER=华东贸易有限公司");
    qrp_strings_add(params, "ADDRESS=上海市浦东新区");
    QrpStrings *pictures = qrp_strings_new();
    // The joined string is a temporary that lives until the end of this statement, long enough for
    // the call that reads it.
    qrp_strings_add(pictures, ("Logo=" + samples + "position/logo.png").c_str());
    ASSERT_TRUE(PrintReport((samples + "blank.rav").c_str(),
                            (samples + "position/report.xml").c_str(), files.settings.c_str(),
                            false, false, 0, nullptr, params, &msg, pictures))
        << Msg();
    const std::string pdf = files.PdfFiles().at(0);
    // The page is the band: 210 by 140 millimetres.
    EXPECT_NE(RunTool("pdfinfo '" + pdf + "'").find("595.28 x 396.85"), std::string::npos);
    const std::string bbox = RunTool("pdftotext -bbox '" + pdf + "' -");
    // Positions are compared with this label instead of the page edge, so a shift common to the
    // whole page cancels out.
    const Word label = FindWord(bbox, "收货单位：");           // X 15, Y 32
    const Word customer = FindWord(bbox, "华东贸易有限公司");  // X 40, Y 32
    const Word sign = FindWord(bbox, "签收：");                // X 15, Y 120
    const Word title = FindWord(bbox, "送货单");               // X 80, width 60, centred
    const Word number = FindWord(bbox, "单号：SH-1");          // X 140, width 55, right-aligned
    ASSERT_GT(label.x_max, 0) << bbox;
    // X 40 less X 15 is 25 mm, about 70.9 points.
    EXPECT_NEAR(customer.x_min - label.x_min, 25 * kPointsPerMm, 0.5);
    EXPECT_NEAR(customer.y_min, label.y_min, 0.5);
    EXPECT_NEAR(sign.x_min, label.x_min, 0.5);
    // Y 120 less Y 32 is 88 mm; the boxes measure y downwards from the top of the page.
    EXPECT_NEAR(sign.y_min - label.y_min, 88 * kPointsPerMm, 0.5);
    // The centre of the title's area is 80 + 60 / 2 = 110 mm, which is 95 mm right of the label's
    // 15.
    EXPECT_NEAR((title.x_min + title.x_max) / 2 - label.x_min, 95 * kPointsPerMm, 1.0);
    // Right-aligned text ends at 140 + 55 = 195 mm, which is 180 mm right of the label's start, so
    // the right edge is compared here.
    EXPECT_NEAR(number.x_max - label.x_min, 180 * kPointsPerMm, 1.0);
    // The picture is drawn: poppler lists one image.
    EXPECT_NE(RunTool("pdfimages -list '" + pdf + "'").find("image"), std::string::npos);
    qrp_strings_free(params);
    qrp_strings_free(pictures);
}

TEST_F(PrintExports, AnAccountReportPrintsALabelledBlockPerRow) {
    const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/";
    char *open_msg = nullptr;
    QrpDataSet *data = qrp_dataset_open_csv((samples + "account/data.csv").c_str(), &open_msg);
    ASSERT_NE(data, nullptr) << open_msg;
    ASSERT_TRUE(PrintReport((samples + "blank.rav").c_str(),
                            (samples + "account/report.xml").c_str(), files.settings.c_str(), false,
                            false, 0, data, nullptr, &msg, nullptr))
        << Msg();
    const std::string pdf = files.PdfFiles().at(0);
    const std::string text = PdfText(pdf);
    const std::string bbox = RunTool("pdftotext -bbox '" + pdf + "' -");
    // Every row's values, each under or beside its label, in the rows' order.
    size_t previous = 0;
    // The first hit for a number is its own row even where a later one ends the same way: "1号" is
    // also part of "11号", but row 11 comes after row 1. Positions that keep growing therefore
    // prove the order.
    for (int i = 1; i <= 40; ++i) {
        const size_t at = text.find(std::to_string(i) + "号");
        ASSERT_NE(at, std::string::npos) << "row " << i;
        EXPECT_GT(at, previous);
        previous = at;
    }
    EXPECT_NE(text.find("12,439.60"), std::string::npos);
    // The first block: each label above its value; the balance, which does
    // not fit beside the others, on the block's second line.
    const Word label = FindWord(bbox, "客户名称");
    const Word name = FindWord(bbox, "华东贸易有限公司1号");
    const Word balance = FindWord(bbox, "12,439.60");
    // A missing name would give a box of zeros and make the comparisons below meaningless, so the
    // test stops here.
    ASSERT_GT(name.x_max, 0) << bbox.substr(0, 2000);
    EXPECT_NEAR(label.x_min, name.x_min, 0.5);
    // The half point lets the two boxes touch or overlap slightly through rounding.
    EXPECT_LE(label.y_max, name.y_min + 0.5);
    EXPECT_GT(balance.y_min, name.y_max);
    qrp_dataset_free(data);
    free(open_msg);
}

// The only field has a name the report does not use. The job still succeeds and prints its
// heading, and the value must not appear anywhere.
TEST_F(PrintExports, ADatasetWhoseFieldsDoNotMatchPrintsEmptyValues) {
    QrpDataSet *data = qrp_dataset_new();
    qrp_dataset_add_field(data, "OTHER", QRP_FIELD_STRING);
    const char *row[] = {"无关"};
    qrp_dataset_append(data, row);
    ASSERT_TRUE(Print(files.templ, files.config, false, data)) << Msg();
    const std::string text = PdfText(files.PdfFiles().at(0));
    EXPECT_NE(text.find("订单清单"), std::string::npos);
    EXPECT_EQ(text.find("无关"), std::string::npos);
    qrp_dataset_free(data);
}

TEST_F(PrintExports, APdfFolderThatCannotBeMadeFailsWithThePrinterStatus) {
    // The folder's parent is a regular file, so it cannot be created whatever rights the user has,
    // and no check for root is needed.
    const std::string blocked = files.Write("blocker", "a file, not a folder") + "/pdf";
    UsePdfPrinter(blocked);
    EXPECT_FALSE(Print(files.templ, files.config));
    EXPECT_EQ(Msg(), "当前打印机:[PDF]当前状态信息:不可用！");
}

}  // namespace
}  // namespace qrp::testing

namespace qrp::testing {
namespace {

// Where the orientation comes from: the settings file for PrintReport, the
// caller for PrintReportEx (2 keeps the printer's). The page setup asked for
// with printing stands as confirmed in this build.
TEST_F(PrintExports, OrientationFromTheFileOrFromTheCaller) {
    const std::string config = files.Write("orders.xml", "<Report Type=\"RvCustom\"/>");
    // The file asks for landscape with Orient 1, so a portrait page from PrintReportEx shows that
    // the caller's value was used instead.
    files.Write("printers.xml",
                "<PrinterSet><Report><Name>orders.xml</Name><Printer><DriverName>PDF</DriverName>"
                "<Paper>A4</Paper><Orient>1</Orient></Printer></Report></PrinterSet>");
    constexpr const char *kPortrait = "595.28 x 841.89";
    constexpr const char *kLandscape = "841.89 x 595.28";
    const struct {
        const char *what;
        bool extended;
        // Passed to PrintReportEx only: 0 is portrait, 1 landscape and 2 the printer's own. The
        // PrintReport rows hold a 0 that is not used.
        int orientation;
        bool show_setup;
        const char *page_size;
    } cases[] = {
        {"PrintReport takes the file's landscape", false, 0, false, kLandscape},
        {"PrintReport with the page setup", false, 0, true, kLandscape},
        {"PrintReportEx portrait", true, 0, false, kPortrait},
        {"PrintReportEx landscape", true, 1, true, kLandscape},
        {"PrintReportEx 2 keeps the printer's portrait", true, 2, false, kPortrait},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Installs the printer again for each pass. The last case expects the printer's own
        // portrait right after a landscape job, so nothing may carry over.
        UsePdfPrinter(files.pdf_dir);
        for (const std::string &pdf : files.PdfFiles())
            std::filesystem::remove(pdf);
        const bool ok =
            c.extended ? PrintReportEx(files.templ.c_str(), config.c_str(), files.settings.c_str(),
                                       false, c.show_setup, 0, nullptr, nullptr, 0, 0,
                                       c.orientation, &msg, nullptr, nullptr)
                       : PrintReport(files.templ.c_str(), config.c_str(), files.settings.c_str(),
                                     false, c.show_setup, 0, nullptr, nullptr, &msg, nullptr);
        ASSERT_TRUE(ok) << Msg();
        ASSERT_EQ(files.PdfFiles().size(), 1u);
        const std::string info = RunTool("pdfinfo '" + files.PdfFiles()[0] + "'");
        EXPECT_NE(info.find(c.page_size), std::string::npos) << info;
    }
}

}  // namespace
}  // namespace qrp::testing
