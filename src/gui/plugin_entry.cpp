// The entry of the windows plugin (quorreportprint-qt.so.N): the Qt windows
// of src/gui, opened by the library the first time a window is needed.
#include "gui/plugin_entry.h"

#include "gui/process_events.h"
#include "gui/qt_windows.h"

namespace {

qrp::job::Windows *PluginWindows() {
    return &qrp::gui::QtWindows::Instance();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const qrp::gui::PluginEntry *
qrp_windows_plugin_entry(void) {
    static const qrp::gui::PluginEntry entry{QRP_VERSION, &PluginWindows};
    return &entry;
}
