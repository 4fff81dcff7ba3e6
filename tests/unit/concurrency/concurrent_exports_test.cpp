// qrp_export from several host threads at once, through the shared library
// as a host links it: every export succeeds and every file holds exactly
// the rows of its own request, also while print exports run beside them;
// and the export answers, warns and fails as the print exports do.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process_scratch.h"
#include "quorreportprint.h"

namespace {

namespace fs = std::filesystem;

// Exports many small reports at once and checks that no row is lost, doubled or mixed into another
// file. Each thread t and export r determine the report's shape, its rows, its format and its
// path, so the expected content can be worked out again after the threads have ended. Every row
// carries a code naming its thread, export and line, and the checks pull these codes back out of
// the PDFs and workbooks with outside tools. Two further tests run on a single thread and compare
// the export's warnings, messages and refusals with those of the print call or with fixed texts.
constexpr int kThreads = 8;
constexpr int kExports = 10;

std::string Scratch() {
    return qrp::testing::ProcessScratch("concurrent-exports");
}

void Write(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Report t: a title of its own and one of two shapes.
std::string ConfigFor(int t) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Title=\"导出" +
                      std::to_string(t) + "\" Type=\"RvCustom\">\n  <Band Type=\"DataView\">\n";
    xml +=
        "    <DataField Field=\"CODE\" Title=\"编号\" Visible=\"1\" Length=\"50\" "
        "Type=\"RvString\"/>\n"
        "    <DataField Field=\"AMOUNT\" Title=\"金额\" Visible=\"1\" Length=\"30\" "
        "Type=\"RvCurrency\" Format=\"#,##0.00\" Align=\"Right\"/>\n";
    // Odd reports get a third column and a total band, even ones have two columns and no total, so
    // neighbouring threads work on different layouts.
    if (t % 2)
        xml +=
            "    <DataField Field=\"NOTE\" Title=\"备注\" Visible=\"1\" Length=\"40\" "
            "Type=\"RvString\"/>\n";
    xml += "  </Band>\n";
    if (t % 2)
        xml +=
            "  <Band Type=\"Total\">\n    <Item BeginIndex=\"1\" Count=\"1\" "
            "Type=\"RvText\">合计</Item>\n    <Item BeginIndex=\"2\" Count=\"1\" "
            "Type=\"RvTotal\"/>\n  </Band>\n";
    xml += "</Report>\n";
    return xml;
}

// The letters keep the numbers apart: thread 1, export 12 gives T1R12 and thread 11, export 2
// gives T11R2, which plain digits would confuse.
std::string Code(int t, int r, int line) {
    return "T" + std::to_string(t) + "R" + std::to_string(r) + "L" + std::to_string(line);
}

// Enough rows for a few pages now and then, few enough for ThreadSanitizer.
int LinesOf(int t, int r) {
    // Between 3 and 72 rows. Thread 1, export 2 gives 3 + (7 + 26) % 70 = 36.
    return 3 + (t * 7 + r * 13) % 70;
}

// Builds the dataset for one export; the caller frees it. NOTE is filled for even threads too,
// whose configuration does not list it.
QrpDataSet *RowsOf(int t, int r) {
    QrpDataSet *data = qrp_dataset_new();
    qrp_dataset_add_field(data, "CODE", QRP_FIELD_STRING);
    qrp_dataset_add_field(data, "AMOUNT", QRP_FIELD_CURRENCY);
    qrp_dataset_add_field(data, "NOTE", QRP_FIELD_STRING);
    for (int i = 0; i < LinesOf(t, r); ++i) {
        const std::string code = Code(t, r, i);
        const std::string amount = std::to_string(i) + ".25";
        // The values stand in the order in which the fields were added above. The pointers lead
        // into the two strings of this pass, which live until the append has returned.
        const char *row[] = {code.c_str(), amount.c_str(), "备注"};
        qrp_dataset_append(data, row);
    }
    return data;
}

// Returns what the command printed, or an empty string when it cannot be started. The exit status
// is not passed on, so a tool that fails shows up as missing codes in the caller's comparison.
std::string Output(const std::string &command) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string out;
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// A multiset keeps repeats, so a row written twice differs from a row written once; a plain set
// would hide that. The digits match greedily, so L12 is not taken for L1.
std::multiset<std::string> CodesIn(const std::string &text) {
    static const std::regex code("T[0-9]+R[0-9]+L[0-9]+");
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), code);
         it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

std::multiset<std::string> ExpectedCodes(int t, int r) {
    std::multiset<std::string> expected;
    for (int i = 0; i < LinesOf(t, r); ++i)
        expected.insert(Code(t, r, i));
    return expected;
}

// The input files the exports share: one template, one empty printer settings file and one
// configuration per thread. The members are initialised in order of declaration, so dir must stay
// ahead of settings, which is built from it.
struct Files {
    std::string dir = Scratch();
    std::string templ = std::string(QRP_SOURCE_DIR) + "/samples/blank.rav";
    std::string settings = dir + "/settings.xml";
    Files() {
        Write(settings, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrinterSet/>\n");
        for (int t = 0; t < kThreads; ++t)
            Write(Config(t), ConfigFor(t));
    }
    std::string Config(int t) const { return dir + "/report" + std::to_string(t) + ".xml"; }
};

const char *FormatOf(int r) {
    // The format goes round with the export number: of ten exports, 0, 3, 6 and 9 are PDFs, 1, 4
    // and 7 images, and 2, 5 and 8 workbooks.
    static const char *const formats[] = {"pdf", "png", "xlsx"};
    return formats[r % 3];
}

// Images get a page number placeholder, as one export writes several files: thread 3, export 4
// gives out-3-4-%d.png, while export 5 gives out-3-5.xlsx.
std::string PathOf(const std::string &dir, int t, int r) {
    const std::string base = dir + "/out-" + std::to_string(t) + "-" + std::to_string(r);
    return std::string(FormatOf(r)) == "png" ? base + "-%d.png" : base + "." + FormatOf(r);
}

// ok starts as false, so a slot that no export filled counts as a failure.
struct Outcome {
    bool ok = false;
    std::string message;
    std::string error;  // qrp_last_error on the exporting thread
};

// Makes one export from start to end on the calling thread. The dataset, strings and request
// belong to this call alone; threads share only the input files named in f.
Outcome Export(const Files &f, int t, int r, const std::string &path) {
    QrpDataSet *data = RowsOf(t, r);
    const std::string config = f.Config(t);
    // Zeroed first, so that every member not set here is null or zero. The size must then be
    // filled in, because a request with a wrong size is refused.
    QrpExportRequest request{};
    request.size = sizeof request;
    request.template_file = f.templ.c_str();
    request.config_file = config.c_str();
    request.settings_file = f.settings.c_str();
    request.dataset = data;
    request.format = FormatOf(r);
    request.path = path.c_str();
    char *msg = nullptr;
    Outcome o;
    o.ok = qrp_export(&request, &msg);
    o.message = msg ? msg : "";
    // Fetched on the same thread and straight after the export, before another library call is
    // made.
    o.error = qrp_last_error();
    free(msg);
    qrp_dataset_free(data);
    return o;
}

// Lists the page files from page 1 up to the first number that does not exist. The pattern must
// contain %d: without it, replace would throw.
std::vector<std::string> PngPages(const std::string &pattern) {
    std::vector<std::string> pages;
    for (int page = 1;; ++page) {
        std::string file = pattern;
        file.replace(file.find("%d"), 2, std::to_string(page));
        if (!fs::exists(file))
            return pages;
        pages.push_back(file);
    }
}

// The texts of a workbook's cells, one a line (openpyxl reads it).
std::string WorkbookText(const std::string &path) {
    // Standard error is joined to the output, so that when Python or openpyxl fails, its traceback
    // appears in the message of the failed comparison.
    return Output(
        "/usr/bin/python3 -c 'import sys, openpyxl\n"
        "for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):\n"
        "    print(*row)' '" +
        path + "' 2>&1");
}

// What export r of thread t must hold: a PDF or a workbook its rows exactly
// once each; PNG images the very pixels of the same export made alone.
void CheckOutput(const Files &f, int t, int r, const std::string &path) {
    SCOPED_TRACE("thread " + std::to_string(t) + ", export " + std::to_string(r) + ", " +
                 FormatOf(r));
    const std::string format = FormatOf(r);
    if (format == "pdf") {
        const std::string text = Output("pdftotext -q '" + path + "' -");
        EXPECT_EQ(CodesIn(text), ExpectedCodes(t, r)) << text;
    } else if (format == "xlsx") {
        const std::string text = WorkbookText(path);
        EXPECT_EQ(CodesIn(text), ExpectedCodes(t, r)) << text;
    } else {
        // The reference goes to a name of its own, so it does not overwrite the files under test.
        // It is made here, after the caller has joined its threads, so no other export of this
        // test runs beside it.
        const std::string alone =
            f.dir + "/alone-" + std::to_string(t) + "-" + std::to_string(r) + "-%d.png";
        const Outcome o = Export(f, t, r, alone);
        ASSERT_TRUE(o.ok) << o.message;
        const std::vector<std::string> pages = PngPages(path), reference = PngPages(alone);
        ASSERT_FALSE(reference.empty());
        // The page counts must agree before the loop uses one index for both lists; an extra or
        // missing page is a failure in itself.
        ASSERT_EQ(pages.size(), reference.size());
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_TRUE(Read(pages[i]) == Read(reference[i])) << pages[i];
    }
}

TEST(ConcurrentExports, EveryFileHoldsExactlyItsOwnRows) {
    const Files f;
    // One slot per export, all allocated before the threads start. Thread 2, export 3 writes slot
    // 2 * 10 + 3 = 23 and nobody else does, so no lock is needed.
    std::vector<Outcome> outcomes(kThreads * kExports);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            for (int r = 0; r < kExports; ++r)
                outcomes[t * kExports + r] = Export(f, t, r, PathOf(f.dir, t, r));
        });
    }
    // The outcomes and files are read only after this join, which is also what makes the unlocked
    // slots visible here.
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int r = 0; r < kExports; ++r) {
            const Outcome &o = outcomes[t * kExports + r];
            ASSERT_TRUE(o.ok) << t << "/" << r << ": " << o.message;
            CheckOutput(f, t, r, PathOf(f.dir, t, r));
        }
    }
}

// Print exports on half the threads (they take turns at the printer device),
// qrp_export on the others: every PDF printed and every file exported holds
// its own rows.
TEST(ConcurrentExports, PrintExportsAndExportsSideBySide) {
    const Files f;
    const std::string pdf_dir = f.dir + "/pdf-mixed", out_dir = f.dir + "/mixed";
    // The folders and the environment variable are set up before any thread starts: changing the
    // environment while other threads may read it is a data race.
    fs::create_directories(pdf_dir);
    fs::create_directories(out_dir);
    ::setenv("QRP_PDF_DIR", pdf_dir.c_str(), 1);
    constexpr int kRounds = 4;
    std::vector<Outcome> outcomes(kThreads * kRounds);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                Outcome &o = outcomes[t * kRounds + r];
                // Odd threads export to a path of their own choosing; even threads print, and the
                // name of the resulting PDF is not known here.
                if (t % 2) {
                    o = Export(f, t, r, PathOf(out_dir, t, r));
                    continue;
                }
                QrpDataSet *data = RowsOf(t, r);
                char *msg = nullptr;
                o.ok = PrintReport(f.templ.c_str(), f.Config(t).c_str(), f.settings.c_str(), false,
                                   false, 0, data, nullptr, &msg, nullptr);
                o.message = msg ? msg : "";
                free(msg);
                qrp_dataset_free(data);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    // Since a printed file cannot be matched to its job by name, the codes of all printed PDFs are
    // pooled and compared with the pooled rows of the even threads. A lost or doubled row still
    // shows, because the codes are unique across jobs.
    std::multiset<std::string> printed;
    for (const auto &e : fs::directory_iterator(pdf_dir))
        printed.merge(CodesIn(Output("pdftotext -q '" + e.path().string() + "' -")));
    std::multiset<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int r = 0; r < kRounds; ++r) {
            const Outcome &o = outcomes[t * kRounds + r];
            ASSERT_TRUE(o.ok) << t << "/" << r << ": " << o.message;
            // Exported files are checked one by one, and their rows stay out of the pool, which is
            // for the print jobs.
            if (t % 2)
                CheckOutput(f, t, r, PathOf(out_dir, t, r));
            else
                expected.merge(ExpectedCodes(t, r));
        }
    }
    EXPECT_EQ(printed, expected);
}

// Collects log lines through a C callback: the static Take receives the object back as self. The
// lock lets lines arrive from more than one thread, and the level is put in front of the text so
// that comparing lines compares levels too.
struct LogLines {
    std::mutex lock;
    std::vector<std::string> lines;
    static void Take(void *self, int level, const char *text) {
        auto *log = static_cast<LogLines *>(self);
        std::lock_guard hold(log->lock);
        log->lines.push_back(std::to_string(level) + " " + text);
    }
};

// The same request as PrintReportEx and as qrp_export: the same warnings
// (a sort field and a data field the dataset lacks, a settings file that
// is not there), and the same message and cause for a missing template.
TEST(ExportCall, WarnsAndFailsAsThePrintExportsDo) {
    const Files f;
    ::setenv("QRP_PDF_DIR", (f.dir + "/pdf").c_str(), 1);
    const std::string config = f.dir + "/missing-field.xml";
    Write(config,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Title=\"字段\" Type=\"RvCustom\">\n"
          "  <Band Type=\"DataView\">\n"
          "    <DataField Field=\"CODE\" Title=\"编号\" Visible=\"1\" Length=\"50\"/>\n"
          "    <DataField Field=\"GONE\" Title=\"无\" Visible=\"1\" Length=\"50\"/>\n"
          "  </Band>\n</Report>\n");
    // Never written, so that both calls meet a settings file that does not exist.
    const std::string settings = f.dir + "/no-such-settings.xml";
    const std::string out = f.dir + "/warned.pdf";
    QrpStrings *options = qrp_strings_new();
    qrp_strings_add(options, "SortFields=0NOSUCH");

    LogLines printLog, exportLog;
    // The two lambdas take the same rows, files and options and differ only in the call, so a
    // difference in log, message or cause comes from the call itself.
    auto print = [&](const std::string &templ, std::string &msg) {
        QrpDataSet *data = RowsOf(0, 0);
        char *m = nullptr;
        const bool ok = PrintReportEx(templ.c_str(), config.c_str(), settings.c_str(), false, false,
                                      0, data, nullptr, 0, 0, -1, &m, nullptr, options);
        msg = m ? m : "";
        free(m);
        qrp_dataset_free(data);
        return ok;
    };
    auto exportIt = [&](const std::string &templ, std::string &msg) {
        QrpDataSet *data = RowsOf(0, 0);
        QrpExportRequest request{};
        request.size = sizeof request;
        request.template_file = templ.c_str();
        request.config_file = config.c_str();
        request.settings_file = settings.c_str();
        request.dataset = data;
        request.options = options;
        request.format = "pdf";
        request.path = out.c_str();
        char *m = nullptr;
        const bool ok = qrp_export(&request, &m);
        msg = m ? m : "";
        free(m);
        qrp_dataset_free(data);
        return ok;
    };
    std::string printMsg, exportMsg;
    qrp_set_log(&LogLines::Take, &printLog);
    EXPECT_TRUE(print(f.templ, printMsg)) << printMsg;
    qrp_set_log(&LogLines::Take, &exportLog);
    EXPECT_TRUE(exportIt(f.templ, exportMsg)) << exportMsg;
    // Unhooked before the failing calls below, so the two logs hold the lines of the successful
    // runs only and no pointer to these locals stays registered.
    qrp_set_log(nullptr, nullptr);
    // Without this check, two empty logs would pass as equal.
    EXPECT_FALSE(exportLog.lines.empty());
    EXPECT_EQ(exportLog.lines, printLog.lines);
    // The field the dataset lacks costs a warning but no rows: every CODE is still in the PDF.
    EXPECT_EQ(CodesIn(Output("pdftotext -q '" + out + "' -")), ExpectedCodes(0, 0));

    const std::string missing = f.dir + "/no-such.rav";
    EXPECT_FALSE(print(missing, printMsg));
    // Copied into a string, because the export that follows sets the last error anew and the
    // returned pointer need not keep the old text.
    const std::string printCause = qrp_last_error();
    EXPECT_FALSE(exportIt(missing, exportMsg));
    EXPECT_EQ(exportMsg, printMsg);
    EXPECT_EQ(exportMsg, "打印报表模板文件不存在！");
    EXPECT_EQ(std::string(qrp_last_error()), printCause);
    qrp_strings_free(options);
}

TEST(ExportCall, RefusesARequestItCannotRead) {
    const Files f;
    const std::string out = f.dir + "/refused.pdf";
    // Each case spoils one member of an otherwise usable request, so the expected message shows
    // which check refused it. The first is one byte short of the real struct size.
    const struct {
        const char *what;
        size_t size;
        const char *format;
        const char *path;
        const char *message;
    } cases[] = {
        {"a struct of an older, shorter kind", sizeof(QrpExportRequest) - 1, "pdf", out.c_str(),
         "导出请求无效：没有请求或请求的大小(size)不对！"},
        {"an unknown format", sizeof(QrpExportRequest), "docx", out.c_str(),
         "不支持的导出格式：docx（可用 pdf、png、xlsx）"},
        {"no format", sizeof(QrpExportRequest), nullptr, out.c_str(),
         "不支持的导出格式：（可用 pdf、png、xlsx）"},
        {"no file", sizeof(QrpExportRequest), "pdf", "", "没有指定导出文件！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string config = f.Config(0);
        QrpExportRequest request{};
        // Taken from the case and not from sizeof, since a wrong size is one of the things tried.
        request.size = c.size;
        request.template_file = f.templ.c_str();
        request.config_file = config.c_str();
        request.format = c.format;
        request.path = c.path;
        char *msg = nullptr;
        EXPECT_FALSE(qrp_export(&request, &msg));
        EXPECT_STREQ(msg, c.message);
        EXPECT_STREQ(qrp_last_error(), c.message);
        free(msg);
        // A refusal must come before the output is opened: not even an empty file may be left.
        EXPECT_FALSE(fs::exists(out));
    }
    char *msg = nullptr;
    // A null request gets the same message as one with a wrong size.
    EXPECT_FALSE(qrp_export(nullptr, &msg));
    EXPECT_STREQ(msg, "导出请求无效：没有请求或请求的大小(size)不对！");
    free(msg);
    EXPECT_FALSE(qrp_export(nullptr, nullptr));  // no message wanted
}

}  // namespace
