/*
 * Runs the embedded preview's life through the form that TRsPreviewFormEx::Current returns.
 * ShowEmbeddedPreview replaces that form with one that borrows the job, AdoptEmbeddedJob later
 * hands the form ownership of it, and DestroyEmbeddedPreview ends the form. AdoptEmbeddedJob makes
 * no thread check of its own.
 */
#include "gui/embedded/embedded_preview.h"

#include <memory>

#include "gui/application.h"
#include "gui/embedded/preview_form_ex.h"
#include "gui/preview/preview_form.h"
#include "gui/qt_windows.h"
#include "job/errors.h"
#include "job/preview_closed.h"
#include "job/print_event_handles.h"
#include "job/report_job.h"

namespace qrp::gui {

void ShowEmbeddedPreview(job::TRvReport &job) {
    if (!OnApplicationThread())
        throw job::JobError("预览窗口只能在界面线程中打开", diag::Code::NoWindow);
    // At most one embedded preview.
    DestroyEmbeddedPreview();

    // Held by unique_ptr until the release below, so an exception during setup destroys the
    // half-built form.
    auto form = std::make_unique<TRsPreviewFormEx>();
    form->setWindowTitle(TRsPreviewForm::CaptionFor(job.ReportTitle));
    form->resize(615, 450);
    form->SetReport(&job);
    form->SetColumnsAllowed(ColumnsAllowed(job.ConfigFile));
    form->SetCopiesAllowed(CopiesAllowed(job.ConfigFile));
    form->LoadSnapshot();
    form->Embed(job.HostControl);
    form->show();
    job.PrintEvent = job::PrintEventRef{&job::CallPrintAction, form->PrintHandle()};
    // Owned from here by the host's widget (a Qt host) or by the reference.
    form.release()->MakeCurrent();
}

std::unique_ptr<job::TRvReport> AdoptEmbeddedJob(std::unique_ptr<job::TRvReport> job) {
    TRsPreviewFormEx *form = TRsPreviewFormEx::Current();
    // The job goes back to the caller unless the current form shows this very job and does not own
    // it yet.
    if (!job || !form || form->Report() != job.get() || form->OwnsReport())
        return job;
    form->SetReport(std::move(job));
    return nullptr;
}

void DestroyEmbeddedPreview() {
    if (!OnApplicationThread())
        return;
    TRsPreviewFormEx *form = TRsPreviewFormEx::Current();
    if (!form)
        return;
    if (form->Busy())
        form->Release();  // one of its handlers is running: it goes after it
    else
        delete form;
}

bool CloseEmbeddedPreview() {
    if (!OnApplicationThread() || !TRsPreviewFormEx::Current())
        return false;
    // A busy form is only released here, so the host can be notified before the form is gone.
    DestroyEmbeddedPreview();
    job::NotifyPreviewClosed();
    return true;
}

bool EmbeddedPreviewShown() {
    return OnApplicationThread() && TRsPreviewFormEx::Current() != nullptr;
}

}  // namespace qrp::gui
