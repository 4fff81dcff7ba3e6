// ShowPageSetup from its callers' side: the answers, what OK saves (the
// settings file, then the columns) and what Cancel, Escape and the close box
// leave alone; and printing with the page setup through PrintReport, on a
// scripted printer and on the private CUPS server. Also makes the pictures
// of both tabs for the documentation.
#include <cups/cups.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "config/column_edits.h"
#include "device/cups_backend.h"
#include "gui/setup/page_setup.h"
#include "host/strings.h"
#include "quorreportprint.h"
#include "settings/printer_settings.h"
#include "setup_support.h"

namespace qrp::setup_test {
namespace {

using config::TPrintConfig;

// OrientOffsetsInFile is set before the read, since ReadPrinterSettings fills the record it is
// given. The tests use this both for the dialog's record and to read a saved file back, so both go
// by the same flag.
TPrintConfig ReadAsPrintReport(const std::string &settings, const std::string &config) {
    TPrintConfig r;
    r.OrientOffsetsInFile = true;
    settings::ReadPrinterSettings(settings, config, r);
    return r;
}

// Replaces the first occurrence of from after the text after.
std::string ReplaceAfter(std::string text, const std::string &after, const std::string &from,
                         const std::string &to) {
    const size_t start = text.find(after);
    EXPECT_NE(start, std::string::npos) << after;
    const size_t at = text.find(from, start);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT goes on after a miss, as ASSERT cannot be used in a function that returns a value.
    // This guard then hands back the text unchanged instead of letting replace throw on npos.
    if (start != std::string::npos && at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Gives one character per column in list order, the first of each line from GetConfigFieldList.
// The fixture reads "11010110110", so a toggled column shows by its position.
std::string Visibility(const std::string &config) {
    host::StringList list, map;
    std::string msg, flags;
    EXPECT_TRUE(config::GetConfigFieldList(config, list, map, msg)) << msg;
    for (const std::string &line : list.Lines())
        flags += line.substr(0, 1);
    return flags;
}

class PageSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        backend = UseScriptedPrinters();
        list = scratch.Copy("list.xml");
        settings = scratch.Copy("settings.xml");
        original_settings = ReadFile(settings);
        original_list = ReadFile(list);
    }
    // PrinterDevice is one instance for the whole process, so without this the next test would
    // start with the scripted printers.
    void TearDown() override { device::PrinterDevice::ResetFromEnvironment(); }

    // Runs ShowPageSetup with drive answering the dialog.
    bool Run(const std::function<void(QWidget &)> &drive, TPrintConfig &record, std::string &msg,
             int first_tab = 0, int page_count = 12, int copies = 0, int scale = 0) {
        // A dialog that did not open fails the test here, while ShowPageSetup's own answer goes
        // back to the caller. That answer is true for Cancel as well, so tests tell OK from Cancel
        // by msg, "0" against "1".
        bool result = false;
        EXPECT_TRUE(AnswerModal(drive, [&] {
            result = gui::setup::ShowPageSetup(settings, list, page_count, copies, scale, record,
                                               msg, first_tab);
        }));
        return result;
    }

    Scratch scratch;
    std::shared_ptr<device::ScriptedBackend> backend;
    std::string list, settings, original_settings, original_list;
};

TEST_F(PageSetup, WithoutPrintersThereIsNoDialog) {
    device::PrinterDevice::ResetForTesting({});
    TPrintConfig record = ReadAsPrintReport(settings, list);
    std::string msg;
    bool opened = false;
    // The timer fires only if ShowPageSetup starts an event loop. Should a dialog appear, it is
    // recorded and rejected, so the test fails instead of waiting for a user.
    auto *watch = new QTimer;
    QObject::connect(watch, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened = true;
            static_cast<QDialog *>(modal)->reject();
        }
    });
    watch->start(5);
    EXPECT_FALSE(gui::setup::ShowPageSetup(settings, list, 0, 0, 0, record, msg, 0));
    delete watch;
    EXPECT_FALSE(opened);
    EXPECT_EQ(msg, "请先安装打印机！");
}

// OK writes the settings entry (only the elements it owns change, every
// other byte of the file stays) and then the columns' Visible attributes.
TEST_F(PageSetup, OkSavesTheSettingsThenTheColumns) {
    TPrintConfig record = ReadAsPrintReport(settings, list);
    std::string msg;
    const bool ok = Run(
        [](QWidget &form) {
            ChooseInCombo(form, "cmb_papers", "A5");
            ChooseInCombo(form, "cmb_bins", "手动进纸");
            ClickButton(form, "rb_landscape");
            TypeAndLeave(form, "edt_scale", "120");
            TypeAndLeave(form, "edt_copies", "2");
            TypeAndLeave(form, "edt_OffsetY", "1.25");
            TypeAndLeave(form, "edt_OffsetX", "-3");
            // ClickButton refuses a button that is not visible, so the columns tab has to be in
            // front before its controls are used.
            Child<QTabWidget>(form, "pgMain")->setCurrentIndex(1);
            auto *columns = Child<QListWidget>(form, "ColumnList");
            for (int row : {1, 7}) {  // 名称 off, 单位 on
                // visualItemRect is in viewport coordinates, hence the click goes to the viewport
                // and not to the list widget.
                const QRect r = columns->visualItemRect(columns->item(row));
                QTest::mouseClick(columns->viewport(), Qt::LeftButton, {}, r.center());
            }
            ChooseInCombo(form, "cbbSortColumn", "日期");
            ClickButton(form, "rbAsc");
            ClickButton(form, "Btn_OK");
        },
        record, msg);
    EXPECT_TRUE(ok);
    EXPECT_EQ(msg, "0");

    // The expected file is the original with seven replacements, so a reformatted line or a
    // touched neighbouring entry shows as a difference. Each search starts again at the entry's
    // name, which keeps the replacements independent of their order. The typed copies have no
    // replacement: they are checked in the record below, and the file must not change for them.
    std::string expected = original_settings;
    const std::string entry = "<Name>list.xml</Name>";
    expected = ReplaceAfter(expected, entry, "<Paper>B5</Paper>", "<Paper>A5</Paper>");
    expected = ReplaceAfter(expected, entry, "<Bins>自动选择</Bins>", "<Bins>手动进纸</Bins>");
    expected = ReplaceAfter(expected, entry, "<Scale>80</Scale>", "<Scale>120</Scale>");
    expected = ReplaceAfter(expected, entry, "<Orient>0</Orient>", "<Orient>1</Orient>");
    // The offset is kept to one decimal. 1.25 is exact in binary and lies halfway, so the tie must
    // go up to 1.3; rounding halves to even would give 1.2.
    expected = ReplaceAfter(expected, entry, "<OffSetY>1.5</OffSetY>", "<OffSetY>1.3</OffSetY>");
    expected = ReplaceAfter(expected, entry, "<OffSetX>-2</OffSetX>", "<OffSetX>-3</OffSetX>");
    // The first digit is the direction and the rest the field name. Choosing the caption 日期 with
    // rbAsc gives 0DATE, so 0 means ascending.
    expected = ReplaceAfter(expected, entry, "<SortFields>1AMOUNT</SortFields>",
                            "<SortFields>0DATE</SortFields>");
    EXPECT_EQ(ReadFile(settings), expected);
    // Rows count from zero: in "11010110110" position 1 goes from 1 to 0 and position 7 from 0 to
    // 1.
    EXPECT_EQ(Visibility(list), "10010111110");

    EXPECT_EQ(record.Paper, "A5");
    EXPECT_EQ(record.Orient, 1);
    EXPECT_EQ(record.ScaleType, 1);
    EXPECT_EQ(record.Scale, 120);
    EXPECT_EQ(record.Copies, 2);
    // The record gets the rounded offset, the same value as the file, not the 1.25 that was typed.
    EXPECT_DOUBLE_EQ(record.OffSetY, 1.3);
    ASSERT_EQ(record.SortFields.size(), 1u);
    EXPECT_EQ(record.SortFields[0], (config::TSort{"DATE", "0"}));
    // The device keeps what was confirmed.
    EXPECT_EQ(CurrentChoice(), (DeviceChoice{"Office", device::kPaperA5, device::kSourceManual,
                                             device::kLandscape}));
}

TEST_F(PageSetup, ThePlaceholderSavesNoSortAndAutomaticScaleKeepsTheStoredScale) {
    TPrintConfig record = ReadAsPrintReport(settings, list);
    std::string msg;
    EXPECT_TRUE(Run(
        [](QWidget &form) {
            ClickButton(form, "rb_AutoScale");
            Child<QTabWidget>(form, "pgMain")->setCurrentIndex(1);
            ChooseInCombo(form, "cbbSortColumn", "—请选择—");
            ClickButton(form, "Btn_OK");
        },
        record, msg, 0, 12, 0, 95));
    const std::string saved = ReadFile(settings);
    // Cutting the text at the list's entry keeps elements of earlier entries from satisfying the
    // checks. The fixture's scale is 80, so 95 must come from the override passed to Run.
    const std::string entry = saved.substr(saved.find("<Name>list.xml</Name>"));
    EXPECT_NE(entry.find("<ScaleType>0</ScaleType>"), std::string::npos) << entry;
    // The scale override (a preview's print scale) is what stays.
    EXPECT_NE(entry.find("<Scale>95</Scale>"), std::string::npos) << entry;
    // The placeholder keeps the element but empties it, where the fixture had 1AMOUNT.
    EXPECT_NE(entry.find("<SortFields/>"), std::string::npos) << entry;
    EXPECT_TRUE(record.SortFields.empty());
    EXPECT_EQ(Visibility(list), "11010110110");
}

// The file says one copy and a scale of 80, so 5 and 70 in the boxes must come from the arguments.
// The dialog opens on the second tab, and the boxes are read while their own tab is hidden, which
// Text allows.
TEST_F(PageSetup, TheOverridesShowInTheBoxes) {
    TPrintConfig record = ReadAsPrintReport(settings, list);
    std::string msg;
    EXPECT_TRUE(Run(
        [](QWidget &form) {
            EXPECT_EQ(Text(form, "edt_copies"), "5");
            EXPECT_EQ(Text(form, "edt_scale"), "70");
            EXPECT_EQ(Text(form, "edt_PageTo"), "12");
            EXPECT_FALSE(Child<QWidget>(form, "Btn_PrintSetup")->isVisible());
            EXPECT_EQ(Child<QTabWidget>(form, "pgMain")->currentIndex(), 1);
            ClickButton(form, "Btn_Cancel");
        },
        record, msg, 1, 12, 5, 70));
    EXPECT_EQ(msg, "1");
    EXPECT_EQ(record.Copies, 1);  // the caller's record is left alone
    EXPECT_EQ(record.Scale, 80);
}

// Every way out but OK: both files untouched, the caller's record as it
// was, and the printer device back on the printer, paper, source and
// orientation it had.
TEST_F(PageSetup, CancelEscapeAndTheCloseBoxChangeNothing) {
    const struct {
        const char *what;
        std::function<void(QWidget &)> leave;
    } ways[] = {
        {"Cancel", [](QWidget &form) { ClickButton(form, "Btn_Cancel"); }},
        {"Escape", [](QWidget &form) { QTest::keyClick(&form, Qt::Key_Escape); }},
        {"the close box", [](QWidget &form) { form.close(); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.what);
        // Starting on Label makes the restore visible: the dialog moves the device to the record's
        // Office, so a printer that was not put back would fail the last check.
        device::PrinterDevice::Instance().SelectPrinter("Label");
        const DeviceChoice before = CurrentChoice();
        TPrintConfig record = ReadAsPrintReport(settings, list);
        const TPrintConfig original = record;
        std::string msg;
        EXPECT_TRUE(Run(
            [&](QWidget &form) {
                // The stored record chose Office, B5 and the automatic tray.
                EXPECT_EQ(CurrentChoice().printer, "Office");
                // Both tabs and the device are changed before leaving, so unchanged files mean
                // that the edits were dropped, not that there was nothing to save.
                ChooseInCombo(form, "cmb_papers", "A3");
                ClickButton(form, "rb_landscape");
                TypeAndLeave(form, "edt_copies", "9");
                Child<QTabWidget>(form, "pgMain")->setCurrentIndex(1);
                ClickButton(form, "btnUnSelAll");
                way.leave(form);
            },
            record, msg));
        EXPECT_EQ(msg, "1");
        EXPECT_EQ(ReadFile(settings), original_settings);
        EXPECT_EQ(ReadFile(list), original_list);
        EXPECT_EQ(record.Paper, original.Paper);
        EXPECT_EQ(record.Copies, original.Copies);
        EXPECT_EQ(CurrentChoice(), before);
    }
}

// A save that fails is told to the user; the answer stays false with "0",
// the record is the dialog's, and the columns are not written.
TEST_F(PageSetup, AFailedSaveIsShown) {
    // Well-formed XML, but without an entry for the list: the dialog still opens on it and the
    // save is refused.
    WriteFile(settings, "<?xml version=\"1.0\"?>\n<Printers/>\n");
    const std::string broken = ReadFile(settings);
    TPrintConfig record = ReadAsPrintReport(settings, list);
    std::string msg;
    SeenMessage seen;
    const bool ok = Run(
        [&](QWidget &form) {
            ChooseInCombo(form, "cmb_papers", "A5");
            Child<QTabWidget>(form, "pgMain")->setCurrentIndex(1);
            ClickButton(form, "btnSelAll");
            // The answer must be scheduled before the click, because the click on OK does not
            // return until the message box is closed.
            AnswerNextMessageBox(seen);
            ClickButton(form, "Btn_OK");
        },
        record, msg);
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg, "0");
    EXPECT_TRUE(seen.seen);
    EXPECT_EQ(seen.caption, "提示");
    EXPECT_EQ(seen.text, "打印机配置文件错误！");
    EXPECT_EQ(seen.buttons, QStringList{"确定"});
    EXPECT_EQ(record.Paper, "A5");
    EXPECT_EQ(ReadFile(settings), broken);
    // btnSelAll marked the columns that the fixture hides, so an unchanged list shows that the
    // column write was skipped once the settings had failed.
    EXPECT_EQ(ReadFile(list), original_list);
}

// Pictures of both tabs for the documentation (docs/images), as the
// offscreen platform draws them.
TEST_F(PageSetup, PicturesOfBothTabs) {
    // QRP_PICTURES_DIR=docs/images renews the documentation's copies.
    const char *wanted = std::getenv("QRP_PICTURES_DIR");
    const QString dir = wanted && *wanted ? QString::fromLocal8Bit(wanted) : QString(QRP_PICTURES);
    QDir().mkpath(dir);
    TPrintConfig record = ReadAsPrintReport(settings, list);
    std::string msg;
    bool saved = false;
    Run(
        [&](QWidget &form) {
            // Pending layout and paint events are handled first, so that the grab shows the
            // finished tab.
            QApplication::processEvents();
            saved = form.grab().save(dir + "/page-setup-general.png");
            Child<QTabWidget>(form, "pgMain")->setCurrentIndex(1);
            QApplication::processEvents();
            // The save stands before && so that the second picture is written even when the first
            // failed, and either failure still fails the test.
            saved = form.grab().save(dir + "/page-setup-columns.png") && saved;
            ClickButton(form, "Btn_Cancel");
        },
        record, msg);
    EXPECT_TRUE(saved);
}

// PrintReport with the page setup: the chosen paper, orientation and copies
// reach the printer and are saved; a cancelled dialog prints nothing.
class PrintWithSetup : public PageSetup {
  protected:
    // The base comes first because it sets up the printers and the fixture's files. The report and
    // its settings are copied into the scratch folder, since OK in the dialog writes to both; the
    // template and the data are used straight from the samples.
    void SetUp() override {
        PageSetup::SetUp();
        const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/";
        templ = samples + "blank.rav";
        report = scratch.Dir().string() + "/report.xml";
        std::filesystem::copy_file(samples + "list/report.xml", report);
        std::filesystem::copy_file(samples + "list/settings.xml", report_settings_path());
        char *error = nullptr;
        data = qrp_dataset_open_csv((samples + "list/data.csv").c_str(), &error);
        ASSERT_NE(data, nullptr) << error;
        std::free(error);
    }
    void TearDown() override {
        // One data set serves all Print calls of a test, so it is freed here and not after a call.
        qrp_dataset_free(data);
        PageSetup::TearDown();
    }
    std::string report_settings_path() const { return scratch.Dir().string() + "/print.xml"; }

    // PrintReport with ShowSetup true; drive answers the dialog.
    bool Print(const std::function<void(QWidget &)> &drive, std::string &msg) {
        // PrintReport allocates the message and this function frees it after copying it into msg.
        // The pointer may stay null, and a std::string must not be built from that.
        char *out = nullptr;
        bool ok = false;
        EXPECT_TRUE(AnswerModal(drive, [&] {
            ok = PrintReport(templ.c_str(), report.c_str(), report_settings_path().c_str(), false,
                             true, 0, data, nullptr, &out, nullptr);
        }));
        msg = out ? out : "";
        std::free(out);
        return ok;
    }

    // Ends with OK, so the dialog is closed on return, as AnswerModal requires of its drive
    // function.
    static void A5LandscapeTwoCopies(QWidget &form) {
        ChooseInCombo(form, "cmb_papers", "A5");
        ClickButton(form, "rb_landscape");
        TypeAndLeave(form, "edt_copies", "2");
        ClickButton(form, "Btn_OK");
    }

    std::string templ, report;
    QrpDataSet *data = nullptr;
};

TEST_F(PrintWithSetup, OnTheScriptedPrinter) {
    std::string msg;
    ASSERT_TRUE(Print(A5LandscapeTwoCopies, msg)) << msg;
    // Two copies arrive as two jobs. The count is asserted first because the loop below would pass
    // on an empty list.
    ASSERT_EQ(backend->jobs.size(), 2u);
    for (const auto &job : backend->jobs) {
        EXPECT_EQ(job.printer, "Office");
        EXPECT_EQ(job.paper.code, device::kPaperA5);
        EXPECT_EQ(job.orientation, device::kLandscape);
    }
    // Reading from disk checks what was saved, not the record that PrintReport worked with.
    const TPrintConfig saved = ReadAsPrintReport(report_settings_path(), report);
    EXPECT_EQ(saved.Paper, "A5");
    EXPECT_EQ(saved.Orient, 1);
    EXPECT_EQ(saved.DriverName, "Office on ipp://srv/office");

    const std::string before = ReadFile(report_settings_path());
    EXPECT_FALSE(Print(
        [](QWidget &form) {
            ChooseInCombo(form, "cmb_papers", "A3");
            ClickButton(form, "Btn_Cancel");
        },
        msg));
    // Through PrintReport a cancelled dialog gives false with this text, unlike ShowPageSetup
    // itself, which gives true with "1".
    EXPECT_EQ(msg, "@cancel@");
    EXPECT_EQ(backend->jobs.size(), 2u);
    EXPECT_EQ(ReadFile(report_settings_path()), before);
}

// Error output is merged in, so a missing pdfinfo or an unreadable file shows up in the failure
// text of the checks.
std::string PdfInfo(const std::string &path) {
    std::string out;
    FILE *p = popen(("pdfinfo '" + path + "' 2>&1").c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    return out;
}

// The highest job id of the queue so far (0 for none).
int LastJobId(const char *queue) {
    cups_job_t *jobs = nullptr;
    // The 0 asks for the jobs of all users, and CUPS_WHICHJOBS_ALL includes finished ones. On an
    // error n is negative, the loop does not run and the result is 0.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
    int last = 0;
    for (int i = 0; i < n; ++i)
        last = std::max(last, jobs[i].id);
    cupsFreeJobs(n, jobs);
    return last;
}

struct NewJobs {
    int sent = 0, completed = 0;
};

// The jobs sent to the queue after the job id after, once `expected` of
// them are done (or a few seconds have passed).
NewJobs JobsAfter(const char *queue, int after, int expected) {
    NewJobs seen;
    // 300 rounds with 50 ms between them give the jobs about 15 seconds.
    for (int attempt = 0; attempt < 300; ++attempt) {
        cups_job_t *jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
        // Each round fetches the whole list again, so the counts must start over or a job would be
        // counted once per round.
        seen = {};
        int final = 0;
        for (int i = 0; i < n; ++i) {
            if (jobs[i].id <= after)
                continue;
            ++seen.sent;
            // The IPP states are ordered: pending, held and processing lie below stopped;
            // cancelled, aborted and completed lie above it. A failed job therefore ends the wait
            // too, and shows as completed being less than sent.
            final += jobs[i].state >= IPP_JSTATE_STOPPED;
            seen.completed += jobs[i].state == IPP_JSTATE_COMPLETED;
        }
        cupsFreeJobs(n, jobs);
        if (final >= expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
}

// The same on a queue of the private CUPS server the test script starts.
TEST_F(PrintWithSetup, OnThePrivateCupsServer) {
    const char *dir = std::getenv("QRP_CUPS_TEST_DIR");
    ASSERT_TRUE(std::getenv("CUPS_SERVER") && dir)
        << "the private CUPS server is not running (scripts/test.sh starts it)";
    constexpr const char *kQueue = "test-pdf-setup";
    // This replaces the scripted backend from SetUp, so the jobs have to be counted on the server
    // and not in backend->jobs.
    device::PrinterDevice::ResetForTesting({std::make_shared<device::CupsBackend>()});
    WriteFile(report_settings_path(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrinterSet><Report><Name>report.xml</"
              "Name><Printer><DriverName>test-pdf-setup</DriverName></Printer></Report></"
              "PrinterSet>\n");
    const std::string output = std::string(dir) + "/out/" + kQueue + ".pdf";
    WriteFile(output, "");

    // The queue may hold jobs from earlier runs. Ids grow, so a higher one belongs to this test.
    const int before = LastJobId(kQueue);
    std::string msg;
    ASSERT_TRUE(Print(
        [](QWidget &form) {
            // 18 characters are the queue name, 14, and " on ", 4. The port after them is not
            // compared.
            EXPECT_EQ(Child<QLabel>(form, "lbl_DriverName")->text().left(18), "test-pdf-setup on ");
            A5LandscapeTwoCopies(form);
        },
        msg))
        << msg;
    const NewJobs printed = JobsAfter(kQueue, before, 2);
    EXPECT_EQ(printed.sent, 2);
    EXPECT_EQ(printed.completed, 2);
    const std::string info = PdfInfo(output);  // the file holds the last job
    EXPECT_NE(info.find("(A5)"), std::string::npos) << info;
    // Landscape: the A5 page turned a quarter.
    EXPECT_TRUE(info.find("Page rot:        90") != std::string::npos ||
                info.find("Page rot:        270") != std::string::npos)
        << info;
    const TPrintConfig saved = ReadAsPrintReport(report_settings_path(), report);
    EXPECT_EQ(saved.Paper, "A5");
    EXPECT_EQ(saved.Orient, 1);

    EXPECT_FALSE(Print([](QWidget &form) { QTest::keyClick(&form, Qt::Key_Escape); }, msg));
    EXPECT_EQ(msg, "@cancel@");
    // Counting from the same id finds the two printed jobs again, which already satisfy the wait;
    // a job from the cancelled dialog would make it 3.
    EXPECT_EQ(JobsAfter(kQueue, before, 2).sent, 2);  // nothing new was sent
}

}  // namespace
}  // namespace qrp::setup_test
