// What users of other previewers reach for, on the real preview window:
// Ctrl+wheel zoom about the mouse, the find bar, export of the shown pages
// and the thumbnail strip, all from the page's context menu and keys; the
// tool bar stays as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/preview/preview_form.h"
#include "preview_test_support.h"
#include "quorreportprint.h"

namespace qrp::testing {
namespace {

using gui::TRsPreviewCore;
using gui::TRsPreviewForm;

void Wheel(gui::PageView &view, QPoint at, int delta, Qt::KeyboardModifiers mods) {
    QWidget *viewport = view.viewport();
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

TEST(PreviewerAdditions, CtrlWheelZoomsByTheStepAboutTheMouseWithinTheLimits) {
    ScratchFiles files;
    UsePdfPrinter(files.pdf_dir);
    RunPreview(files, 120, [](TRsPreviewForm &form) {
        form.resize(600, 500);
        TRsPreviewCore &core = *form.Core();
        gui::PageView &view = *core.ScrollBox1;
        const struct {
            double from;
            int delta;
            double to;
        } steps[] = {
            {100, 120, 110}, {100, -120, 90}, {100, 240, 120}, {195, 120, 200},
            {200, 120, 200}, {15, -120, 10},  {10, -120, 10},  {100, 60, 100},
        };
        for (const auto &s : steps) {
            view.SetZoomFactor(s.from);
            view.RedrawPage();
            for (QScrollBar *bar : {view.horizontalScrollBar(), view.verticalScrollBar()})
                bar->setValue(bar->maximum() / 2);
            const QPoint at(200, 150);
            const QPointF before = view.PagePointAt(at);
            Wheel(view, at, s.delta, Qt::ControlModifier);
            EXPECT_DOUBLE_EQ(view.ZoomFactor(), s.to) << s.from << " " << s.delta;
            EXPECT_EQ(core.cmb_zoom->text(), QString::number(s.to));
            EXPECT_EQ(core.actnZoom_In->isEnabled(), s.to < 200);
            EXPECT_NEAR(view.PageImage().deviceIndependentSize().width(),
                        view.Pages()->PageSize(0).width() * 96 * s.to / 100, 1);
            // The point of the page under the mouse stays there (to a pixel),
            // where the page is large enough to scroll both ways.
            if (s.from >= 100 && s.to >= 100) {
                const QPointF after = view.PagePointAt(at);
                EXPECT_NEAR(after.x(), before.x(), 1.5 / (96 * s.to / 100)) << s.from;
                EXPECT_NEAR(after.y(), before.y(), 1.5 / (96 * s.to / 100)) << s.from;
            }
        }
        // The wheel alone scrolls one line, as before.
        view.SetZoomFactor(100);
        view.verticalScrollBar()->setValue(0);
        Wheel(view, QPoint(300, 250), -120, Qt::NoModifier);
        EXPECT_DOUBLE_EQ(view.ZoomFactor(), 100);
        EXPECT_EQ(view.verticalScrollBar()->value(), gui::PageView::kLineStep);
    });
}

TEST(PreviewerAdditions, TheFindBarFindsAcrossPagesNextPreviousAndNone) {
    ScratchFiles files;
    UsePdfPrinter(files.pdf_dir);
    bool closedByEscape = false;
    RunPreview(files, 120, [&](TRsPreviewForm &form) {
        form.resize(900, 700);
        TRsPreviewCore &core = *form.Core();
        gui::PageView &view = *core.ScrollBox1;
        const int pages = view.PageCount();
        ASSERT_GE(pages, 3);
        view.setFocus();
        QTest::keyClick(view.viewport(), Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(core.FindBar->isVisible());
        EXPECT_EQ(form.focusWidget(), core.edt_find);

        // Letters typed into the find box are the box's, not commands.
        const QString footer = "/" + QString::number(pages) + "页";  // 第k/N页 on every page
        QTest::keyClicks(core.edt_find, "e");
        EXPECT_EQ(view.CurrentPage(), 1);
        EXPECT_EQ(core.edt_find->text(), "e");
        core.edt_find->clear();
        core.edt_find->insert(footer);  // QtTest types ASCII only

        // Enter finds on the shown page, F3 goes on, round to the first page;
        // Shift+F3 goes back.
        std::vector<int> seen;
        QTest::keyClick(core.edt_find, Qt::Key_Return);
        seen.push_back(view.CurrentPage());
        for (int i = 0; i < pages; ++i) {
            QTest::keyClick(core.edt_find, Qt::Key_F3);
            seen.push_back(view.CurrentPage());
        }
        std::vector<int> expected;
        for (int i = 0; i <= pages; ++i)
            expected.push_back(i % pages + 1);
        EXPECT_EQ(seen, expected);
        QTest::keyClick(core.edt_find, Qt::Key_F3, Qt::ShiftModifier);
        EXPECT_EQ(view.CurrentPage(), pages);
        EXPECT_EQ(core.lbl_FindStatus->text(), "第 " + QString::number(pages) + " 页");
        EXPECT_EQ(view.MarkedPage(), pages);
        ASSERT_FALSE(view.Marks().empty());
        // The mark lies where the page has the footer's text.
        const QRectF box = view.Marks().front();
        EXPECT_GT(box.y(), view.Pages()->PageSize(pages - 1).height() / 2);
        EXPECT_GT(box.width(), 0.05);

        // A text that appears on one page only: found there from anywhere.
        core.edt_find->setText("第2/");
        view.GotoPage(pages);
        QTest::keyClick(core.edt_find, Qt::Key_Return);
        EXPECT_EQ(view.CurrentPage(), 2);
        QTest::keyClick(core.edt_find, Qt::Key_F3);
        EXPECT_EQ(view.CurrentPage(), 2);  // and again, the one hit there is

        // No hit: said so, nothing moves.
        core.edt_find->setText("没有这段文字");
        QTest::keyClick(core.edt_find, Qt::Key_Return);
        EXPECT_EQ(core.lbl_FindStatus->text(), "找不到“没有这段文字”");
        EXPECT_EQ(view.CurrentPage(), 2);
        EXPECT_TRUE(view.Marks().empty());

        // Escape closes the bar, only the bar; the next Escape the preview.
        QTest::keyClick(core.edt_find, Qt::Key_Escape);
        EXPECT_FALSE(core.FindBar->isVisible());
        EXPECT_TRUE(form.isVisible());
        QTest::keyClick(view.viewport(), Qt::Key_Escape);
        closedByEscape = !form.isVisible();
    });
    EXPECT_TRUE(closedByEscape);
}

TEST(PreviewerAdditions, ThePageMenuOffersTheAdditionsAndTheToolBarIsAsItWas) {
    ScratchFiles files;
    UsePdfPrinter(files.pdf_dir);
    RunPreview(files, 40, [](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        QStringList texts;
        const std::unique_ptr<QMenu> menu = core.MakePageMenu();
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                texts << action->text();
        EXPECT_EQ(texts, (QStringList{"查找…", "导出 PDF…", "导出图片 (PNG)…", "导出 Excel…",
                                      "页面缩略图"}));
        QStringList tools;
        for (QAction *action : core.ToolBar1->actions())
            tools << action->objectName();
        for (const char *added :
             {"actnFind", "actnExport_Pdf", "actnExport_Png", "actnExport_Xlsx", "actnThumbnails"})
            EXPECT_FALSE(tools.contains(added)) << added;
    });
}

// The export of the shown pages is the library's own: the PDF's text is
// the direct export's, PNG pages come one a page, and a file that cannot be
// written leaves nothing behind.
TEST(PreviewerAdditions, ExportFromThePreviewWritesWhatTheDirectExportWrites) {
    ScratchFiles files;
    UsePdfPrinter(files.pdf_dir);
    const std::string direct = files.dir + "/direct.pdf";
    QrpDataSet *data = OrdersDataSet(120);
    QrpExportRequest request{sizeof(QrpExportRequest),
                             files.templ.c_str(),
                             files.config.c_str(),
                             files.settings.c_str(),
                             data,
                             nullptr,
                             nullptr,
                             nullptr,
                             "pdf",
                             direct.c_str()};
    char *msg = nullptr;
    ASSERT_TRUE(qrp_export(&request, &msg)) << (msg ? msg : "");
    free(msg);
    qrp_dataset_free(data);

    const std::string shown = files.dir + "/shown.pdf";
    const std::string workbook = files.dir + "/shown.xlsx";
    const std::string pngs = files.dir + "/page-%d.png";
    int pages = 0;
    QString status;
    RunPreview(files, 120, [&](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        pages = core.ScrollBox1->PageCount();
        // The menu's command asks for the file; the test answers.
        TRsPreviewCore::SetSaveFileChooser(
            [&](QWidget *, const QString &caption, const QString &filter, const QString &) {
                EXPECT_EQ(caption, "导出 PDF");
                EXPECT_TRUE(filter.contains("*.pdf"));
                return QString::fromStdString(shown);
            });
        core.actnExport_Pdf->trigger();
        status = core.StatusBar1->currentMessage();
        QString error;
        EXPECT_TRUE(core.ExportShownPages(TRsPreviewCore::ExportKind::Png,
                                          QString::fromStdString(pngs), &error))
            << error.toStdString();
        // The workbook is the Excel export's; the pages shown stay.
        const void *before = core.ScrollBox1->Pages().get();
        EXPECT_TRUE(core.ExportShownPages(TRsPreviewCore::ExportKind::Xlsx,
                                          QString::fromStdString(workbook), &error))
            << error.toStdString();
        EXPECT_EQ(core.ScrollBox1->Pages().get(), before);
        EXPECT_FALSE(core.ExportShownPages(TRsPreviewCore::ExportKind::Pdf,
                                           QString::fromStdString(files.dir + "/none/x.pdf"),
                                           &error));
        EXPECT_FALSE(error.isEmpty());
    });
    TRsPreviewCore::SetSaveFileChooser(nullptr);
    ASSERT_TRUE(std::filesystem::exists(shown));
    EXPECT_EQ(status, QString::fromStdString("已导出到 " + shown));
    EXPECT_EQ(PdfPages(shown), pages);
    EXPECT_EQ(PdfText(shown), PdfText(direct));
    for (int page = 1; page <= pages; ++page) {
        const QImage image(
            QString::fromStdString(files.dir + "/page-" + std::to_string(page) + ".png"));
        EXPECT_EQ(image.size(), QSize(794, 1123)) << page;  // A4 at 96 dpi
    }
    EXPECT_FALSE(
        std::filesystem::exists(files.dir + "/page-" + std::to_string(pages + 1) + ".png"));
    EXPECT_FALSE(std::filesystem::exists(files.dir + "/none"));
    // The workbook holds the rows: the last customer of the 120 is there.
    const std::string cells = RunTool(
        "/usr/bin/python3 -c 'import sys, openpyxl\n"
        "for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):\n"
        "    print(*row)' '" +
        workbook + "' 2>&1");
    EXPECT_NE(cells.find("客户120"), std::string::npos) << cells.substr(0, 400);
}

TEST(PreviewerAdditions, ThumbnailsNumberThePagesDrawWhatIsInViewAndGoThere) {
    ScratchFiles files;
    UsePdfPrinter(files.pdf_dir);
    RunPreview(files, 600, [](TRsPreviewForm &form) {
        form.resize(900, 600);
        TRsPreviewCore &core = *form.Core();
        gui::ThumbnailStrip &strip = *core.Thumbnails;
        const int pages = core.ScrollBox1->PageCount();
        ASSERT_GE(pages, 10);
        EXPECT_FALSE(strip.isVisible());
        core.actnThumbnails->setChecked(true);
        core.actnThumbnails->trigger();  // toggles back off: the menu's own click
        EXPECT_FALSE(strip.isVisible());
        core.actnThumbnails->trigger();
        ASSERT_TRUE(strip.isVisible());
        ASSERT_EQ(strip.count(), pages);
        for (int page = 1; page <= pages; ++page)
            EXPECT_EQ(strip.item(page - 1)->text(), QString::number(page));
        QApplication::processEvents();
        strip.DrawVisible();
        EXPECT_TRUE(strip.HasPicture(1));
        EXPECT_FALSE(strip.HasPicture(pages)) << "drawn before it was in view";

        // A click goes to the page; paging moves the strip's mark.
        strip.scrollToItem(strip.item(6));
        QApplication::processEvents();
        const QRect seventh = strip.visualItemRect(strip.item(6));
        QTest::mouseClick(strip.viewport(), Qt::LeftButton, {}, seventh.center());
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 7);
        EXPECT_FALSE(core.actnPage_Previous->isEnabled() == false);
        core.actnPage_Last->trigger();
        EXPECT_EQ(strip.currentRow(), pages - 1);
        strip.DrawVisible();
        EXPECT_TRUE(strip.HasPicture(pages));
    });
}

}  // namespace
}  // namespace qrp::testing
