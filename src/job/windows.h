// The windows of the library as the job sees them: the status window of a
// generation, the preview windows and the page setup dialog. The windows
// module installs its implementation; the job never sees the toolkit. With
// none installed (a build or a test without windows), or when no window can
// open here, a request for a window fails as a driver error.
#pragma once

#include <memory>
#include <string>

#include "config/print_config.h"

namespace qrp::job {

class TRvReport;

// Shows the status of the generation in progress; closed when destroyed.
class StatusWindow {
  public:
    virtual ~StatusWindow() = default;
    virtual void SetText(const std::string &text) = 0;
};

class Windows {
  public:
    virtual ~Windows() = default;

    // True when a window can open now: a display platform exists and the
    // call runs on the thread that owns (or will own) the application object.
    virtual bool CanOpen() = 0;

    // A status window for one generation, shown at once; none when no window
    // can open (generation then runs without one).
    virtual std::unique_ptr<StatusWindow> OpenStatusWindow() = 0;

    // The modal preview of the job's generated pages; returns when it closes.
    // These raise when the window cannot be shown.
    virtual void ShowPreviewWindow(TRvReport &job) = 0;
    // Hands newly generated pages to the preview window showing the job.
    virtual void RefreshPreview(TRvReport &job) = 0;
    // The preview inside the host's control (the job's HostControl); returns
    // once it is shown and the job's PrintEvent names its print action.
    virtual void ShowEmbeddedPreview(TRvReport &job) = 0;
    // The embedded preview keeps the job it shows when its request ends:
    // takes it over, or hands it back (to be destroyed) when no embedded
    // preview shows it.
    virtual std::unique_ptr<TRvReport> AdoptEmbeddedJob(std::unique_ptr<TRvReport> job);
    // Destroys the embedded preview, if one exists, and with it its job.
    virtual void DestroyEmbeddedPreview() {}
    // Closes the shown embedded preview as its user would (the host is told
    // through job::NotifyPreviewClosed); false when none is shown.
    virtual bool CloseEmbeddedPreview() { return false; }
    // True while an embedded preview is shown.
    virtual bool EmbeddedPreviewShown() { return false; }
    // Delivers the pending events of the windows (at most max_ms
    // milliseconds of them), for a host whose event loop is neither Qt's
    // nor GLib's.
    virtual void ProcessEvents(int max_ms) { (void)max_ms; }

    // The modal page setup dialog. msg becomes "0" (confirmed), "1"
    // (cancelled) or the reason it could not open; false when it could not
    // open or saving the confirmed settings failed.
    virtual bool ShowPageSetup(const std::string &settingsFile, const std::string &configFile,
                               int pageCount, int copiesOverride, int scaleOverride,
                               config::TPrintConfig &record, std::string &msg, int firstTab) = 0;
};

// The process-wide windows implementation; none until one is installed.
Windows *InstalledWindows();
void InstallWindows(Windows *windows);

// The installed windows when a window can open now, else none.
Windows *OpenableWindows();

}  // namespace qrp::job
