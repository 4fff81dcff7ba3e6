// The windows draw with the families the engine prints with.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QListWidget>
#include <QPushButton>
#include <string>

#include "gui/preview/preview_form.h"
#include "gui/project_fonts.h"
#include "gui/setup/setup_form.h"
#include "gui/status_window.h"
#include "pack/fonts/font_manager.h"

namespace qrp::gui {
namespace {

// Builds a Font that carries only the name, asks the shared font manager for its primary face and
// returns that face's family. Both tests use it as the expected value, so no resolved family is
// hard-coded here.
std::string EngineFamily(const char *face) {
    pack::FontManager &fonts = pack::FontManager::Shared();
    pack::Font font;
    font.Name = face;
    return fonts.Face(fonts.PrimaryFace(font)).family;
}

TEST(ProjectFonts, QtDrawsTheFamilyTheEnginePrints) {
    for (const char *face : {"宋体", "Microsoft Sans Serif"}) {
        const QFont font = ProjectFont(face, 13);
        ASSERT_FALSE(font.families().isEmpty()) << face;
        EXPECT_EQ(font.families().first().toStdString(), EngineFamily(face)) << face;
        // families() gives back the names that were asked for, while QFontInfo reports the font Qt
        // matched. A family unknown to Qt would pass the check above and fail here.
        EXPECT_EQ(QFontInfo(font).family().toStdString(), EngineFamily(face)) << face;
        EXPECT_EQ(font.pixelSize(), 13);
    }
}

TEST(ProjectFonts, TheWindowsUseThem) {
    TRvStatusForm status;
    EXPECT_EQ(QFontInfo(status.StatusLabel->font()).family().toStdString(), EngineFamily("宋体"));
    TRsPreviewForm preview;
    EXPECT_EQ(QFontInfo(preview.Core()->edt_page->font()).family().toStdString(),
              EngineFamily("Microsoft Sans Serif"));
    EXPECT_EQ(preview.Core()->font().pixelSize(), 12);
}

// The page setup dialog, its buttons and its column list draw in the Ming
// face the project gives 宋体 (the system's own set-up would answer a
// DejaVu Sans with a Hei fallback).
TEST(ProjectFonts, ThePageSetupAndItsColumnListAreDrawnInTheProjectsMingFace) {
    setup::TRsSetupForm form;
    const std::string ming = EngineFamily("宋体");
    EXPECT_NE(ming.find("Ming"), std::string::npos) << ming;
    auto *list = form.findChild<QListWidget *>("ColumnList");
    auto *ok = form.findChild<QPushButton *>("Btn_OK");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(ok, nullptr);
    for (QWidget *widget :
         {static_cast<QWidget *>(&form), static_cast<QWidget *>(list), static_cast<QWidget *>(ok)})
        EXPECT_EQ(QFontInfo(widget->font()).family().toStdString(), ming)
            << widget->objectName().toStdString();
    EXPECT_EQ(list->font().pixelSize(), 13);
    EXPECT_EQ(form.font().pixelSize(), 12);
}

}  // namespace
}  // namespace qrp::gui
