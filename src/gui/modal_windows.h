// The library's modal windows (the page setup, message boxes) as top-level
// windows of their own, shown over the window the user works in without
// being its child. A host may destroy its window while one of ours is up
// (it closes its form on a timer, a foreign toolkit destroys its window):
// a child dialog would then be destroyed inside its own modal loop.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace qrp::gui {

// The window a dialog opened now belongs to: the modal one on top, else the
// active one; none when the application has neither.
QWidget *OwnerWindow();

// Makes dialog application-modal and, for the window manager, transient for
// over's window (it stays above it and opens over its middle); over is not
// its parent. Call before the dialog is shown.
void PlaceOver(QWidget &dialog, QWidget *over);

// A message box over `over` (see PlaceOver), its standard buttons labelled
// in Chinese whatever translation the application loaded. Returns the
// button pressed, or the escape button when the box was closed.
QMessageBox::StandardButton ShowMessage(QWidget *over, QMessageBox::Icon icon,
                                        const QString &caption, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        const char *objectName = nullptr);

// The Chinese text of a standard button; empty for one the library does
// not use.
QString StandardButtonText(QMessageBox::StandardButton button);

}  // namespace qrp::gui
