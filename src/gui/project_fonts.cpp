/*
 * Builds a QFont for a form's face name: the font manager picks a primary and a fallback face, and
 * Qt tries their families in that order, the second only when it is named and different.
 */
#include "gui/project_fonts.h"

#include <QStringList>

#include "pack/fonts/font_manager.h"

namespace qrp::gui {

QFont ProjectFont(const char *name, int pixelHeight) {
    pack::FontManager &fonts = pack::FontManager::Shared();
    pack::Font font;
    font.Name = name;
    const std::string family = fonts.Face(fonts.PrimaryFace(font)).family;
    const std::string fallback = fonts.Face(fonts.FallbackFace(font)).family;
    QStringList families{QString::fromStdString(family)};
    if (!fallback.empty() && fallback != family)
        families << QString::fromStdString(fallback);
    QFont result;
    result.setFamilies(families);
    result.setPixelSize(pixelHeight);
    return result;
}

}  // namespace qrp::gui
