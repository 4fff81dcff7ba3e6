// The page setup (Alt+O) and columns (Alt+T) commands of the preview: the
// dialog is asked through the windows of the job; a confirmed dialog
// regenerates the report for the open window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>

#include "gui/preview/preview_form.h"
#include "gui/qt_windows.h"
#include "job/report_job.h"
#include "preview_test_support.h"

namespace qrp::testing {
namespace {

using gui::TRsPreviewCore;
using gui::TRsPreviewForm;

// The library's windows with a page setup dialog that answers as the test
// says and records how it was asked.
class ScriptedSetup final : public job::Windows {
  public:
    // Everything but the page setup is passed on to the library's own windows, so the preview
    // itself stays the real one.
    job::Windows &real = gui::QtWindows::Instance();
    // Handed back through ShowPageSetup's msg. A text other than these two stands for an error, as
    // in the "could not save" case.
    std::string answer = "0";  // "0" confirmed, "1" cancelled
    bool opened = true;
    int scale = 0;  // the scale the dialog stores; 0 keeps the record's
    // What the last ShowPageSetup call was given; calls counts them across the whole test.
    int calls = 0, tab = -1, pageCount = 0, copies = 0, scaleOverride = 0;

    bool CanOpen() override { return real.CanOpen(); }
    std::unique_ptr<job::StatusWindow> OpenStatusWindow() override {
        return real.OpenStatusWindow();
    }
    void ShowPreviewWindow(job::TRvReport &job) override { real.ShowPreviewWindow(job); }
    void RefreshPreview(job::TRvReport &job) override { real.RefreshPreview(job); }
    void ShowEmbeddedPreview(job::TRvReport &job) override { real.ShowEmbeddedPreview(job); }
    // Records the arguments, then fills the record whenever scale is set, even if the answer is a
    // cancel. The cancel test relies on that: the record comes back changed, and the preview must
    // still not take it over.
    bool ShowPageSetup(const std::string &, const std::string &, int pages, int copiesOverride,
                       int scaleOverride_, config::TPrintConfig &record, std::string &msg,
                       int firstTab) override {
        ++calls;
        tab = firstTab;
        pageCount = pages;
        copies = copiesOverride;
        scaleOverride = scaleOverride_;
        msg = answer;
        if (scale) {
            record.Valid = true;
            record.ScaleType = 1;
            record.Scale = scale;
            // Differs from the 7 typed in the test, so the copies box shows whether the dialog's
            // value came back.
            record.Copies = 3;
        }
        return opened;
    }
};

class PageSetupCommands : public ::testing::Test {
  protected:
    void SetUp() override { UseScriptedPrinter(files.pdf_dir); }
    // The scripted windows are a member of this fixture and die with it, so the library's own must
    // be installed again before that.
    void TearDown() override {
        gui::InstallQtWindows();
        EXPECT_EQ(VisibleTopLevels(), 0);
    }
    ScratchFiles files;
    ScriptedSetup setup;
};

// Sets zoom 150, page 2 and 7 copies first, so that each value the regeneration must change starts
// out different from what is expected afterwards.
TEST_F(PageSetupCommands, AConfirmedPageSetupRegeneratesAtZoom100WithTheNewScale) {
    setup.scale = 50;
    RunPreview(files, 80, [&](TRsPreviewForm &form) {
        // Installed from inside the drive, when the preview is already open, so only what happens
        // from here on goes through the scripted windows.
        job::InstallWindows(&setup);
        TRsPreviewCore &core = *form.Core();
        core.ScrollBox1->SetZoomFactor(150);
        QTest::keyClicks(core.ScrollBox1, "n");
        core.edt_copies->setText("7");
        // Only the address is kept, as the identity of the page set: a different one afterwards
        // means that the report was generated again.
        const void *before = core.ScrollBox1->Pages().get();
        QTest::keyClick(core.ScrollBox1, Qt::Key_O, Qt::AltModifier);
        EXPECT_EQ(setup.calls, 1);
        EXPECT_EQ(setup.tab, 0);
        EXPECT_EQ(setup.pageCount, 3);
        // The dialog gets the number typed in the box, and a print scale of 100 although the view
        // is zoomed to 150.
        EXPECT_EQ(setup.copies, 7);
        EXPECT_EQ(setup.scaleOverride, 100);
        // New pages, from their first, at zoom 100, with the new print scale.
        EXPECT_NE(core.ScrollBox1->Pages().get(), before);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 1);
        EXPECT_DOUBLE_EQ(core.ScrollBox1->ZoomFactor(), 100);
        EXPECT_EQ(core.ScrollBox1->Pages()->ScaleX(), 50);
        EXPECT_NE(core.StatusText->text().toStdString().find("当前缩放: 50%"), std::string::npos)
            << core.StatusText->text().toStdString();
        EXPECT_EQ(core.edt_copies->text().toStdString(), "3");
        EXPECT_EQ(core.Report()->PrintConfig.Scale, 50);
    });
}

TEST_F(PageSetupCommands, ACancelledOrFailedDialogChangesNothing) {
    struct Case {
        const char *name;
        std::string answer;
        bool opened;
    };
    // A cancel is opened with "1"; a failure is not opened and carries a text. Scale is 50 in
    // both, so a record wrongly taken over would show up as 50.
    const Case cases[] = {{"cancelled", "1", true}, {"could not save", "保存失败", false}};
    for (const Case &c : cases) {
        setup.answer = c.answer;
        setup.opened = c.opened;
        setup.scale = 50;
        RunPreview(files, 80, [&](TRsPreviewForm &form) {
            job::InstallWindows(&setup);
            TRsPreviewCore &core = *form.Core();
            QTest::keyClicks(core.ScrollBox1, "n");
            const void *before = core.ScrollBox1->Pages().get();
            core.actnFile_Options->trigger();
            EXPECT_EQ(core.ScrollBox1->Pages().get(), before) << c.name;
            // The "n" above went to page 2. A regeneration would have gone back to page 1, as the
            // confirmed case shows.
            EXPECT_EQ(core.ScrollBox1->CurrentPage(), 2) << c.name;
            EXPECT_NE(core.Report()->PrintConfig.Scale, 50) << c.name;
        });
    }
}

TEST_F(PageSetupCommands, ColumnsOpenOnTheirTabAndNeedASuccessfulPrepare) {
    // The list report offers columns; a model report does not.
    const std::string list = files.dir + "/list.xml";
    // copy_file without options throws if the target exists, so the scratch folder must not hold a
    // list.xml yet.
    std::filesystem::copy_file(std::string(QRP_FIXTURES) + "/job/list.xml", list);
    RunPreview(
        files, 80,
        [&](TRsPreviewForm &form) {
            job::InstallWindows(&setup);
            TRsPreviewCore &core = *form.Core();
            ASSERT_TRUE(core.actnFile_Custom->isEnabled());
            const void *before = core.ScrollBox1->Pages().get();
            QTest::keyClick(core.ScrollBox1, Qt::Key_T, Qt::AltModifier);
            EXPECT_EQ(setup.tab, 1);
            EXPECT_NE(core.ScrollBox1->Pages().get(), before);
            // A template that has gone missing: Prepare fails, nothing regenerates.
            std::filesystem::remove(files.templ);
            // Taken again because the first command has already replaced the pages.
            before = core.ScrollBox1->Pages().get();
            core.actnFile_Custom->trigger();
            // The second call shows that the dialog was still asked; it is the step after it that
            // fails, and the old pages and their image stay.
            EXPECT_EQ(setup.calls, 2);
            EXPECT_EQ(core.ScrollBox1->Pages().get(), before);
            EXPECT_TRUE(core.ScrollBox1->HasPageImage());
        },
        list);
}

// With the library's own dialog: cancelling it (Escape) leaves the window
// as it was.
TEST_F(PageSetupCommands, TheLibrarysDialogCancelledChangesNothing) {
    RunPreview(files, 80, [&](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        const void *before = core.ScrollBox1->Pages().get();
        bool answered = false;
        // The trigger below blocks in the dialog's modal loop, so Escape has to come from a timer
        // that fires inside that loop. The form owns the timer.
        auto *watch = new QTimer(&form);
        watch->setInterval(5);
        QObject::connect(watch, &QTimer::timeout, [&answered, watch] {
            QWidget *modal = QApplication::activeModalWidget();
            // The dialog is recognised by its class name in Qt's meta-object, so this test needs
            // no header for it. Other modal widgets, such as the preview itself, are passed over.
            if (!modal || !modal->inherits("qrp::gui::setup::TRsSetupForm"))
                return;
            // Stopped before the key is sent, so that no further tick can answer a second time.
            watch->stop();
            answered = true;
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        watch->start();
        core.actnFile_Options->trigger();
        EXPECT_TRUE(answered);
        EXPECT_EQ(core.ScrollBox1->Pages().get(), before);
        EXPECT_TRUE(form.isVisible());
    });
}

}  // namespace
}  // namespace qrp::testing
