// The embedded preview's driver side in the windows module: showing a job's
// pages in the host's control, handing the job over when its request ends,
// and destroying the preview for the next request.
#pragma once

#include <memory>

namespace qrp::job {
class TRvReport;
}

namespace qrp::gui {

void ShowEmbeddedPreview(job::TRvReport &job);
std::unique_ptr<job::TRvReport> AdoptEmbeddedJob(std::unique_ptr<job::TRvReport> job);
void DestroyEmbeddedPreview();
// The host's own close: the preview goes as if its user closed it, and the
// host is told. False when none is shown (or on another thread).
bool CloseEmbeddedPreview();
bool EmbeddedPreviewShown();

}  // namespace qrp::gui
