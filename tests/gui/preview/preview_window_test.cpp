// The modal preview window, opened by PrintReport with Preview true and
// driven by keys and clicks while its modal loop runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <vector>

#include "device/scripted_backend.h"
#include "gui/preview/preview_form.h"
#include "gui/status_window.h"
#include "job/printer_target.h"
#include "job/report_job.h"
#include "preview_test_support.h"

namespace qrp::testing {
namespace {

using gui::TRsPreviewCore;
using gui::TRsPreviewForm;

// 10 rows of the orders report make one page, 80 rows three.
constexpr int kOnePage = 10;
constexpr int kThreePages = 80;

// Each test opens its previews on the scripted printer, whose recorded jobs can be read back, with
// settings that tie orders.xml to the printer Office on A4. Tests that print real PDF files switch
// the printer and rewrite printers.xml after SetUp.
class PreviewWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        scripted = UseScriptedPrinter(files.pdf_dir);
        files.Write("printers.xml",
                    "<PrinterSet><Report><Name>orders.xml</Name><Printer>"
                    "<DriverName>Office</DriverName><Paper>A4</Paper></Printer></Report>"
                    "</PrinterSet>");
    }
    // Runs after each test of the fixture, so a form, message box or status window left visible
    // fails the test that left it and not a later one.
    void TearDown() override { EXPECT_EQ(VisibleTopLevels(), 0) << "a window was left open"; }

    ScratchFiles files;
    std::shared_ptr<device::ScriptedBackend> scripted;
};

// Presses one key on the target, or on the page view when the target is null. QTest delivers the
// key to that widget directly, so the focus need not be moved there first.
void Key(TRsPreviewForm &form, QWidget *target, Qt::Key key,
         Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(target ? target : form.Core()->ScrollBox1, key, mods);
}

struct Enabled {
    bool first, previous, next, last;
};

// Fills Enabled by position, so the order here must stay that of its fields: first, previous,
// next, last.
Enabled Navigation(const TRsPreviewCore &core) {
    return {core.actnPage_First->isEnabled(), core.actnPage_Previous->isEnabled(),
            core.actnPage_Next->isEnabled(), core.actnPage_Last->isEnabled()};
}

// Checks the state before any input: page 1 of 3 at zoom 100, with page box, page count, status
// line and zoom box agreeing on it.
TEST_F(PreviewWindow, ShowsTheFirstPageMaximisedWithItsCaptionAndTexts) {
    const PreviewRun run = RunPreview(files, kThreePages, [](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        EXPECT_TRUE(form.isModal());
        EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
        EXPECT_EQ(form.windowTitle().toStdString(), "报表预览  -- [ 订单清单 ]");
        EXPECT_EQ(core.ScrollBox1->PageCount(), 3);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 1);
        EXPECT_EQ(core.edt_page->text().toStdString(), "1");
        EXPECT_EQ(core.lbl_Page->text().toStdString(), "共 3页");
        // The text is compared exactly, including the leading space and the run of spaces between
        // the page and the zoom.
        EXPECT_EQ(core.StatusText->text().toStdString(), " 第 1 页/总共 3页        当前缩放: 100%");
        EXPECT_EQ(core.cmb_zoom->text().toStdString(), "100");
        EXPECT_FALSE(core.cmb_zoom->isEnabled());
        EXPECT_TRUE(core.ScrollBox1->HasPageImage());
        // The orders report is a model report: no user columns, copies allowed.
        EXPECT_FALSE(core.actnFile_Custom->isEnabled());
        EXPECT_TRUE(core.edt_copies->isEnabled());
        // Hints and shortcuts as the tool bar shows them.
        EXPECT_EQ(core.actnZoom_In->toolTip().toStdString(), "查看放大(+)");
        EXPECT_EQ(core.actnZoom_out->toolTip().toStdString(), "查看缩小(-)");
        EXPECT_EQ(core.actnZoom_In->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Plus));
        EXPECT_EQ(core.actnZoom_out->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Minus));
    });
    // The expectations above run inside the drive. Without this check a preview that failed to
    // open would skip them all and the test would still pass.
    EXPECT_TRUE(run.shown);
    EXPECT_TRUE(run.result) << run.msg;
}

// CaptionFor needs no form, so this is a plain test without the fixture's printer and files. An
// empty title gives the bare caption without the dashes and brackets.
TEST(PreviewCaption, NamesTheReportTitleWhenThereIsOne) {
    EXPECT_EQ(TRsPreviewForm::CaptionFor("").toStdString(), "报表预览");
    EXPECT_EQ(TRsPreviewForm::CaptionFor("月度明细").toStdString(), "报表预览  -- [ 月度明细 ]");
}

// The column command is enabled for the list report alone, and the copies box for the model and
// the list report but not for the position report.
TEST_F(PreviewWindow, ColumnsAndCopiesFollowTheKindOfReport) {
    struct Case {
        const char *name;
        std::string config;  // empty: the orders model report
        bool columns, copies;
    };
    // An empty config makes RunPreview fall back to the configuration in files, which is the
    // orders model report.
    const Case cases[] = {
        {"model report", "", false, true},
        {"list report", std::string(QRP_FIXTURES) + "/job/list.xml", true, true},
        {"position report", std::string(QRP_SOURCE_DIR) + "/samples/position/report.xml", false,
         false},
    };
    for (const Case &c : cases) {
        const PreviewRun run = RunPreview(
            files, kOnePage,
            [&](TRsPreviewForm &form) {
                TRsPreviewCore &core = *form.Core();
                EXPECT_EQ(core.actnFile_Custom->isEnabled(), c.columns) << c.name;
                EXPECT_EQ(core.edt_copies->isEnabled(), c.copies) << c.name;
                EXPECT_EQ(core.panelCopies->isEnabled(), c.copies) << c.name;
            },
            c.config);
        // Tells a case whose window did not open from one that passed, and shows the message
        // PrintReport gave.
        EXPECT_TRUE(run.shown) << c.name << ": " << run.msg;
    }
}

// First and previous are enabled from page 2 on, next and last up to the page before the last, so
// a report of one page has all four disabled. The letters n, p, e and b move to the next,
// previous, last and first page. For example e then P on three pages goes 1, 3, 2, where all four
// are enabled.
TEST_F(PreviewWindow, NavigationIsEnabledByThePage) {
    struct Case {
        const char *name;
        int rows;
        // Upper and lower case are mixed on purpose in the cases: n, p and e are typed in both
        // forms and must act alike.
        std::vector<char> letters;  // typed before the check
        int page;
        Enabled enabled;
    };
    const Case cases[] = {
        {"one page", kOnePage, {}, 1, {false, false, false, false}},
        {"one page, n and p do nothing, e stays",
         kOnePage,
         {'n', 'N', 'p', 'P', 'e'},
         1,
         {false, false, false, false}},
        {"first of three", kThreePages, {}, 1, {false, false, true, true}},
        {"middle", kThreePages, {'n'}, 2, {true, true, true, true}},
        {"last", kThreePages, {'E'}, 3, {true, true, false, false}},
        {"back to the first", kThreePages, {'e', 'b'}, 1, {false, false, true, true}},
        {"p from the last", kThreePages, {'e', 'P'}, 2, {true, true, true, true}},
    };
    for (const Case &c : cases) {
        RunPreview(files, c.rows, [&](TRsPreviewForm &form) {
            TRsPreviewCore &core = *form.Core();
            // Typed one after another into the view, so each letter acts on the page the one
            // before it led to.
            for (char letter : c.letters)
                QTest::keyClicks(core.ScrollBox1, QString(QChar(letter)));
            EXPECT_EQ(core.ScrollBox1->CurrentPage(), c.page) << c.name;
            const Enabled e = Navigation(core);
            EXPECT_EQ(e.first, c.enabled.first) << c.name;
            EXPECT_EQ(e.previous, c.enabled.previous) << c.name;
            EXPECT_EQ(e.next, c.enabled.next) << c.name;
            EXPECT_EQ(e.last, c.enabled.last) << c.name;
        });
    }
}

// Walks 1, 2, 3, 2, 1 by a tool button and then by Alt shortcuts. Alt+End is sent to the page box
// and the others to the view, so the shortcuts are shown to work from both.
TEST_F(PreviewWindow, ToolButtonsAndShortcutsNavigate) {
    RunPreview(files, kThreePages, [](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        auto *next = core.findChild<QToolButton *>("btn_actnPage_Next");
        // A failed ASSERT in a drive leaves just the lambda. RunPreview then still closes the
        // window, so PrintReport can return.
        ASSERT_NE(next, nullptr);
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 2);
        Key(form, core.edt_page, Qt::Key_End, Qt::AltModifier);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 3);
        // With Alt the key changes the page wherever the view is scrolled. Without it Page Up
        // scrolls first, as ScrollingCrossesPageEnds shows.
        Key(form, nullptr, Qt::Key_PageUp, Qt::AltModifier);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 2);
        Key(form, nullptr, Qt::Key_Home, Qt::AltModifier);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 1);
        EXPECT_EQ(core.StatusText->text().toStdString(), " 第 1 页/总共 3页        当前缩放: 100%");
    });
}

// One step is 10 and the range is 10 to 200. From 195 a step in would give 205 and is cut to 200;
// from 15 a step out would give 5 and is raised to 10. At a limit the action that would go past it
// is disabled while the other stays enabled.
TEST_F(PreviewWindow, ZoomStaysWithinItsLimits) {
    struct Case {
        const char *name;
        double start;
        // The equals sign counts as plus, so zooming in needs no Shift on keyboards that have both
        // on one key. Two of them take 100 to 120.
        const char *keys;  // typed characters
        double zoom;
        bool inEnabled, outEnabled;
    };
    const Case cases[] = {
        {"in from 100", 100, "+", 110, true, true},
        {"equals zooms in", 100, "==", 120, true, true},
        {"in from 195 is clamped", 195, "+", 200, false, true},
        {"in at 200 stays", 200, "+", 200, false, true},
        {"out from 15 is raised to 10", 15, "-", 10, true, false},
        {"out at 10 stays", 10, "-", 10, true, false},
    };
    for (const Case &c : cases) {
        RunPreview(files, kOnePage, [&](TRsPreviewForm &form) {
            TRsPreviewCore &core = *form.Core();
            core.ScrollBox1->SetZoomFactor(c.start);
            // The start zoom is set on the view directly and not through an action, so the actions
            // are brought up to date before the keys are typed.
            core.RefreshActions();
            QTest::keyClicks(core.ScrollBox1, c.keys);
            EXPECT_DOUBLE_EQ(core.ScrollBox1->ZoomFactor(), c.zoom) << c.name;
            EXPECT_EQ(core.actnZoom_In->isEnabled(), c.inEnabled) << c.name;
            EXPECT_EQ(core.actnZoom_out->isEnabled(), c.outEnabled) << c.name;
            // The box shows the zoom as a whole number without a percent sign, so 110 reads "110".
            EXPECT_EQ(core.cmb_zoom->text().toStdString(), std::to_string(int(c.zoom))) << c.name;
        });
    }
}

// Alt+Plus goes from 100 to 110, and two Alt+Minus from there to 90. Alt+W and Alt+F then choose
// the zoom from the size of the view, so the checks compare the page image with the viewport
// instead of naming a zoom.
TEST_F(PreviewWindow, ZoomShortcutsFollowTheirHints) {
    RunPreview(files, kOnePage, [](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        Key(form, nullptr, Qt::Key_Plus, Qt::AltModifier);
        EXPECT_DOUBLE_EQ(core.ScrollBox1->ZoomFactor(), 110);
        Key(form, nullptr, Qt::Key_Minus, Qt::AltModifier);
        Key(form, nullptr, Qt::Key_Minus, Qt::AltModifier);
        EXPECT_DOUBLE_EQ(core.ScrollBox1->ZoomFactor(), 90);
        // Page width fills the view's width; the whole page fits both ways.
        Key(form, nullptr, Qt::Key_W, Qt::AltModifier);
        const QImage &wide = core.ScrollBox1->PageImage();
        EXPECT_LE(wide.width(), core.ScrollBox1->viewport()->width());
        // The page may be up to a tenth narrower than the view, which leaves room for its margins.
        // The upper bound before it keeps the page from running past the sides.
        EXPECT_GE(wide.width(), core.ScrollBox1->viewport()->width() * 0.9);
        Key(form, nullptr, Qt::Key_F, Qt::AltModifier);
        // Fetched again after the key, because the new zoom gives the view another page image.
        const QImage &whole = core.ScrollBox1->PageImage();
        EXPECT_LE(whole.height(), core.ScrollBox1->viewport()->height());
        EXPECT_LE(whole.width(), core.ScrollBox1->viewport()->width());
        // A maximum of 0 means there is nothing to scroll: the page fits together with its
        // margins.
        EXPECT_EQ(core.ScrollBox1->verticalScrollBar()->maximum(), 0);
    });
}

// Enter takes the number in the box, brought into 1 to the page count: 25 of three pages becomes
// 3, and 0 becomes 1. A blank box keeps the current page and shows its number again. Characters
// other than digits do not reach the text, so "2." is read as 2.
TEST_F(PreviewWindow, PageBoxEntries) {
    struct Case {
        const char *name;
        const char *typed;  // after clearing the box; Enter follows
        int page;
        const char *box;
    };
    const Case cases[] = {
        {"a page", "2", 2, "2"},
        {"beyond the last", "25", 3, "3"},
        {"blank", "", 1, "1"},
        {"zero goes to the first", "0", 1, "1"},
        {"letters are no input", "az", 1, "1"},
        {"a full stop is no input", "2.", 2, "2"},
    };
    for (const Case &c : cases) {
        RunPreview(files, kThreePages, [&](TRsPreviewForm &form) {
            TRsPreviewCore &core = *form.Core();
            core.edt_page->setFocus();
            core.edt_page->selectAll();
            // Empties the box first. The blank case types nothing, so without this it would submit
            // the old number.
            QTest::keyClick(core.edt_page, Qt::Key_Backspace);
            QTest::keyClicks(core.edt_page, c.typed);
            QTest::keyClick(core.edt_page, Qt::Key_Return);
            EXPECT_EQ(core.ScrollBox1->CurrentPage(), c.page) << c.name;
            EXPECT_EQ(core.edt_page->text().toStdString(), c.box) << c.name;
            // After Enter the whole text is selected again, so the next number typed replaces the
            // old one instead of being added to it.
            EXPECT_EQ(core.edt_page->selectedText(), core.edt_page->text()) << c.name;
        });
    }
}

// The boxes refuse letters as text but pass the command letters on: e in the page box goes to page
// 3, b back to page 1, and n in the copies box to page 2.
TEST_F(PreviewWindow, CommandLettersInTheBoxesActOnTheView) {
    RunPreview(files, kThreePages, [](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        core.edt_page->setFocus();
        QTest::keyClicks(core.edt_page, "e");
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 3);
        QTest::keyClicks(core.edt_page, "b");
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 1);
        // The page box follows the move, and the typed letter has not entered it.
        EXPECT_EQ(core.edt_page->text().toStdString(), "1");
        // The three boxes have their whole texts selected.
        EXPECT_EQ(core.edt_page->selectedText(), core.edt_page->text());
        EXPECT_EQ(core.edt_copies->selectedText(), core.edt_copies->text());
        EXPECT_EQ(core.cmb_zoom->selectedText(), core.cmb_zoom->text());
        QTest::keyClicks(core.edt_copies, "n");
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 2);
        // The copies box keeps its number although the letter was typed into it.
        EXPECT_EQ(core.edt_copies->text().toStdString(), "1");
    });
}

// Follows the text while it is typed and again after Enter. A 0 is refused as the first digit but
// accepted after another one, so "0" leaves the box blank while "20" and "100" go in whole. The
// fourth digit of "1234" is dropped, which gives 123.
TEST_F(PreviewWindow, CopiesBoxTakesOneTo999) {
    struct Case {
        const char *name;
        const char *typed;  // into the cleared box
        const char *box;
        int value;
    };
    const Case cases[] = {
        {"no leading zero", "0", "", 1},
        {"digits one by one", "100", "100", 100},
        {"at most three digits", "1234", "123", 123},
        {"letters and signs are no input", "a-.7", "7", 7},
        {"zeros after a digit", "20", "20", 20},
    };
    for (const Case &c : cases) {
        RunPreview(files, kOnePage, [&](TRsPreviewForm &form) {
            TRsPreviewCore &core = *form.Core();
            core.edt_copies->setFocus();
            core.edt_copies->selectAll();
            QTest::keyClick(core.edt_copies, Qt::Key_Backspace);
            QTest::keyClicks(core.edt_copies, c.typed);
            EXPECT_EQ(core.edt_copies->text().toStdString(), c.box) << c.name;
            // A blank box already counts as one copy before it is left, so the value is 1 while
            // the text is still empty.
            EXPECT_EQ(core.CopiesValue(), c.value) << c.name;
            // Leaving the box: blank becomes 1.
            QTest::keyClick(core.edt_copies, Qt::Key_Return);
            // An expected text that is empty stands for the blank box, which Enter turns into "1".
            // The other texts must come through Enter unchanged.
            EXPECT_EQ(core.edt_copies->text().toStdString(), *c.box ? c.box : "1") << c.name;
        });
    }
}

// Text can enter the box without key presses, so the check must hold for the text itself and not
// just for typed keys.
TEST_F(PreviewWindow, PastedCopiesAreCheckedToo) {
    RunPreview(files, kOnePage, [](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        core.edt_copies->selectAll();
        core.edt_copies->insert("0x9");  // as a paste or a drop inserts
        // The whole insertion is refused and the selected "1" is back. The valid digit 9 is not
        // picked out of it.
        EXPECT_EQ(core.edt_copies->text().toStdString(), "1");
        core.edt_copies->selectAll();
        core.edt_copies->insert("42");
        EXPECT_EQ(core.CopiesValue(), 42);
    });
}

// Page Up and Page Down go over to the neighbouring page once the view is at the page's end, and
// plain Up and Down do so only with Ctrl. Going forward lands at the top of the next page, going
// back at the bottom of the previous one, so reading continues where it left off.
TEST_F(PreviewWindow, ScrollingCrossesPageEnds) {
    RunPreview(files, kThreePages, [](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        QScrollBar *v = core.ScrollBox1->verticalScrollBar();
        // If the page fitted the view, value and maximum would both be 0 and the checks of top and
        // bottom below would show nothing.
        ASSERT_GT(v->maximum(), 0) << "the page must be taller than the view";
        // Page Down to the bottom of page 1, then once more: page 2 from its top.
        for (int i = 0; i < 50 && v->value() < v->maximum(); ++i)
            Key(form, nullptr, Qt::Key_PageDown);
        // The loop ends at the bottom or after 50 presses. This tells the two apart, so a Page
        // Down that does not scroll fails here instead of looping forever.
        EXPECT_EQ(v->value(), v->maximum());
        // Reaching the bottom does not change the page yet; it takes one more press.
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 1);
        Key(form, nullptr, Qt::Key_PageDown);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 2);
        EXPECT_EQ(v->value(), 0);
        // Page Up at the top of page 2: page 1 at its bottom.
        Key(form, nullptr, Qt::Key_PageUp);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 1);
        EXPECT_EQ(v->value(), v->maximum());
        // Home and End, also from the page box.
        Key(form, core.edt_page, Qt::Key_Home);
        // Sent to the page box, Home and End scroll the view instead of moving the cursor in the
        // text.
        EXPECT_EQ(v->value(), 0);
        Key(form, core.edt_page, Qt::Key_End);
        EXPECT_EQ(v->value(), v->maximum());
        // Down at the bottom stays; Ctrl+Down goes on to the next page.
        Key(form, nullptr, Qt::Key_Down);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 1);
        Key(form, nullptr, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 2);
        EXPECT_EQ(v->value(), 0);
        // Up at the top stays; Ctrl+Up goes back to the bottom of page 1.
        Key(form, nullptr, Qt::Key_Up);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 2);
        Key(form, nullptr, Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 1);
        EXPECT_EQ(v->value(), v->maximum());
        // On the last page Page Down at the bottom keeps the view there.
        QTest::keyClicks(core.ScrollBox1, "e");
        Key(form, nullptr, Qt::Key_End);
        Key(form, nullptr, Qt::Key_PageDown);
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 3);
        // There is no page after the third, so the press neither wraps round to page 1 nor moves
        // the view.
        EXPECT_EQ(v->value(), v->maximum());
        // A key with other modifiers is not the view's.
        Key(form, nullptr, Qt::Key_Home, Qt::ShiftModifier);
        // The view was at the bottom, so a Shift+Home treated as plain Home would have moved it to
        // 0.
        EXPECT_EQ(v->value(), v->maximum());
    });
}

// Right alone does nothing, Ctrl+Right moves one single step, and Ctrl+Shift moves one page step
// either way.
TEST_F(PreviewWindow, HorizontalScrollingNeedsCtrl) {
    RunPreview(files, kOnePage, [](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        core.ScrollBox1->SetZoomFactor(200);
        QScrollBar *h = core.ScrollBox1->horizontalScrollBar();
        // Zoom 200 is there to make the page wider than the view. Without a horizontal range the
        // checks below could not tell a step from no step.
        ASSERT_GT(h->maximum(), 0);
        Key(form, nullptr, Qt::Key_Right);
        EXPECT_EQ(h->value(), 0);
        Key(form, nullptr, Qt::Key_Right, Qt::ControlModifier);
        EXPECT_EQ(h->value(), h->singleStep());
        Key(form, nullptr, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        // A move past the end stops at the maximum. With a single step of 20, a page step of 700
        // and a maximum of 600, the value goes from 20 to 600 and not to 720.
        EXPECT_EQ(h->value(), std::min(h->maximum(), h->singleStep() + h->pageStep()));
        Key(form, nullptr, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        // Repeats the calculation of the step right and takes one page step off, stopping at 0. In
        // the same example 600 less 700 gives 0, while with a maximum of 800 the value goes 20,
        // 720 and back to 20.
        EXPECT_EQ(h->value(), std::max(0, std::min(h->maximum(), h->singleStep() + h->pageStep()) -
                                              h->pageStep()));
    });
}

// One notch is an angle of 120, and a negative angle scrolls down. The checks add up over the
// whole test, as the view is not put back to the top in between.
TEST_F(PreviewWindow, TheWheelScrollsOneLinePerNotch) {
    RunPreview(files, kOnePage, [](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        QScrollBar *v = core.ScrollBox1->verticalScrollBar();
        // Builds the event by hand, because the angle and the pixel distance must be set
        // separately. A null pixel point stands for a mouse that reports no pixels.
        const auto wheel = [&](QWidget *target, QPoint angle, QPoint pixels) {
            QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), pixels, angle,
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // sendEvent handles the event before it returns, so the scroll bar can be read right
            // after the call.
            QApplication::sendEvent(target, &event);
        };
        QWidget *view = core.ScrollBox1->viewport();
        wheel(view, QPoint(0, -120), QPoint());
        EXPECT_EQ(v->value(), v->singleStep());
        // Half notches add up (a touchpad's small steps).
        wheel(view, QPoint(0, -60), QPoint());
        // The first 60 moves nothing but is remembered; the second makes it 120, one full notch.
        EXPECT_EQ(v->value(), v->singleStep());
        wheel(view, QPoint(0, -60), QPoint());
        EXPECT_EQ(v->value(), 2 * v->singleStep());
        // The platform's pixels where it gives them; over the tool bar too.
        wheel(core.edt_page, QPoint(0, -120), QPoint(0, -7));
        // Pixels win over the angle: the event carries a whole notch as well, yet the view moves
        // by 7 and not by a single step.
        EXPECT_EQ(v->value(), 2 * v->singleStep() + 7);
        wheel(view, QPoint(0, 240), QPoint());
        // Two notches up take off the two single steps scrolled so far, and the 7 pixels remain.
        EXPECT_EQ(v->value(), 7);
    });
}

// Two copies become two jobs with a copy count of 1 each, not one job that leaves the copying to
// the printer. Printing twice therefore gives four jobs.
TEST_F(PreviewWindow, PrintsTheRangeOfTheRecordOnceForEachCopyTwice) {
    RunPreview(files, kThreePages, [&](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        job::TRvReport &job = *core.Report();
        // The range is set on the job's print settings directly, as pages 2 to 3, and the copies
        // come from the box of the window.
        job.PrintConfig.Valid = true;
        job.PrintConfig.RangeType = 1;
        job.PrintConfig.PageFrom = 2;
        job.PrintConfig.PageTo = 3;
        core.edt_copies->setText("2");
        QTest::keyClick(core.ScrollBox1, Qt::Key_P, Qt::AltModifier);
        ASSERT_EQ(scripted->jobs.size(), 2u);
        // And again: the shown pages stay, printing does not use them up.
        QTest::keyClick(core.ScrollBox1, Qt::Key_P, Qt::AltModifier);
        ASSERT_EQ(scripted->jobs.size(), 4u);
        // All three pages are still there although just two of them were printed.
        EXPECT_EQ(core.ScrollBox1->PageCount(), 3);
        EXPECT_TRUE(core.ScrollBox1->HasPageImage());
    });
    // Checked again outside the drive, because a failed ASSERT in there ends the drive alone and
    // the test goes on from here.
    ASSERT_EQ(scripted->jobs.size(), 4u);
    for (const device::RecordedJob &job : scripted->jobs) {
        // The printer is the one the fixture's printers.xml names for orders.xml.
        EXPECT_EQ(job.printer, "Office");
        EXPECT_EQ(job.copies, 1);
        EXPECT_EQ(job.title, "订单清单");
    }
}

// The scripted printer tells how many jobs there were; this test looks inside them. Two copies of
// pages 2 to 3 must give two PDF files of two pages each, and not one file of four.
TEST_F(PreviewWindow, EachPrintedCopyHoldsThePagesOfTheRange) {
    UsePdfPrinter(files.pdf_dir);
    // Replaces the fixture's settings, which name Office, so that the report goes to the PDF
    // printer.
    files.Write("printers.xml",
                "<PrinterSet><Report><Name>orders.xml</Name><Printer>"
                "<DriverName>PDF</DriverName><Paper>A4</Paper></Printer></Report></PrinterSet>");
    RunPreview(files, kThreePages, [&](TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        core.Report()->PrintConfig.Valid = true;
        core.Report()->PrintConfig.RangeType = 1;
        core.Report()->PrintConfig.PageFrom = 2;
        core.Report()->PrintConfig.PageTo = 3;
        core.edt_copies->setText("2");
        core.actnFile_Print->trigger();
    });
    const std::vector<std::string> pdfs = files.PdfFiles();
    ASSERT_EQ(pdfs.size(), 2u);
    for (const std::string &pdf : pdfs) {
        EXPECT_EQ(PdfPages(pdf), 2) << pdf;
        const std::string text = PdfText(pdf);
        // The printed pages keep the numbers they have in the whole report: page 2 still reads 2
        // of 3 although it comes first in the file.
        EXPECT_NE(text.find("第2/3页"), std::string::npos) << text;
        EXPECT_NE(text.find("第3/3页"), std::string::npos) << text;
        EXPECT_EQ(text.find("第1/3页"), std::string::npos) << text;
    }
}

// What was printed from the preview is kept for the caller to tell the
// user: quorprint preview names the files of the PDF printer.
TEST_F(PreviewWindow, PrintingKeepsWhereEachJobWent) {
    UsePdfPrinter(files.pdf_dir);
    files.Write("printers.xml",
                "<PrinterSet><Report><Name>orders.xml</Name><Printer>"
                "<DriverName>PDF</DriverName><Paper>A5</Paper></Printer></Report></PrinterSet>");
    (void)job::TakePrintDestinations();
    // The destinations were taken once just before this, which drops what earlier prints left. The
    // two counted below are therefore from this preview.
    RunPreview(files, kThreePages, [&](TRsPreviewForm &form) {
        form.Core()->edt_copies->setText("2");
        form.Core()->actnFile_Print->trigger();
    });
    const std::vector<job::PrintDestination> went = job::TakePrintDestinations();
    const std::vector<std::string> pdfs = files.PdfFiles();
    ASSERT_EQ(went.size(), 2u);
    ASSERT_EQ(pdfs.size(), 2u);
    std::vector<std::string> outputs;
    for (const job::PrintDestination &d : went) {
        EXPECT_EQ(d.printer, "PDF");
        EXPECT_EQ(d.kind, "pdf");
        // The paper comes from the settings written above. A5 differs from the A4 of the fixture,
        // so a stale setting would show.
        EXPECT_EQ(d.paper, "A5");
        outputs.insert(outputs.end(), d.outputs.begin(), d.outputs.end());
    }
    // Both lists are sorted because the order of the files in the folder need not be the order of
    // printing.
    std::sort(outputs.begin(), outputs.end());
    std::vector<std::string> sorted = pdfs;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(outputs, sorted);
    // Taking the destinations also clears them, so a second call finds none.
    EXPECT_TRUE(job::TakePrintDestinations().empty());
}

// Covers a printer that is not ready, a refused job and a range without pages. On three pages 2 to
// 99 is cut to 2 to 3 and prints one job without a message, while 7 to 9 leaves nothing and brings
// up a box.
TEST_F(PreviewWindow, PrintingReportsWhatStoppedIt) {
    struct Case {
        const char *name;
        int status;          // the printer's status word; 0 ready
        std::string submit;  // the printer refuses jobs with this text
        int from, to;
        const char *message;
        size_t jobs;
    };
    const Case cases[] = {
        {"printer not ready", 5, "", 1, 1, "", 0},
        {"printer refuses the job", 0, "卡纸", 1, 1, "提示|打印时发生错误，请检查打印机！", 0},
        {"range beyond the report is cut", 0, "", 2, 99, "", 1},
        {"nothing left in the range", 0, "", 7, 9, "提示|打印范围内没有可打印的页面！", 0},
    };
    for (const Case &c : cases) {
        // The backend is shared by all cases, so the jobs of the case before would otherwise be
        // counted again.
        scripted->jobs.clear();
        device::ScriptedPrinter *office = scripted->Find("Office");
        office->status.status_word = c.status;
        office->submit_error = c.submit;
        std::string seen;
        RunPreview(files, kThreePages, [&](TRsPreviewForm &form) {
            TRsPreviewCore &core = *form.Core();
            core.Report()->PrintConfig.Valid = true;
            core.Report()->PrintConfig.RangeType = 1;
            core.Report()->PrintConfig.PageFrom = c.from;
            core.Report()->PrintConfig.PageTo = c.to;
            // Must be set up before the print starts, since the message box blocks trigger until
            // it is answered. If no box comes, the watch ends with the form and seen stays empty.
            AnswerNextMessageBox(&form, &seen);
            core.actnFile_Print->trigger();
        });
        // A case with a message expects exactly that caption and text. For a printer that is not
        // ready just the caption is checked, as the table leaves its message empty. In the
        // remaining case no box may appear at all.
        if (*c.message)
            EXPECT_EQ(seen, c.message) << c.name;
        else if (c.status != 0)
            EXPECT_EQ(seen.rfind("提示|", 0), 0u) << c.name << ": " << seen;
        else
            EXPECT_EQ(seen, "") << c.name;
        EXPECT_EQ(scripted->jobs.size(), c.jobs) << c.name;
        office->status.status_word = 0;
        office->submit_error.clear();
    }
}

// However the user leaves the preview, PrintReport counts it as success, even though nothing was
// printed.
TEST_F(PreviewWindow, EveryWayOfClosingReturnsTrue) {
    struct Case {
        const char *name;
        std::function<void(TRsPreviewForm &)> close;
    };
    const Case cases[] = {
        {"Escape", [](TRsPreviewForm &f) { Key(f, nullptr, Qt::Key_Escape); }},
        {"Escape in the page box",
         [](TRsPreviewForm &f) { Key(f, f.Core()->edt_page, Qt::Key_Escape); }},
        {"x", [](TRsPreviewForm &f) { QTest::keyClicks(f.Core()->ScrollBox1, "x"); }},
        {"Alt+C", [](TRsPreviewForm &f) { Key(f, nullptr, Qt::Key_C, Qt::AltModifier); }},
        {"the close button",
         [](TRsPreviewForm &f) {
             QTest::mouseClick(f.Core()->findChild<QToolButton *>("btn_actnFile_Exit"),
                               Qt::LeftButton);
         }},
        {"the window's close box", [](TRsPreviewForm &f) { f.close(); }},
    };
    for (const Case &c : cases) {
        // Noted inside the drive, right after the attempt. RunPreview closes a window that is
        // still open, so a check made after it would pass even for a key that does nothing.
        bool closed = false;
        const PreviewRun run = RunPreview(files, kOnePage, [&](TRsPreviewForm &form) {
            c.close(form);
            closed = !form.isVisible();
        });
        EXPECT_TRUE(closed) << c.name;
        EXPECT_TRUE(run.result) << c.name << ": " << run.msg;
        EXPECT_EQ(VisibleTopLevels(), 0) << c.name;
        EXPECT_EQ(TRsPreviewCore::ShowingJob(nullptr), nullptr);
    }
}

// Closing takes the small x, unlike the page letters, which work in both cases. The window is
// still open after the drive here and RunPreview closes it.
TEST_F(PreviewWindow, UpperCaseXAndOtherLettersDoNotClose) {
    RunPreview(files, kOnePage, [](TRsPreviewForm &form) {
        QTest::keyClicks(form.Core()->ScrollBox1, "Xaz");
        EXPECT_TRUE(form.isVisible());
    });
}

}  // namespace
}  // namespace qrp::testing
