// Running the library's window events from a host whose event loop is not
// Qt's or GLib's.
#pragma once

namespace qrp::gui {

// Delivers the pending events of the library's windows (at most max_ms
// milliseconds of them) and returns; nothing before an application object
// exists or off its thread.
void ProcessEvents(int max_ms);

}  // namespace qrp::gui
