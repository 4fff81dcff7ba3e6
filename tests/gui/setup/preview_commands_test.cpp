// The preview window's page setup (Alt+O) and columns (Alt+T) commands: a
// confirmed dialog builds the report again and the window shows the new
// pages from page 1 at zoom 100; a cancelled one, or a job that no longer
// prepares, keeps the pages on screen.
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>

#include "gui/preview/page_view.h"
#include "gui/preview/preview_form.h"
#include "gui/preview/preview_pages.h"
#include "quorreportprint.h"
#include "setup_support.h"

namespace qrp::setup_test {
namespace {

using gui::TRsPreviewCore;

// AnswerModal passes these to QObject::inherits, so they must match the Qt class names, namespaces
// included. A name that does not match is never answered, and the waiting call would go on
// blocking.
constexpr const char *kPreview = "qrp::gui::TRsPreviewForm";
constexpr const char *kSetup = "qrp::gui::setup::TRsSetupForm";

// Every text of page 1 as shown, one run after another.
std::u32string FirstPageText(TRsPreviewCore &core) {
    // Without pages the result is empty, and Shows then finds nothing.
    std::u32string text;
    const auto &pages = core.ScrollBox1->Pages();
    if (!pages)
        return text;
    // The reader counts pages from 0, while GotoPage and CurrentPage count from 1. The bar after
    // each run keeps the end of one text and the start of the next from matching together.
    for (const auto &op : pages->Reader().ReadPage(0).ops)
        if (const auto *run = std::get_if<pack::snapshot::TextRun>(&op))
            text += run->chars + U"|";
    return text;
}

// The text is found only inside a single run, since FirstPageText separates the runs.
bool Shows(TRsPreviewCore &core, const char *text) {
    return FirstPageText(core).find(QString::fromUtf8(text).toStdU32String()) !=
           std::u32string::npos;
}

class PreviewCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        UseScriptedPrinters();
        // Confirmed dialogs write to both files, so each test works on its own copies.
        config = scratch.Copy("orders-list.xml");
        settings = scratch.Copy("settings.xml");
        templ = std::string(QRP_SOURCE_DIR) + "/samples/blank.rav";
        data = qrp_dataset_new();
        qrp_dataset_add_field(data, "NAME", QRP_FIELD_STRING);
        qrp_dataset_add_field(data, "AMOUNT", QRP_FIELD_CURRENCY);
        // Rows run from 客户1 with 1.5 to 客户150 with 150.5, enough for the second page that Wander
        // needs.
        for (int i = 1; i <= 150; ++i) {
            // Named strings keep the c_str() pointers in values valid during the append.
            const std::string name = "客户" + std::to_string(i), amount = std::to_string(i) + ".5";
            const char *values[] = {name.c_str(), amount.c_str()};
            qrp_dataset_append(data, values);
        }
    }
    void TearDown() override {
        qrp_dataset_free(data);
        // Takes the scripted printers out again, so that they do not reach the next test.
        device::PrinterDevice::ResetFromEnvironment();
    }

    // Previews the report and runs drive on its window, then closes it.
    void Preview(const std::function<void(gui::TRsPreviewForm &)> &drive) {
        bool result = false;
        // PrintReport blocks while its window is open, so drive runs from AnswerModal's timer
        // inside that call, and result is set only after the window has closed.
        ASSERT_TRUE(AnswerModal(
            [&](QWidget &window) {
                // The cast holds because AnswerModal hands over only windows that inherit
                // kPreview.
                auto &form = static_cast<gui::TRsPreviewForm &>(window);
                drive(form);
                // A failed ASSERT inside drive returns from drive alone, so the window is still
                // closed here.
                form.close();
            },
            [&] {
                char *msg = nullptr;
                result = PrintReport(templ.c_str(), config.c_str(), settings.c_str(), true, false,
                                     0, data, nullptr, &msg, nullptr);
                std::free(msg);
            },
            kPreview));
        EXPECT_TRUE(result);
    }

    // Moves off page 1 and off zoom 100, so that a regeneration shows.
    static void Wander(TRsPreviewCore &core) {
        ASSERT_GT(core.ScrollBox1->PageCount(), 1);
        core.ScrollBox1->GotoPage(2);
        core.ScrollBox1->SetZoomFactor(150);
        ASSERT_EQ(core.ScrollBox1->CurrentPage(), 2);
    }

    // Runs a command of the window by its shortcut, answering its dialog.
    static void Command(gui::TRsPreviewForm &form, Qt::Key key,
                        const std::function<void(QWidget &)> &answer) {
        // This runs inside the outer AnswerModal, whose timer has already stopped. The preview is
        // itself modal, so kSetup makes the inner poll pass over it until the setup dialog is on
        // top.
        EXPECT_TRUE(AnswerModal(
            answer, [&] { QTest::keyClick(&form, key, Qt::AltModifier); }, kSetup));
    }

    Scratch scratch;
    std::string config, settings, templ;
    QrpDataSet *data = nullptr;
};

TEST_F(PreviewCommands, ANewScaleRegeneratesAndTheStatusBarShowsIt) {
    Preview([](gui::TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        EXPECT_TRUE(core.StatusText->text().endsWith("当前缩放: 100%"))
            << core.StatusText->text().toStdString();
        const int pages_before = core.ScrollBox1->PageCount();
        Wander(core);
        Command(form, Qt::Key_O, [](QWidget &setup) {
            EXPECT_EQ(Child<QTabWidget>(setup, "pgMain")->currentIndex(), 0);
            // The custom scale is chosen before typing because TypeAndLeave asserts that the box
            // is enabled.
            ClickButton(setup, "rb_customscale");
            TypeAndLeave(setup, "edt_scale", "50");
            ClickButton(setup, "Btn_OK");
        });
        // This figure is the report's scale, not the view's zoom: it reads 50% while ZoomFactor is
        // back at 100.
        EXPECT_TRUE(core.StatusText->text().endsWith("当前缩放: 50%"))
            << core.StatusText->text().toStdString();
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 1);
        EXPECT_EQ(core.ScrollBox1->ZoomFactor(), 100);
        EXPECT_LT(core.ScrollBox1->PageCount(), pages_before);  // half the size, fewer pages
    });
    // The scale is stored in the settings file, under the name of the config file.
    const std::string saved = ReadFile(settings);
    EXPECT_NE(saved.find("<Name>orders-list.xml</Name>"), std::string::npos);
    EXPECT_NE(saved.find("<Scale>50</Scale>"), std::string::npos) << saved;
}

TEST_F(PreviewCommands, TwoColumnsUncheckedRegenerateWithoutThem) {
    Preview([](gui::TRsPreviewForm &form) {
        TRsPreviewCore &core = *form.Core();
        ASSERT_TRUE(core.actnFile_Custom->isEnabled());
        // All four titles must show first, or their absence later would prove nothing.
        for (const char *title : {"客户", "金额", "摘要", "备查"})
            EXPECT_TRUE(Shows(core, title)) << title;
        Wander(core);
        Command(form, Qt::Key_T, [](QWidget &setup) {
            EXPECT_EQ(Child<QTabWidget>(setup, "pgMain")->currentIndex(), 1);
            auto *list = Child<QListWidget>(setup, "ColumnList");
            // Rows count from 0, so these are the third and fourth titles, 摘要 and 备查.
            for (int row : {2, 3}) {
                const QRect r = list->visualItemRect(list->item(row));
                // visualItemRect gives viewport coordinates, so the click goes to the viewport and
                // not to the list itself.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
            }
            ClickButton(setup, "Btn_OK");
        });
        EXPECT_TRUE(Shows(core, "客户"));
        EXPECT_TRUE(Shows(core, "金额"));
        EXPECT_FALSE(Shows(core, "摘要"));
        EXPECT_FALSE(Shows(core, "备查"));
        EXPECT_EQ(core.ScrollBox1->CurrentPage(), 1);
        EXPECT_EQ(core.ScrollBox1->ZoomFactor(), 100);
    });
    // The choice of columns is kept in the config file, unlike the scale, which goes to the
    // settings.
    EXPECT_NE(ReadFile(config).find("Title=\"备查\" Visible=\"0\""), std::string::npos);
}

// Cancelled, or confirmed for a job whose template has gone: the pages,
// the page and the zoom on screen stay.
TEST_F(PreviewCommands, WhatDoesNotRegenerateKeepsThePages) {
    const struct {
        const char *what;
        Qt::Key key;
        bool remove_template;
        const char *button;
    } cases[] = {
        {"page setup cancelled", Qt::Key_O, false, "Btn_Cancel"},
        {"columns cancelled", Qt::Key_T, false, "Btn_Cancel"},
        {"page setup confirmed, template gone", Qt::Key_O, true, "Btn_OK"},
        {"columns confirmed, template gone", Qt::Key_T, true, "Btn_OK"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The test deletes its template, so it uses a copy in the scratch folder. The cases share
        // that folder: the copy left by one case is overwritten, and the one deleted by the third
        // is restored for the fourth.
        const std::string own_template = (scratch.Dir() / "blank.rav").string();
        std::filesystem::copy_file(std::string(QRP_SOURCE_DIR) + "/samples/blank.rav", own_template,
                                   std::filesystem::copy_options::overwrite_existing);
        templ = own_template;
        Preview([&](gui::TRsPreviewForm &form) {
            TRsPreviewCore &core = *form.Core();
            Wander(core);
            const QString status = core.StatusText->text();
            // Comparing the address shows that the very same page set stayed, not an equal one
            // built again.
            const auto *pages = core.ScrollBox1->Pages().get();
            // Removed only once the preview is open, so that the first generation still finds it.
            if (c.remove_template)
                std::filesystem::remove(own_template);
            Command(form, c.key, [&](QWidget &setup) {
                // Typing 60 gives the page setup a real change, which Cancel must drop and a
                // failed regeneration must not show.
                if (c.key == Qt::Key_O) {
                    ClickButton(setup, "rb_customscale");
                    TypeAndLeave(setup, "edt_scale", "60");
                }
                ClickButton(setup, c.button);
            });
            EXPECT_EQ(core.ScrollBox1->Pages().get(), pages);
            EXPECT_EQ(core.ScrollBox1->CurrentPage(), 2);
            EXPECT_EQ(core.ScrollBox1->ZoomFactor(), 150);
            // Compared with the text taken earlier in this case rather than a fixed scale, since
            // all cases share one settings file.
            EXPECT_EQ(core.StatusText->text(), status);
        });
    }
}

}  // namespace
}  // namespace qrp::setup_test
