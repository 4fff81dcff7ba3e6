// Fonts of the windows, resolved through the project's font configuration:
// a face name of the forms (宋体, Microsoft Sans Serif) becomes the installed
// family the engine prints with, so a window draws what a page prints, with
// the engine's fallback face for characters the family lacks.
#pragma once

#include <QFont>

namespace qrp::gui {

// The face `name` at a pixel height (the forms give their fonts in pixels).
QFont ProjectFont(const char *name, int pixelHeight);

}  // namespace qrp::gui
