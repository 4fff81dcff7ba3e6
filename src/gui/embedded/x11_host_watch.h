// What the embedded preview needs of X11 for a foreign host window: its
// size, its resizes and its destruction (a native event filter on the
// application's X connection), and the keyboard focus for the preview.
#pragma once

#include <QSize>
#include <optional>

namespace qrp::gui {

class HostAttachment;

// True when the application runs on X11 (the xcb platform).
bool X11Available();

// The window's current size; none when it does not exist.
std::optional<QSize> X11WindowSize(unsigned long window);

// Reports the window's later resizes and its destruction to the attachment,
// until Unwatch.
void WatchX11Window(unsigned long window, HostAttachment *attachment);
void UnwatchX11Window(unsigned long window);

// Gives the keyboard focus to the window (one of the library's own).
void FocusX11Window(unsigned long window);

}  // namespace qrp::gui
