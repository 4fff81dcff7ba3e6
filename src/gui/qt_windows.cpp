#include "gui/qt_windows.h"

#include "gui/application.h"
#include "job/errors.h"

namespace qrp::gui {

QtWindows &QtWindows::Instance() {
    static QtWindows windows;
    return windows;
}

void InstallQtWindows() {
    job::InstallWindows(&QtWindows::Instance());
}

bool QtWindows::CanOpen() {
    return PlatformAvailable() && OnApplicationThread() && EnsureApplication() != nullptr;
}

std::unique_ptr<job::StatusWindow> QtWindows::OpenStatusWindow() {
    return nullptr;
}

void QtWindows::ShowPreviewWindow(job::TRvReport &) {
    throw job::JobError("预览窗口不可用");
}

void QtWindows::RefreshPreview(job::TRvReport &) {
    throw job::JobError("预览窗口不可用");
}

void QtWindows::ShowEmbeddedPreview(job::TRvReport &) {
    throw job::JobError("预览窗口不可用");
}

bool QtWindows::ShowPageSetup(const std::string &, const std::string &, int, int, int,
                              config::TPrintConfig &, std::string &msg, int) {
    msg = "页面设置窗口不可用";
    return false;
}

}  // namespace qrp::gui
