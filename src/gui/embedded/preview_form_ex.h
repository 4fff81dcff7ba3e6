// TRsPreviewFormEx: the preview inside a window of the host. It is the
// preview of the modal window without its tool bar and status bar, as a
// borderless child of the host's control; it owns the job it shows, prints
// through the event the host holds, and goes with its control.
#pragma once

#include <QPointer>
#include <memory>

#include "gui/embedded/host_attachment.h"
#include "gui/preview/preview_core.h"
#include "job/report_job.h"

namespace qrp::gui {

class TRsPreviewFormEx final : public TRsPreviewCore {
    Q_OBJECT

  public:
    TRsPreviewFormEx();
    ~TRsPreviewFormEx() override;

    // The embedded preview of the process, or none.
    static TRsPreviewFormEx *Current();
    void MakeCurrent();
    bool Released() const override { return released_; }

    // Puts the window into the host's control; raises when it cannot go there.
    void Embed(const job::HostControlRef &host);

    // Takes the job over: the job held before goes, unless it is the same.
    using TRsPreviewCore::SetReport;
    void SetReport(std::unique_ptr<job::TRvReport> job);
    bool OwnsReport() const { return owned_ != nullptr; }

    // The handle of the print action that the host's event names; it names
    // nothing once the window is closed or destroyed.
    void *PrintHandle() const { return printHandle_; }

    // Printing for the host: the page setup first when the job asks for it,
    // the printer check, then the shown pages with the record's range and
    // the copies box. Failures stay silent.
    void actnFile_PrintExecute() override;

    // The page setup before printing; true when it was confirmed and saved.
    bool PageSetupBeforePrint();

    // Closes and releases the window: the print action is withdrawn at once,
    // the window and its job go when control is back in the event loop, or,
    // while a handler of the window runs a modal loop, after that handler.
    void Release();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void Idle() override;

  private:
    void Withdraw();
    // The host's control or window is going.
    void HostGone();

    std::unique_ptr<job::TRvReport> owned_;
    std::unique_ptr<HostAttachment> attachment_;
    void *printHandle_ = nullptr;
    bool released_ = false;
};

}  // namespace qrp::gui
