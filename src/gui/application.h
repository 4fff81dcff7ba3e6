// The application object the library's windows live in: the host's when it
// has one, else one of the library's own, created the first time a window
// must open and kept for the process.
#pragma once

class QApplication;

namespace qrp::gui {

// True when a window system can be reached: the host already runs a Qt
// application, or DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set. Without
// one, constructing an application object would abort the process.
bool PlatformAvailable();

// True when there is no application object yet, or the calling thread is the
// one it belongs to: widgets may only be used there.
bool OnApplicationThread();

// The application object, created on first use; none when no platform is
// available or the host runs a Qt application without widgets. One the
// library creates speaks Chinese in Qt's own texts (standard buttons, the
// edit boxes' menus); a host's own application keeps its language.
QApplication *EnsureApplication();

// True when the application object is the library's own: the process had
// no Qt 6 application before, so no widget of the host is a Qt 6 widget.
bool ApplicationIsLibrarys();

// Installs Qt's own Chinese translation (the system's Qt translations) into
// the application, once; false when the translation is not installed.
bool LoadQtChineseTranslation();

}  // namespace qrp::gui
