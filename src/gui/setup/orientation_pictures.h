// The two pictures beside the orientation buttons: a page standing upright
// and a page lying on its side, drawn once in code.
#pragma once

#include <QPixmap>

namespace qrp::gui::setup {

QPixmap PortraitPagePicture();   // 87 x 116
QPixmap LandscapePagePicture();  // 115 x 86

}  // namespace qrp::gui::setup
