// The status window of a generation: its texts while pages are generated,
// its fixed look, and that nothing closes it but its driver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTest>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/status_window.h"
#include "job/drivers.h"
#include "preview_test_support.h"

namespace qrp::testing {
namespace {

using gui::TRvStatusForm;

// Records the text the label shows each time it is painted.
class PaintLog : public QObject {
  public:
    std::vector<std::string> painted;
    // The cast is unchecked, so this filter may be installed only on a QLabel. It runs before the
    // label handles the event, and returning false lets the paint go ahead.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            painted.push_back(static_cast<QLabel *>(watched)->text().toStdString());
        return false;
    }
};

class StatusWindow : public ::testing::Test {
  protected:
    void SetUp() override { scripted = UseScriptedPrinter(files.pdf_dir); }
    void TearDown() override {
        // The listener holds a reference to a PaintLog local to the test body, which is already
        // destroyed here, so it must be dropped before anything can call it again.
        job::SetStatusListener(nullptr);
        // The interval is static and some tests set it to 0 or 60000; setting it here keeps those
        // values from reaching the next test.
        TRvStatusForm::SetMinRepaintInterval(50);
        EXPECT_EQ(TRvStatusForm::Current(), nullptr) << "the status window was not freed";
        EXPECT_EQ(VisibleTopLevels(), 0);
    }

    // Prints the orders report of `rows` rows; every label paint is logged.
    bool Print(int rows, PaintLog &log) {
        // PrintReport makes the status window itself, so the listener is the first chance to reach
        // the label and hook the log to it. A failed ASSERT_NE leaves only this lambda, and the
        // print goes on.
        job::SetStatusListener([&log](const std::string &) {
            TRvStatusForm *form = TRvStatusForm::Current();
            ASSERT_NE(form, nullptr) << "no status window while pages are generated";
            EXPECT_TRUE(form->isVisible());
            form->StatusLabel->installEventFilter(&log);  // once: Qt keeps one entry
        });
        QrpDataSet *data = OrdersDataSet(rows);
        char *msg = nullptr;
        const bool ok =
            PrintReport(files.templ.c_str(), files.config.c_str(), files.settings.c_str(), false,
                        false, 0, data, nullptr, &msg, nullptr);
        // The message comes back as a malloc'd string owned by the caller; free accepts the null
        // left when there is none.
        std::free(msg);
        qrp_dataset_free(data);
        return ok;
    }

    ScratchFiles files;
    std::shared_ptr<device::ScriptedBackend> scripted;
};

TEST_F(StatusWindow, ShowsEachPageOfAThreePageReportWhileItIsGenerated) {
    // With no minimum interval, no page's repaint is held back, so all three texts must reach the
    // screen.
    TRvStatusForm::SetMinRepaintInterval(0);
    PaintLog log;
    ASSERT_TRUE(Print(80, log));
    const std::vector<std::string> expected = {"正在生成第 1 页", "正在生成第 2 页",
                                               "正在生成第 3 页"};
    // Each text was on screen, in order (a label may be painted more than once).
    std::vector<std::string> distinct;
    // Drops empty texts and repeats that follow each other: paints of "", page 1, page 1, page 2,
    // page 3 leave three entries. A return to an earlier page would stay in the list and fail the
    // comparison.
    for (const std::string &text : log.painted) {
        if (!text.empty() && (distinct.empty() || distinct.back() != text))
            distinct.push_back(text);
    }
    EXPECT_EQ(distinct, expected);
}

TEST_F(StatusWindow, ThrottledRepaintsStillEndOnTheLastPage) {
    // An interval this long holds back repaints between pages, yet the last page's text must still
    // be painted. At most three paints are accepted for the three pages.
    TRvStatusForm::SetMinRepaintInterval(60000);
    PaintLog log;
    ASSERT_TRUE(Print(80, log));
    ASSERT_FALSE(log.painted.empty());
    EXPECT_EQ(log.painted.back(), "正在生成第 3 页");
    EXPECT_LE(log.painted.size(), 3u);
}

TEST_F(StatusWindow, IsFreedAfterAFailedPrint) {
    // The report orders.xml is assigned to the Office printer below, so the job reaches the one
    // printer scripted to refuse it.
    scripted->Find("Office")->submit_error = "卡纸";
    files.Write("printers.xml",
                "<PrinterSet><Report><Name>orders.xml</Name><Printer>"
                "<DriverName>Office</DriverName></Printer></Report></PrinterSet>");
    PaintLog log;
    EXPECT_FALSE(Print(10, log));
    // A logged paint shows the window was up before the failure; TearDown then checks that it is
    // gone.
    EXPECT_FALSE(log.painted.empty());
}

TEST_F(StatusWindow, HasItsCaptionSizeAndLabelAndNothingClosesIt) {
    auto form = std::make_unique<TRvStatusForm>();
    EXPECT_EQ(TRvStatusForm::Current(), form.get());
    EXPECT_EQ(form->windowTitle().toStdString(), "正在生成报表");
    // The caption is the window's own, above a client area of the designed
    // size: the window manager is asked for no frame, so none of its
    // buttons can appear.
    EXPECT_EQ(form->Caption->text().toStdString(), "正在生成报表");
    EXPECT_EQ(form->ClientArea->size(), QSize(278, 66));
    EXPECT_EQ(form->ClientArea->geometry().top(), form->Caption->geometry().bottom() + 1);
    EXPECT_EQ(form->StatusLabel->parentWidget(), form->ClientArea);
    EXPECT_EQ(form->StatusLabel->geometry(), QRect(16, 18, 241, 29));
    EXPECT_EQ(form->StatusLabel->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(form->StatusLabel->text().isEmpty());
    EXPECT_FALSE(form->CancelButton->isVisibleTo(form.get()));
    EXPECT_EQ(form->CancelButton->text().toStdString(), "取消");
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_FALSE(form->close());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    form.reset();
    EXPECT_EQ(TRvStatusForm::Current(), nullptr);  // and freeing it again does nothing
}

TEST_F(StatusWindow, APreviewFromAnotherThreadIsTheControlError) {
    // Starts as true so that the final check passes only if the print call on the other thread
    // returned false.
    bool result = true;
    std::string msg;
    std::thread other([&] {
        QrpDataSet *data = OrdersDataSet(10);
        char *text = nullptr;
        // The fourth argument is true here, where Print passes false.
        result = PrintReport(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                             true, false, 0, data, nullptr, &text, nullptr);
        msg = text ? text : "";
        std::free(text);
        qrp_dataset_free(data);
    });
    // The join must come before result and msg are read, since the thread writes them without a
    // lock.
    other.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(msg, "报表打印控件调用出错！");
}

}  // namespace
}  // namespace qrp::testing
