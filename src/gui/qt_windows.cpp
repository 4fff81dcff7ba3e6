/*
 * Connects the job's window interface to the preview, page setup, status and event code, mostly by
 * forwarding. Calls that may create a window first ask CanOpen, and each reports a refusal its own
 * way: a null pointer, a JobError, or false with a message. The modal preview lives on the stack
 * of its call, while the embedded one is left to its own functions.
 */
#include "gui/qt_windows.h"

#include <utility>

#include "config/column_edits.h"
#include "gui/application.h"
#include "gui/embedded/embedded_preview.h"
#include "gui/preview/preview_form.h"
#include "gui/process_events.h"
#include "gui/setup/page_setup.h"
#include "gui/status_window.h"
#include "job/errors.h"
#include "job/report_job.h"

namespace qrp::gui {

QtWindows &QtWindows::Instance() {
    // Built on the first call and kept until the process ends, so the pointer InstallQtWindows
    // hands out stays valid.
    static QtWindows windows;
    return windows;
}

void InstallQtWindows() {
    job::InstallWindows(&QtWindows::Instance());
}

bool ColumnsAllowed(const std::string &configFile) {
    std::string msg;
    return config::HasColumnInfo(configFile, msg);
}

bool CopiesAllowed(const std::string &configFile) {
    std::string msg;
    // The negation allows copies for a file that is not recognised as a position report; the
    // message is dropped.
    return !config::IsPositionConfig(configFile, msg);
}

bool QtWindows::CanOpen() {
    // The order counts: EnsureApplication runs only once the platform is available and the thread
    // is the right one.
    return PlatformAvailable() && OnApplicationThread() && EnsureApplication() != nullptr;
}

std::unique_ptr<job::StatusWindow> QtWindows::OpenStatusWindow() {
    if (!CanOpen())
        return nullptr;
    return std::make_unique<QtStatusWindow>();
}

void QtWindows::ShowPreviewWindow(job::TRvReport &job) {
    if (!CanOpen())
        throw job::JobError("预览窗口不可用", diag::Code::NoWindow);
    // The window is freed when the call ends, however it ends.
    TRsPreviewForm form;
    form.setWindowTitle(TRsPreviewForm::CaptionFor(job.ReportTitle));
    // The size the window falls back to when the user restores it, since it opens maximized.
    form.resize(615, 450);
    TRsPreviewCore &core = *form.Core();
    // The core gets a pointer to the caller's job, so the job must outlive exec and the form.
    core.SetReport(&job);
    core.SetColumnsAllowed(ColumnsAllowed(job.ConfigFile));
    core.SetCopiesAllowed(CopiesAllowed(job.ConfigFile));
    core.LoadSnapshot();
    form.setWindowState(Qt::WindowMaximized);
    form.exec();
}

void QtWindows::RefreshPreview(job::TRvReport &job) {
    TRsPreviewCore *preview = TRsPreviewCore::ShowingJob(&job);
    if (!preview)
        throw job::JobError("没有显示该报表的预览窗口");
    preview->TakeRegeneratedPages();
}

void QtWindows::ShowEmbeddedPreview(job::TRvReport &job) {
    if (!CanOpen())
        throw job::JobError("预览窗口不可用", diag::Code::NoWindow);
    // Without the gui:: prefix the name would find this member first and call itself; the forwards
    // below need it too.
    gui::ShowEmbeddedPreview(job);
}

std::unique_ptr<job::TRvReport> QtWindows::AdoptEmbeddedJob(std::unique_ptr<job::TRvReport> job) {
    return gui::AdoptEmbeddedJob(std::move(job));
}

void QtWindows::DestroyEmbeddedPreview() {
    gui::DestroyEmbeddedPreview();
}

bool QtWindows::CloseEmbeddedPreview() {
    return gui::CloseEmbeddedPreview();
}

bool QtWindows::EmbeddedPreviewShown() {
    return gui::EmbeddedPreviewShown();
}

void QtWindows::ProcessEvents(int max_ms) {
    gui::ProcessEvents(max_ms);
}

bool QtWindows::ShowPageSetup(const std::string &settingsFile, const std::string &configFile,
                              int pageCount, int copiesOverride, int scaleOverride,
                              config::TPrintConfig &record, std::string &msg, int firstTab) {
    if (!CanOpen()) {
        msg = "页面设置窗口不可用";
        return false;
    }
    return setup::ShowPageSetup(settingsFile, configFile, pageCount, copiesOverride, scaleOverride,
                                record, msg, firstTab);
}

}  // namespace qrp::gui
