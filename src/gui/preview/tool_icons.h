// The tool bar's icons, drawn for the project: entries of the preview's
// image list (0 page setup, 1 first, 2 previous, 3 next, 4 last, 5 zoom out,
// 6 zoom in, 7 page width, 8 whole page, 9 columns, 34 close), each in a
// normal and a highlighted (hovered) colour, 17 by 16 pixels.
#pragma once

#include <QIcon>

namespace qrp::gui {

enum ToolIconIndex {
    kIconPageSetup = 0,
    kIconFirst = 1,
    kIconPrevious = 2,
    kIconNext = 3,
    kIconLast = 4,
    kIconZoomOut = 5,
    kIconZoomIn = 6,
    kIconPageWidth = 7,
    kIconWholePage = 8,
    kIconColumns = 9,
    kIconClose = 34,
};

QIcon ToolIcon(ToolIconIndex index);

}  // namespace qrp::gui
