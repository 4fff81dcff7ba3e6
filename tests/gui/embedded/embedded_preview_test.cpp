// The embedded preview in a Qt host widget: it fills the control and follows
// it, one at a time, goes with its control or its close, prints through the
// host's event, and leaves the other exports working while it is shown.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/printer_device.h"
#include "device/scripted_backend.h"
#include "gui/embedded/preview_form_ex.h"
#include "gui/qt_windows.h"
#include "job/report_job.h"
#include "job/windows.h"
#include "job_test_support.h"
#include "quorreportprint.h"

namespace qrp::testing {
namespace {

// The library's windows, with the page setup dialog answered by the test.
class ScriptedSetup final : public job::Windows {
  public:
    // Plays the user: it edits the print record and the message in place, and its result becomes
    // the result of ShowPageSetup. Set it before a dialog can open, because calling an empty
    // std::function throws.
    std::function<bool(config::TPrintConfig &, std::string &)> answer;
    int shown = 0;
    std::vector<int> tabs;  // the tab each dialog opened on

    // The overrides down to DestroyEmbeddedPreview pass straight to the real Qt windows, so a test
    // can install this object while a preview is up and that preview keeps working. Only the page
    // setup is replaced.
    bool CanOpen() override { return Qt().CanOpen(); }
    std::unique_ptr<job::StatusWindow> OpenStatusWindow() override {
        return Qt().OpenStatusWindow();
    }
    void ShowPreviewWindow(job::TRvReport &job) override { Qt().ShowPreviewWindow(job); }
    void RefreshPreview(job::TRvReport &job) override { Qt().RefreshPreview(job); }
    void ShowEmbeddedPreview(job::TRvReport &job) override { Qt().ShowEmbeddedPreview(job); }
    std::unique_ptr<job::TRvReport> AdoptEmbeddedJob(std::unique_ptr<job::TRvReport> job) override {
        return Qt().AdoptEmbeddedJob(std::move(job));
    }
    void DestroyEmbeddedPreview() override { Qt().DestroyEmbeddedPreview(); }
    bool ShowPageSetup(const std::string &, const std::string &, int, int, int,
                       config::TPrintConfig &record, std::string &msg, int firstTab) override {
        // Counted before the answer runs, so cancelled and failed dialogs are recorded as well as
        // confirmed ones.
        ++shown;
        tabs.push_back(firstTab);
        return answer(record, msg);
    }

  private:
    static gui::QtWindows &Qt() { return gui::QtWindows::Instance(); }
};

// Runs pending events, then the deferred deletes. The second step is needed because processEvents,
// called outside an event loop, leaves objects passed to deleteLater waiting; the null receiver
// means the deletes of all objects are delivered.
void Flush() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Holds one host widget, one dataset and the event and message that Show fills in. Tests replace
// the members of files before calling Show when they need another report or printer.
class Embedded : public ::testing::Test {
  protected:
    void SetUp() override {
        UsePdfPrinter(files.pdf_dir);
        host = std::make_unique<QWidget>();
        host->resize(640, 480);
        host->show();
        data = OrdersDataSet(120);
    }
    // The order matters. The preview goes first, through the Qt instance itself, because a
    // ScriptedSetup installed by the test was a local and no longer exists. Then the Qt windows
    // are installed again, the host is freed and the deferred deletes run, so that the job count
    // must be 0. The dataset is freed only after that, when no job is left to read it.
    void TearDown() override {
        gui::QtWindows::Instance().DestroyEmbeddedPreview();
        gui::InstallQtWindows();
        host.reset();
        Flush();
        EXPECT_EQ(job::TRvReport::LiveJobs(), 0);
        free(msg);
        qrp_dataset_free(data);
        device::PrinterDevice::ResetForTesting({});
    }

    // Describes the widget by its pointer and its current size, with 0 in the field between them.
    // The event goes to the fixture's own member unless out is given, so a second call overwrites
    // the first event; a test that needs the old one must copy it beforehand.
    bool Show(QWidget &into, bool show_setup = false, QrpEvent *out = nullptr) {
        QrpControl control{&into, 0, into.width(), into.height()};
        return ShowNoFormReport(&control, files.templ.c_str(), files.config.c_str(),
                                files.settings.c_str(), data, nullptr, out ? out : &event, &msg,
                                nullptr, nullptr, 0, 0, 0, show_setup, 0);
    }
    gui::TRsPreviewFormEx *Form() const { return gui::TRsPreviewFormEx::Current(); }
    // Calls the event as a host would, with whatever object it carries, even when the preview
    // behind it is gone. After host.reset() the second argument is null.
    void CallEvent(const QrpEvent &e) { e.code(e.object, host.get()); }
    std::string Msg() const { return msg ? msg : ""; }

    ScratchFiles files;
    std::unique_ptr<QWidget> host;
    QrpDataSet *data = nullptr;
    QrpEvent event{nullptr, nullptr};
    char *msg = nullptr;
};

// Counts the windows of their own that are shown while it lives (a status
// window, a message box).
class ShownWindows : public QObject {
  public:
    // A filter on the application object sees the events of every widget in the main thread, so
    // windows opened deep inside the library are counted without the test knowing them.
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The isWidgetType test makes the cast valid. isWindow leaves out child widgets, so the
        // embedded form, which has the host as its parent, does not count.
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow())
            ++count;
        return false;
    }
};

TEST_F(Embedded, TheShownPreviewFillsTheControlFollowsItAndHandsBackItsEvent) {
    // Text put there beforehand shows that a successful call leaves the caller's message alone. It
    // is allocated with strdup because TearDown releases it with free.
    msg = strdup("caller's text");
    {
        ShownWindows windows;
        ASSERT_TRUE(Show(*host)) << Msg();
        EXPECT_EQ(windows.count, 0);  // no status window while generating
    }
    EXPECT_EQ(Msg(), "caller's text");
    ASSERT_NE(event.code, nullptr);
    EXPECT_NE(event.object, nullptr);

    gui::TRsPreviewFormEx *form = Form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->parentWidget(), host.get());
    EXPECT_FALSE(form->isWindow());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Panel1->isVisible());
    EXPECT_FALSE(form->StatusBar1->isVisible());
    EXPECT_EQ(form->geometry(), QRect(0, 0, 640, 480));
    EXPECT_GE(form->ScrollBox1->PageCount(), 3);
    EXPECT_EQ(form->windowTitle(), "报表预览  -- [ 订单清单 ]");
    EXPECT_EQ(job::TRvReport::LiveJobs(), 1);  // kept by the preview

    host->resize(800, 300);
    Flush();
    EXPECT_EQ(form->geometry(), QRect(0, 0, 800, 300));
}

TEST_F(Embedded, TheKeysOfThePreviewWorkWhenItHasTheFocus) {
    ASSERT_TRUE(Show(*host)) << Msg();
    gui::TRsPreviewFormEx *form = Form();
    form->ScrollBox1->setFocus();
    QTest::keyClick(form->ScrollBox1, Qt::Key_E);
    EXPECT_EQ(form->ScrollBox1->CurrentPage(), form->ScrollBox1->PageCount());
    QTest::keyClick(form->ScrollBox1, Qt::Key_B);
    EXPECT_EQ(form->ScrollBox1->CurrentPage(), 1);
}

// Without a tool bar the keys and the page's context menu are the way in:
// Ctrl+F opens the find bar, F3 finds, Escape closes the bar and leaves the
// preview in its control.
TEST_F(Embedded, TheFindBarAndThePageMenuServeTheEmbeddedPreview) {
    ASSERT_TRUE(Show(*host)) << Msg();
    gui::TRsPreviewFormEx *form = Form();
    EXPECT_EQ(form->ScrollBox1->viewport()->contextMenuPolicy(), Qt::CustomContextMenu);
    form->ScrollBox1->setFocus();
    QTest::keyClick(form->ScrollBox1->viewport(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(form->FindBar->isVisible());
    // The page footer reads 第2/N页 on page 2, with N the page count, so this text is found on page
    // 2 whatever the total is.
    form->edt_find->setText("第2/");
    QTest::keyClick(form->edt_find, Qt::Key_F3);
    EXPECT_EQ(form->ScrollBox1->CurrentPage(), 2);
    QTest::keyClick(form->edt_find, Qt::Key_Escape);
    EXPECT_FALSE(form->FindBar->isVisible());
    EXPECT_EQ(Form(), form);  // still shown
}

TEST_F(Embedded, ASecondCallDestroysTheFirstPreviewAndItsJobFirst) {
    ASSERT_TRUE(Show(*host)) << Msg();
    QPointer<gui::TRsPreviewFormEx> first = Form();
    // Copied because the next Show writes the new preview's event over the member.
    const QrpEvent old = event;

    QWidget other;
    other.resize(300, 200);
    other.show();
    ASSERT_TRUE(Show(other)) << Msg();
    // Checked without a Flush in between: the first form must be destroyed during the second call
    // itself, not by a later deferred delete.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(job::TRvReport::LiveJobs(), 1);
    ASSERT_NE(Form(), nullptr);
    EXPECT_EQ(Form()->parentWidget(), &other);
    // The objects must differ, otherwise the old event called below would reach the new preview
    // and print it.
    EXPECT_NE(event.object, old.object);

    CallEvent(old);  // the first preview is gone: nothing prints
    EXPECT_TRUE(files.PdfFiles().empty());
    // The control here is a local that ends with this body, before TearDown runs, so the preview
    // inside it is taken down while its parent still exists.
    gui::QtWindows::Instance().DestroyEmbeddedPreview();
}

TEST_F(Embedded, DestroyingTheHostControlDestroysThePreviewAndItsJob) {
    ASSERT_TRUE(Show(*host)) << Msg();
    QPointer<gui::TRsPreviewFormEx> form = Form();
    host.reset();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(Form(), nullptr);
    EXPECT_EQ(job::TRvReport::LiveJobs(), 0);
    CallEvent(event);
    EXPECT_TRUE(files.PdfFiles().empty());
}

TEST_F(Embedded, AfterEscapeACallThroughTheOldEventDoesNothing) {
    ASSERT_TRUE(Show(*host)) << Msg();
    QPointer<gui::TRsPreviewFormEx> form = Form();
    form->ScrollBox1->setFocus();
    QTest::keyClick(form->ScrollBox1, Qt::Key_Escape);
    // Escape ends the preview at once for Current(), while the form itself lives on until the
    // deferred delete runs. The two calls of the old event cover both states: form closed but
    // still allocated, and form freed.
    EXPECT_EQ(Form(), nullptr);
    CallEvent(event);  // before the window is freed
    Flush();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(job::TRvReport::LiveJobs(), 0);
    CallEvent(event);  // after: under AddressSanitizer too
    EXPECT_TRUE(files.PdfFiles().empty());
}

TEST_F(Embedded, TheEventPrintsTheShownPages) {
    ASSERT_TRUE(Show(*host)) << Msg();
    CallEvent(event);
    const auto pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(PdfPages(pdfs[0]), Form()->ScrollBox1->PageCount());
    CallEvent(event);  // the preview keeps its pages
    EXPECT_EQ(files.PdfFiles().size(), 2u);
}

// Answers with a confirmed dialog: true together with the message "0". Pages 2 to 3 in 2 copies
// should give two print jobs of 2 pages each, not one job of 4.
ScriptedSetup PagesTwoToThreeTwice() {
    ScriptedSetup setup;
    setup.answer = [](config::TPrintConfig &record, std::string &msg) {
        record.RangeType = 1;
        record.PageFrom = 2;
        record.PageTo = 3;
        record.Copies = 2;
        msg = "0";
        return true;
    };
    return setup;
}

TEST_F(Embedded, PageSetupBeforePrintingWithPagesTwoToThreeAndTwoCopies) {
    ASSERT_TRUE(Show(*host, true)) << Msg();
    ScriptedSetup setup = PagesTwoToThreeTwice();
    // Installed by pointer, so setup has to stay alive while the event runs. It comes after Show
    // because the dialog opens when the event is called, not when the preview is shown.
    job::InstallWindows(&setup);
    const int pages = Form()->ScrollBox1->PageCount();
    CallEvent(event);
    EXPECT_EQ(setup.shown, 1);
    const auto pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 2u);  // one print job per copy
    for (const std::string &pdf : pdfs) {
        EXPECT_EQ(PdfPages(pdf), 2);
        const std::string text = PdfText(pdf);
        // The footer keeps the total of the whole report although only two pages print: with 5
        // pages, the first printed page reads 第2/5页, not 第1/2页.
        EXPECT_NE(text.find("第2/" + std::to_string(pages) + "页"), std::string::npos) << text;
        EXPECT_NE(text.find("第3/" + std::to_string(pages) + "页"), std::string::npos);
    }
    EXPECT_EQ(Form()->edt_copies->text(), "2");
}

TEST_F(Embedded, OnTheScriptedPrinterTheTwoCopiesAreTwoJobsOfOneCopy) {
    auto scripted = UseScriptedPrinter(files.pdf_dir);
    // The settings name the printer PDF. Rewriting that element to Office in a scratch copy sends
    // the jobs to the scripted printer, which records them; hence no PDF file is expected at the
    // end.
    files.settings =
        files.Write("office.xml", RunTool("sed 's/>PDF</>Office</' '" + files.settings + "'"));
    ASSERT_TRUE(Show(*host, true)) << Msg();
    ScriptedSetup setup = PagesTwoToThreeTwice();
    job::InstallWindows(&setup);
    CallEvent(event);
    ASSERT_EQ(scripted->jobs.size(), 2u);
    for (const auto &job : scripted->jobs) {
        EXPECT_EQ(job.printer, "Office");
        // The copy count is spent on separate jobs, so each job asks the printer for a single
        // copy. Passing 2 here as well would print four.
        EXPECT_EQ(job.copies, 1);
        EXPECT_EQ(job.title, "订单清单");
    }
    EXPECT_TRUE(files.PdfFiles().empty());
}

TEST_F(Embedded, ACancelledOrFailedPageSetupPrintsNothing) {
    ASSERT_TRUE(Show(*host, true)) << Msg();
    ScriptedSetup setup;
    // Both ways of not confirming: "1" returned with true is a cancel, and an error text returned
    // with false is a failed save.
    for (const char *answer : {"1", "保存打印设置失败"}) {
        setup.answer = [answer](config::TPrintConfig &, std::string &msg) {
            msg = answer;
            return std::string(answer) == "1";
        };
        job::InstallWindows(&setup);
        CallEvent(event);
    }
    EXPECT_EQ(setup.shown, 2);
    EXPECT_TRUE(files.PdfFiles().empty());
}

// The page setup turned the paper: the pages are generated again before
// they print, so the report prints laid out on the new paper.
TEST_F(Embedded, ANewOrientationFromThePageSetupRegeneratesBeforePrinting) {
    ASSERT_TRUE(Show(*host, true)) << Msg();
    ScriptedSetup setup;
    setup.answer = [](config::TPrintConfig &record, std::string &msg) {
        record.Orient = 1;
        msg = "0";
        return true;
    };
    job::InstallWindows(&setup);
    CallEvent(event);
    const auto pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string info = RunTool("pdfinfo '" + pdfs[0] + "'");
    // The sizes are in points, 72 to the inch: 11.69 x 72 = 841.68 and 8.27 x 72 = 595.44. Width
    // comes first, so the longer side leading shows that the page was turned.
    EXPECT_NE(info.find("841.68 x 595.44"), std::string::npos) << info;  // A4 landscape
}

TEST_F(Embedded, ThePrinterCheckFailingPrintsNothingAndSaysNothing) {
    // Shown while the PDF printer still works, so that the check made at printing time is the one
    // that fails.
    ASSERT_TRUE(Show(*host)) << Msg();
    // Now only an off-line printer is left.
    auto scripted = std::make_shared<device::ScriptedBackend>();
    scripted->printers.push_back(device::StandardScriptedPrinter("Office"));
    scripted->printers[0].status.status_word = 0x80;
    device::PrinterDevice::ResetForTesting({scripted});
    // A message box would be modal: the timer closes it and tells.
    bool boxShown = false;
    // A modal box would run its own event loop inside CallEvent, and the timer would fire there.
    // With no box it fires in the Flush below, finds no modal widget and leaves boxShown false.
    QTimer::singleShot(0, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            boxShown = true;
            box->close();
        }
    });
    CallEvent(event);
    Flush();
    EXPECT_FALSE(boxShown);
    EXPECT_TRUE(scripted->jobs.empty());
    EXPECT_TRUE(files.PdfFiles().empty());
}

// Alt+O and Alt+T open the page setup on its general and columns tabs; a
// confirmed dialog regenerates the pages the preview shows.
TEST_F(Embedded, AltOAndAltTRegenerateThroughThePageSetup) {
    // A list report, which offers user columns.
    const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/";
    files.templ = files.Write("blank.rav", RunTool("cat '" + samples + "blank.rav'"));
    files.config = files.Write("report.xml", RunTool("cat '" + samples + "list/report.xml'"));
    files.settings = files.Write("settings.xml", RunTool("cat '" + samples + "list/settings.xml'"));
    char *error = nullptr;
    // The orders dataset from SetUp is swapped for one that fits the list report. TearDown frees
    // whichever dataset the member holds.
    qrp_dataset_free(data);
    data = qrp_dataset_open_csv((samples + "list/data.csv").c_str(), &error);
    ASSERT_NE(data, nullptr) << (error ? error : "");
    ASSERT_TRUE(Show(*host)) << Msg();
    gui::TRsPreviewFormEx *form = Form();
    ASSERT_TRUE(form->actnFile_Custom->isEnabled());

    ScriptedSetup setup;
    setup.answer = [&](config::TPrintConfig &record, std::string &msg) {
        record.Orient = 1;
        msg = "0";
        return true;
    };
    job::InstallWindows(&setup);
    host->activateWindow();
    form->ScrollBox1->setFocus();
    for (Qt::Key key : {Qt::Key_O, Qt::Key_T}) {
        // The address of the page set tells a new generation from the old one even if the page
        // count stays the same. The second key is expected to regenerate too, although its answer
        // repeats the orientation set by the first.
        const void *shown = form->ScrollBox1->Pages().get();
        QTest::keyClick(form->ScrollBox1, key, Qt::AltModifier);
        EXPECT_NE(form->ScrollBox1->Pages().get(), shown) << "not regenerated after key " << key;
    }
    // Alt+O opened the dialog on tab 0 and Alt+T on tab 1, in the order the keys were pressed.
    EXPECT_EQ(setup.tabs, (std::vector<int>{0, 1}));
    EXPECT_TRUE(files.PdfFiles().empty());  // regenerated, not printed
}

// What the host's close callback saw.
struct Closes {
    int count = 0;
    // Starts as true so that only a callback that really ran, and found no preview shown, can make
    // it false.
    bool shownInside = true;  // qrp_preview_shown() while it ran
    static void Record(void *context) {
        auto *closes = static_cast<Closes *>(context);
        ++closes->count;
        closes->shownInside = qrp_preview_shown();
    }
};

struct CloseCase {
    const char *name;
    std::function<void(gui::TRsPreviewFormEx &)> close;
    int told;  // how often the host is told
};

class PreviewCloses : public Embedded, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(PreviewCloses, TellTheHostWhenItsUserOrTheHostClosedIt) {
    Closes closes;
    // Registered before the preview is shown and cleared at the end of the test, because the
    // context points to a local of this body.
    qrp_set_preview_closed(&Closes::Record, &closes);
    ASSERT_TRUE(Show(*host)) << Msg();
    EXPECT_TRUE(qrp_preview_shown());
    QPointer<gui::TRsPreviewFormEx> form = Form();
    GetParam().close(*form);
    Flush();
    EXPECT_EQ(closes.count, GetParam().told);
    if (GetParam().told > 0) {
        EXPECT_FALSE(closes.shownInside);
        EXPECT_TRUE(form.isNull());
        EXPECT_FALSE(qrp_preview_shown());
        // The close has already been reported, so a second request returns false and the count
        // must stay as it was.
        EXPECT_FALSE(qrp_close_preview());  // nothing left to close: not told again
        EXPECT_EQ(closes.count, GetParam().told);
    }
    qrp_set_preview_closed(nullptr, nullptr);
}

// The name becomes the last part of the test's name, so it may hold only letters, digits and
// underscores. Escape and Alt+C are the user's ways to close; the last case is the host's own
// call.
INSTANTIATE_TEST_SUITE_P(
    Ways, PreviewCloses,
    ::testing::Values(CloseCase{"Escape",
                                [](gui::TRsPreviewFormEx &form) {
                                    form.ScrollBox1->setFocus();
                                    QTest::keyClick(form.ScrollBox1, Qt::Key_Escape);
                                },
                                1},
                      CloseCase{"AltC",
                                [](gui::TRsPreviewFormEx &form) {
                                    QTest::keyClick(form.ScrollBox1, Qt::Key_C, Qt::AltModifier);
                                },
                                1},
                      CloseCase{"ClosePreview",
                                [](gui::TRsPreviewFormEx &) { EXPECT_TRUE(qrp_close_preview()); },
                                1}),
    [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

TEST_F(Embedded, TheNextRequestReplacingThePreviewIsNoCloseForTheHost) {
    Closes closes;
    qrp_set_preview_closed(&Closes::Record, &closes);
    // The second call replaces the first preview in the same control. The host caused that itself,
    // as it does when it destroys the control below, so the count stays 0 both times.
    ASSERT_TRUE(Show(*host)) << Msg();
    ASSERT_TRUE(Show(*host)) << Msg();
    Flush();
    EXPECT_EQ(closes.count, 0);
    EXPECT_TRUE(qrp_preview_shown());
    host.reset();  // the control goes, and the preview with it
    Flush();
    EXPECT_FALSE(qrp_preview_shown());
    EXPECT_EQ(closes.count, 0);
    qrp_set_preview_closed(nullptr, nullptr);
}

// The host may answer the close with a new request, from inside its callback.
TEST_F(Embedded, ACloseCallbackMayShowTheNextPreview) {
    struct Again {
        std::function<void()> show;
        int count = 0;
    } again{[this] { EXPECT_TRUE(Show(*host)) << Msg(); }};
    qrp_set_preview_closed(
        [](void *context) {
            auto *a = static_cast<Again *>(context);
            // Only the first close asks for another preview. Without the count, every later close
            // would show a new one again.
            if (++a->count == 1)
                a->show();
        },
        &again);
    ASSERT_TRUE(Show(*host)) << Msg();
    EXPECT_TRUE(qrp_close_preview());
    Flush();
    EXPECT_EQ(again.count, 1);
    // The preview made inside the callback must survive the rest of the qrp_close_preview call
    // that triggered it, and the deferred deletes after it.
    EXPECT_TRUE(qrp_preview_shown());
    EXPECT_NE(Form(), nullptr);
    qrp_set_preview_closed(nullptr, nullptr);
}

// A host whose event loop is neither Qt's nor GLib's: qrp_process_events
// delivers what the preview needs, its own release after Escape included.
TEST_F(Embedded, ProcessEventsReleasesAClosedPreview) {
    ASSERT_TRUE(Show(*host)) << Msg();
    QPointer<gui::TRsPreviewFormEx> form = Form();
    QTest::keyClick(form->ScrollBox1, Qt::Key_Escape);
    // No Flush in this test: the form must still exist here, so that its release can be credited
    // to qrp_process_events alone.
    EXPECT_FALSE(form.isNull());  // released when events run
    qrp_process_events(0);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(job::TRvReport::LiveJobs(), 0);
}

TEST_F(Embedded, PrintReportPrintsWhileAnEmbeddedPreviewIsShown) {
    ASSERT_TRUE(Show(*host)) << Msg();
    EXPECT_TRUE(PrintReport(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                            false, false, 0, data, nullptr, &msg, nullptr))
        << Msg();
    EXPECT_EQ(files.PdfFiles().size(), 1u);
    ASSERT_NE(Form(), nullptr);  // still shown, with its job
    // PrintReport used a job of its own, which is gone again when it returns; the one left belongs
    // to the preview. The event then adds the second PDF, so the preview's pages were not
    // disturbed.
    EXPECT_EQ(job::TRvReport::LiveJobs(), 1);
    CallEvent(event);
    EXPECT_EQ(files.PdfFiles().size(), 2u);
}

}  // namespace
}  // namespace qrp::testing
