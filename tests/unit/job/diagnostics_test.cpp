// The causes behind the print exports' short messages (qrp_last_error) and
// the warnings of the log, through the C interface.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/printer_device.h"
#include "job_test_support.h"
#include "quorreportprint.h"

namespace qrp::testing {
namespace {

std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Replaces the first occurrence only. A text that is not found fails the test instead of passing
// unnoticed; otherwise a changed template would let a case run on unmodified input.
std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Collects log lines with their level. Its address is handed to qrp_set_log as the context, so it
// must outlive the prints that log into it.
struct LogLines {
    std::vector<std::pair<int, std::string>> lines;
    // Static, because the C interface takes a plain function and passes the object back through
    // ctx. The text is copied into a string, so nothing depends on how long the pointer stays
    // valid.
    static void Take(void *ctx, int level, const char *text) {
        static_cast<LogLines *>(ctx)->lines.emplace_back(level, text);
    }
    // Finds text anywhere in a line, so callers can give just the part that matters.
    bool Has(int level, const std::string &text) const {
        for (const auto &[l, t] : lines) {
            if (l == level && t.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
};

// Sends printing to a PDF folder of its own and puts the process-wide log and printer back
// afterwards, so that one test's callback or device does not reach the next.
class Diagnostics : public ::testing::Test {
  protected:
    void SetUp() override { UsePdfPrinter(files.pdf_dir); }
    void TearDown() override {
        // The context points at a local of the test body, which is gone by now, so the callback is
        // removed before the rest of the cleanup.
        qrp_set_log(nullptr, nullptr);
        free(msg);
        device::PrinterDevice::ResetForTesting({});
    }
    // Returns whether the print succeeded and leaves the short message in msg, where the
    // assertions read it.
    bool Print(const std::string &templ, const std::string &config, QrpDataSet *data = nullptr) {
        return PrintReport(templ.c_str(), config.c_str(), files.settings.c_str(), false, false, 0,
                           data, nullptr, &msg, nullptr);
    }

    ScratchFiles files;
    // Owned by the fixture and released in TearDown; free accepts the null of a test that got no
    // message.
    char *msg = nullptr;
};

TEST_F(Diagnostics, EachFailureNamesItsCause) {
    const std::string rav = ReadText(files.templ);
    const struct {
        const char *what;
        std::string templ, config;
        const char *message;
        std::string cause;  // the start of qrp_last_error
    } cases[] = {
        {"a configuration that is not well-formed", files.templ,
         files.Write("bad.xml",
                     "<?xml version=\"1.0\"?>\n<Report Type=\"RvCustom\">\n<Head>\n"
                     "</Head>\n<Band>\n<Field/>\n<Field Title=/>\n</Band>\n</Report>\n"),
         "打印过程中出现错误！", files.dir + "/bad.xml：XML 格式错误（第 7 行）"},
        {"a data text of a view that does not exist",
         files.Write("noview.rav",
                     Replaced(Replaced(rav, "Name=\"NameText\"", "Name=\"DataField4\""),
                              "DataView=\"OrdersView\" DataField=\"NAME\"",
                              "DataView=\"NoSuchView\" DataField=\"NAME\"")),
         files.config, "报表打印控件调用出错！",
         "组件 DataField4 引用的数据视图 NoSuchView 不存在"},
        {"a template that is not well-formed",
         files.Write(
             "broken.rav",
             "<ReportProject>\n  <Report Name=\"Orders\">\n  <Page></Report>\n</ReportProject>\n"),
         files.config, "打印过程中出现错误！", files.dir + "/broken.rav：XML 格式错误（第 3 行）"},
        {"a template that does not exist", files.dir + "/none.rav", files.config,
         "打印报表模板文件不存在！", files.dir + "/none.rav：打印报表模板文件不存在！"},
        {"a configuration that does not exist", files.templ, files.dir + "/none.xml",
         "打印报表配置文件不存在！", files.dir + "/none.xml：打印报表配置文件不存在！"},
        {"a data view attribute naming a band", files.templ,
         files.Write("band.xml",
                     "<Report Type=\"RvModel\" Name=\"Orders\" DataView=\"BandData\"/>"),
         "打印过程中出现错误！", "组件[BandData]不是数据视图"},
        {"a report the template does not have", files.templ,
         files.Write("missing.xml", "<Report Type=\"RvModel\" Name=\"Missing\"/>"),
         "没有找到名称为:[Missing]的报表！", "没有找到名称为:[Missing]的报表！"},
    };
    for (const auto &c : cases) {
        // A new log per case, so a line from an earlier failure cannot satisfy this one.
        LogLines log;
        qrp_set_log(LogLines::Take, &log);
        EXPECT_FALSE(Print(c.templ, c.config)) << c.what;
        EXPECT_STREQ(msg, c.message) << c.what;
        const std::string cause = qrp_last_error();
        // Compares just the start, because the text after it, such as the XML parser's own detail,
        // is not fixed here.
        EXPECT_EQ(cause.substr(0, c.cause.size()), c.cause) << c.what << ": " << cause;
        // A precise cause is logged as an error when it happens.
        if (c.cause != c.message) {
            // Applies where the cause says more than the message. For the report named Missing the
            // two are equal, so the log is not checked.
            EXPECT_TRUE(log.Has(QRP_LOG_ERROR, c.cause)) << c.what;
        }
    }
}

TEST_F(Diagnostics, TheLastErrorBelongsToTheCallingThread) {
    EXPECT_FALSE(Print(files.dir + "/none.rav", files.config));
    // Copied into a string, so that it can be compared after later calls.
    const std::string mine = qrp_last_error();
    ASSERT_NE(mine, "");
    // The start value differs from the empty string expected below, so a thread that never stored
    // its result would be noticed.
    std::string other = "unset";
    // Joined at once, so other is written before it is read.
    std::thread([&] { other = qrp_last_error(); }).join();
    EXPECT_EQ(other, "");
    // A successful request keeps the cause of the last failed one.
    ASSERT_TRUE(Print(files.templ, files.config)) << msg;
    EXPECT_EQ(qrp_last_error(), mine);
}

// The dataset has NAME but not AMOUNT, which the template binds twice. The print must still
// succeed, with a single warning about the field.
TEST_F(Diagnostics, AFieldTheDatasetLacksIsAWarning) {
    QrpDataSet *data = qrp_dataset_new();
    ASSERT_EQ(qrp_dataset_add_field(data, "NAME", QRP_FIELD_STRING), 0);
    // One value per field, in the order in which the fields were added.
    const char *row[] = {"客户1"};
    ASSERT_EQ(qrp_dataset_append(data, row), 0);
    LogLines log;
    qrp_set_log(LogLines::Take, &log);
    ASSERT_TRUE(Print(files.templ, files.config, data)) << msg;
    // One warning for the field, though a data text and a total bind it.
    std::vector<std::string> fields;  // the stored sort by AMOUNT warns as well
    // The prefix keeps lines that begin with 字段 and so leaves out the sort warning, which begins
    // with 排序字段.
    for (const auto &[level, text] : log.lines) {
        if (text.starts_with("字段 "))
            fields.push_back(text);
    }
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0],
              "字段 AMOUNT 在数据集中不存在：绑定它的数据打印为空、合计为 0（组件 TotalAmount）");
    qrp_dataset_free(data);
}

// What would print silently wrong is a warning that says what happened.
TEST_F(Diagnostics, WhatPrintsSilentlyWrongIsAWarning) {
    const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/";
    const std::string rav = ReadText(files.templ);
    const std::string printers = ReadText(files.settings);
    const struct {
        const char *what;
        std::string templ, config, settings;
        // Null leaves the list of pictures or options empty for that case.
        const char *picture;  // a picture line, or null
        const char *options;  // for PrintReportEx, or null
        std::string warning;
    } cases[] = {
        {"a stored printer that is not installed", files.templ, files.config,
         files.Write("other.xml", Replaced(printers, "<DriverName>PDF", "<DriverName>Office 9")),
         nullptr, nullptr, "没有找到打印机设置中的打印机 Office 9，在当前打印机 PDF 上打印"},
        {"a settings file that does not exist", files.templ, files.config, files.dir + "/none.xml",
         nullptr, nullptr, "打印机设置文件不存在：" + files.dir + "/none.xml，按默认设置打印"},
        {"a picture file that does not exist", samples + "blank.rav",
         samples + "position/report.xml", samples + "position/settings.xml",
         "Logo=/nonexistent/logo.png", nullptr,
         "图片 Logo 的文件不存在：/nonexistent/logo.png，不打印这张图片"},
        {"a sort field the dataset lacks", files.templ, files.config, files.settings, nullptr,
         "SortFields=0PRICE", "排序字段 PRICE 在数据集中不存在，报表按数据集原来的顺序打印"},
        {"a font that is not installed",
         files.Write("font.rav",
                     Replaced(rav, "FontName=\"宋体\"", "FontName=\"Qrp Nosuch Face\"")),
         files.config, files.settings, nullptr, nullptr, "字体 Qrp Nosuch Face 没有安装，使用 "},
    };
    // Dataset, lists and log are made anew for each case, so the sort option or picture of one
    // does not carry over.
    for (const auto &c : cases) {
        QrpDataSet *data = OrdersDataSet(3);
        QrpStrings *pictures = qrp_strings_new();
        if (c.picture)
            qrp_strings_add(pictures, c.picture);
        QrpStrings *options = qrp_strings_new();
        if (c.options)
            qrp_strings_add(options, c.options);
        LogLines log;
        qrp_set_log(LogLines::Take, &log);
        // Only PrintReportEx takes the options list, so the sort case goes through it. In that
        // case the warning names PRICE without the 0 that precedes it in SortFields.
        const bool ok =
            c.options ? PrintReportEx(c.templ.c_str(), c.config.c_str(), c.settings.c_str(), false,
                                      false, 0, data, nullptr, 0, 0, 0, &msg, pictures, options)
                      : PrintReport(c.templ.c_str(), c.config.c_str(), c.settings.c_str(), false,
                                    false, 0, data, nullptr, &msg, pictures);
        EXPECT_TRUE(ok) << c.what << ": " << (msg ? msg : "");
        EXPECT_TRUE(log.Has(QRP_LOG_WARNING, c.warning)) << c.what;
        // No line may be an error, since the print succeeded; further warnings are allowed.
        for (const auto &[level, text] : log.lines)
            EXPECT_EQ(level, QRP_LOG_WARNING) << c.what << ": " << text;
        // Detached before log goes out of scope at the end of the pass.
        qrp_set_log(nullptr, nullptr);
        qrp_strings_free(options);
        qrp_strings_free(pictures);
        qrp_dataset_free(data);
    }
}

// Without a log of its own a host sees the warnings and errors on stderr
// when QRP_LOG=stderr: the test runs itself again with it set.
TEST_F(Diagnostics, QrpLogStderrPrintsWarningsWithoutCode) {
    // The child's half: one print that warns and one that fails, with no callback set, so the
    // lines can only come out on stderr. It returns before the part that starts a child, otherwise
    // the test would keep starting itself.
    if (std::getenv("QRP_LOG_TEST_CHILD")) {
        QrpDataSet *data = qrp_dataset_new();
        qrp_dataset_add_field(data, "NAME", QRP_FIELD_STRING);
        EXPECT_TRUE(Print(files.templ, files.config, data)) << msg;
        EXPECT_FALSE(Print(files.dir + "/none.rav", files.config));
        qrp_dataset_free(data);
        return;
    }
    // Resolved here because /proc/self/exe would name a different program when read by the process
    // that runs the command.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The quotes keep a path with blanks in one piece, and 2>&1 brings stderr into the captured
    // text.
    const std::string out = RunTool("QRP_LOG=stderr QRP_LOG_TEST_CHILD=1 '" + self +
                                    "' --gtest_filter=Diagnostics.QrpLogStderr* 2>&1");
    EXPECT_NE(out.find("quorreportprint: 警告：字段 AMOUNT 在数据集中不存在"), std::string::npos)
        << out;
    EXPECT_NE(out.find("/none.rav：打印报表模板文件不存在！"), std::string::npos) << out;
    EXPECT_NE(out.find("quorreportprint: 错误："), std::string::npos) << out;
    // Shows that the child really ran this test and passed; a filter matching nothing would report
    // 0 tests.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
}  // namespace qrp::testing
