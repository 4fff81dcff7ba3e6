/*
 * Installs the Qt windows, then hands the gui layer two configuration queries that drop the
 * message text and pass on only the result.
 */
#include "api/request_windows.h"

#include <string>

#include "api/config_exports.h"
#include "gui/qt_windows.h"

namespace qrp::api {

void InstallRequestWindows() {
    gui::InstallQtWindows();
    gui::SetConfigQueries(gui::ConfigQueries{
        [](const std::string &file) {
            std::string msg;
            return HasColumnInfo(file, msg);
        },
        [](const std::string &file) {
            std::string msg;
            return IsPositionConfig(file, msg);
        },
    });
}

}  // namespace qrp::api
