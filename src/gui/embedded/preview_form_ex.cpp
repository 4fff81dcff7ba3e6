#include "gui/embedded/preview_form_ex.h"

#include <QEvent>
#include <fstream>
#include <iterator>
#include <sstream>

#include "config/helpers.h"
#include "gui/application.h"
#include "gui/slot_guard.h"
#include "job/preview_closed.h"
#include "job/print_event_handles.h"
#include "job/print_settings.h"

namespace qrp::gui {

namespace {

QPointer<TRsPreviewFormEx> &CurrentForm() {
    static QPointer<TRsPreviewFormEx> form;
    return form;
}

std::string FileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Settings that change where and how big things are on the page, or which
// rows come in which order: pages generated before such a change would
// print the old layout on the new paper.
bool LayoutChanged(const config::TPrintConfig &a, const config::TPrintConfig &b) {
    return a.DriverName != b.DriverName || a.Paper != b.Paper || a.Orient != b.Orient ||
           a.ScaleType != b.ScaleType || a.Scale != b.Scale || a.OffSetX != b.OffSetX ||
           a.OffSetY != b.OffSetY || a.PaperLength != b.PaperLength ||
           a.PaperWidth != b.PaperWidth ||
           config::SortString(a.SortFields) != config::SortString(b.SortFields);
}

}  // namespace

TRsPreviewFormEx *TRsPreviewFormEx::Current() {
    return CurrentForm().data();
}

TRsPreviewFormEx::TRsPreviewFormEx() {
    setObjectName("TRsPreviewFormEx");
    // The host's window around it shows only the pages: commands come
    // through the keys and printing through the host's event.
    Panel1->hide();
    StatusBar1->hide();
    printHandle_ = job::RegisterPrintAction([form = QPointer<TRsPreviewFormEx>(this)](void *) {
        // A host calling from another thread must not touch the window.
        if (!OnApplicationThread() || !form)
            return;
        form->actnFile_PrintExecute();
    });
    connect(this, &TRsPreviewCore::CloseRequested, this, [this] {
        Guarded([this] {
            if (released_)
                return;
            Release();
            job::NotifyPreviewClosed();  // the window is withdrawn: shown no more
        });
    });
}

TRsPreviewFormEx::~TRsPreviewFormEx() {
    Withdraw();
    // The job goes before the widgets that showed it; the window leaves a
    // foreign host before its native window is destroyed.
    TRsPreviewCore::SetReport(nullptr);
    attachment_.reset();
    owned_.reset();
}

void TRsPreviewFormEx::MakeCurrent() {
    CurrentForm() = this;
}

void TRsPreviewFormEx::Embed(const job::HostControlRef &host) {
    attachment_ = HostAttachment::Attach(*this, host, [this] { HostGone(); });
}

void TRsPreviewFormEx::HostGone() {
    // A dialog of the window is up, its handler below on the stack: the
    // window leaves the host's control (which would destroy it with its
    // children) and goes when that handler has returned.
    if (Busy() && parentWidget()) {
        hide();
        setParent(nullptr);
    }
    Release();
}

void TRsPreviewFormEx::SetReport(std::unique_ptr<job::TRvReport> job) {
    if (job.get() == owned_.get()) {
        job.release();  // already ours
        return;
    }
    TRsPreviewCore::SetReport(job.get());
    owned_ = std::move(job);
}

void TRsPreviewFormEx::Withdraw() {
    if (printHandle_) {
        job::UnregisterPrintAction(printHandle_);
        printHandle_ = nullptr;
    }
    if (CurrentForm() == this)
        CurrentForm() = nullptr;
}

void TRsPreviewFormEx::Release() {
    if (released_)
        return;
    released_ = true;
    Withdraw();
    hide();
    // A handler of this window may be running (Escape, the host's print
    // event): the window and its job go once it has returned. A modal loop
    // below would run a deferred delete at once: then Idle deletes it.
    if (!Busy())
        deleteLater();
}

void TRsPreviewFormEx::Idle() {
    if (released_)
        deleteLater();
}

void TRsPreviewFormEx::actnFile_PrintExecute() {
    if (released_ || !Report())
        return;
    // The window lives until this returns, its host gone or not.
    BusyScope busy(*this);
    Guarded([&] {
        job::TRvReport &job = *Report();
        if (job.ShowSetup && !PageSetupBeforePrint())
            return;
        if (released_)
            return;  // the host went while the dialog was up: nothing prints
        std::string name = job::CurrentPrinterName();
        if (name.empty())
            name = job.PrintConfig.DriverName;
        std::string msg;
        if (!job::CheckPrinterStatus(name, msg))
            return;  // the host's event prints silently or not at all
        QString error;
        PrintShownPages(job, &error);
    });
    if (!released_)
        RefreshActions();
}

bool TRsPreviewFormEx::PageSetupBeforePrint() {
    job::TRvReport *job = Report();
    if (!job || job->ConfigFile.empty())
        return false;
    const config::TPrintConfig before = job->PrintConfig;
    const std::string columnsBefore = FileText(job->ConfigFile);
    if (!RunPageSetup(0))
        return false;
    // New paper, orientation, scale, offsets, sort or columns: the pages are
    // generated again before they print, so nothing prints cut or misplaced.
    if (LayoutChanged(before, job->PrintConfig) || FileText(job->ConfigFile) != columnsBefore) {
        if (released_)
            return false;
        const PreviewPages *shown = ScrollBox1->Pages().get();
        Regenerate(false);
        if (ScrollBox1->Pages().get() == shown)
            return false;  // not regenerated: the old layout does not print
    }
    return true;
}

bool TRsPreviewFormEx::eventFilter(QObject *watched, QEvent *event) {
    // A foreign host does not hand the keyboard focus on: a click takes it.
    if (event->type() == QEvent::MouseButtonPress && attachment_)
        attachment_->TakeFocus();
    return TRsPreviewCore::eventFilter(watched, event);
}

}  // namespace qrp::gui
