// The library's windows, in Qt 6 Widgets, behind the job's window interface.
#pragma once

#include <string>

#include "job/windows.h"

namespace qrp::gui {

class QtWindows final : public job::Windows {
  public:
    // The one instance of the process.
    static QtWindows &Instance();

    bool CanOpen() override;
    std::unique_ptr<job::StatusWindow> OpenStatusWindow() override;
    void ShowPreviewWindow(job::TRvReport &job) override;
    void RefreshPreview(job::TRvReport &job) override;
    void ShowEmbeddedPreview(job::TRvReport &job) override;
    std::unique_ptr<job::TRvReport> AdoptEmbeddedJob(std::unique_ptr<job::TRvReport> job) override;
    void DestroyEmbeddedPreview() override;
    bool CloseEmbeddedPreview() override;
    bool EmbeddedPreviewShown() override;
    void ProcessEvents(int max_ms) override;
    bool ShowPageSetup(const std::string &settingsFile, const std::string &configFile,
                       int pageCount, int copiesOverride, int scaleOverride,
                       config::TPrintConfig &record, std::string &msg, int firstTab) override;
};

// Makes the library's windows the job's; called by every export that may
// open a window.
void InstallQtWindows();

// What the previews ask of a job's configuration file: whether it offers
// user columns, whether copies may be entered (not for a position report).
bool ColumnsAllowed(const std::string &configFile);
bool CopiesAllowed(const std::string &configFile);

}  // namespace qrp::gui
