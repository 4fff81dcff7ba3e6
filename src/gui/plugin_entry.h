// What the windows plugin hands the library: the windows behind the job's
// interface. The plugin is built
// with the library it belongs to and uses that library's job, engine and
// diagnostics code (it links against it), so the version must match exactly.
#pragma once

namespace qrp::job {
class Windows;
}

namespace qrp::gui {

struct PluginEntry {
    // The project version the plugin was built as; the library refuses any other.
    const char *version;
    job::Windows *(*windows)();
};

}  // namespace qrp::gui

// The plugin's one exported function.
extern "C" const qrp::gui::PluginEntry *qrp_windows_plugin_entry(void);
inline constexpr const char *kQrpWindowsPluginEntry = "qrp_windows_plugin_entry";
