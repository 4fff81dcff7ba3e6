// The library's windows as the job sees them, before and after the Qt
// windows plugin is opened. Nothing of Qt is mapped until a request needs a
// window where one can open; a request without a window system never opens
// the plugin. Without the plugin a window request fails with the reason
// noted in the diagnostics.
#pragma once

#include <string>

namespace qrp::api {

// Installs the library's windows for the job unless the program installed
// its own (a test, or a program that links the windows module statically).
void InstallWindows();

// Where the plugin is looked for, in order: beside the file of the library
// (codeDir), then the plugin's folder in the build tree when the library
// runs from there. Empty when the code is not in a shared library.
std::string WindowsPluginPath(const std::string &codeDir);

}  // namespace qrp::api
