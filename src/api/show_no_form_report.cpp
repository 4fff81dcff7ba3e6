// ShowNoFormReport: one request whose report is shown inside a window of the
// host. Unlike the print exports its job may outlive the call: the embedded
// preview takes it over and keeps it until the preview goes.
#include <exception>
#include <memory>
#include <string>

#include "api/export_entry.h"
#include "api/job_inputs.h"
#include "api/paper_settings.h"
#include "api/print_event.h"
#include "api/request_config.h"
#include "api/request_lock.h"
#include "api/windows_plugin.h"
#include "base/diagnostics.h"
#include "base/text_out.h"
#include "host/c_export.h"
#include "host/strings_handle.h"
#include "job/preview_closed.h"
#include "job/print_event_handles.h"
#include "job/print_settings.h"
#include "job/report_job.h"
#include "job/windows.h"
#include "quorreportprint.h"

namespace qrp::api {

namespace {

constexpr const char *kNoPrinter = "当前系统没有安装打印机！";
constexpr const char *kPreviewError = "预览过程中出现错误！";

std::string Text(const char *s) {
    return s ? std::string(s) : std::string();
}

job::HostControlRef HostControl(const QrpControl *control) {
    job::HostControlRef ref;
    if (control) {
        ref.widget = control->widget;
        ref.window = control->window;
        ref.width = control->width;
        ref.height = control->height;
    }
    return ref;
}

// The event as the host receives it: the driver names the preview's print
// action through a handle; the host calls it through the library's entry,
// which serialises it with every request.
QrpEvent HostEvent(const job::PrintEventRef &event) {
    QrpEvent out{event.code, event.object};
    if (event.code == &job::CallPrintAction)
        out.code = &PrintEventEntry;
    return out;
}

job::PrintEventRef JobEvent(const QrpEvent *event) {
    job::PrintEventRef ref;
    if (event) {
        ref.code = event->code;
        ref.object = event->object;
    }
    return ref;
}

// The job goes to the embedded preview that shows it, else it is destroyed.
void EndJob(std::unique_ptr<job::TRvReport> job) {
    if (job::Windows *windows = job::InstalledWindows())
        job = windows->AdoptEmbeddedJob(std::move(job));
    job.reset();
}

}  // namespace

bool ShowNoFormReport(const QrpControl *host_control, const char *template_file,
                      const char *config_file, const char *settings_file, QrpDataSet *dataset,
                      const QrpStrings *params, QrpEvent *print_event, char **msg,
                      const QrpStrings *pictures, const QrpStrings *options, double offset_x,
                      double offset_y, int32_t orientation, bool show_setup) {
    const RequestLock lock;
    diag::Request request;
    bool result = false;
    InstallWindows();
    // At most one embedded preview: the old one and its job go first.
    if (job::Windows *windows = job::InstalledWindows())
        windows->DestroyEmbeddedPreview();

    // Queues come and go while the host runs; the list is refreshed for the
    // stored printer (see PrintReport).
    job::RefreshPrinterList(StoredPrinterOf(Text(settings_file), Text(config_file)));
    SavePaperSettings();
    if (!job::PrinterInstalled()) {
        request.Failed(diag::Code::NoPrinter, kNoPrinter);
        base::SetTextOut(msg, kNoPrinter);
        return false;
    }

    std::unique_ptr<job::TRvReport> job;
    try {
        job = std::make_unique<job::TRvReport>();
        job->SetTemplateFile(Text(template_file));
        job->ConfigFile = Text(config_file);
        job->SettingsFile = Text(settings_file);
        job->SetHostControl(HostControl(host_control));
        job->SetEmbedded(true);
        job->PrintEvent = JobEvent(print_event);
        job->ShowSetup = show_setup;

        const CallerOverrides overrides{offset_x, offset_y, orientation,
                                        options ? &options->list : nullptr};
        job->PrintConfig = ReadRequestConfig(Text(settings_file), Text(config_file), &overrides);

        std::string message;
        if (!job->Prepare(message)) {
            base::SetTextOut(msg, message);
            result = message.empty();
            if (!result)
                request.Failed(RequestMessageCode(message), message);
        } else {
            SetJobInputs(*job, dataset, params, pictures);
            if (job->Run(message)) {
                result = true;
            } else {
                request.Failed(diag::Code::Template, message);
                base::SetTextOut(msg, message);
            }
            if (print_event)
                *print_event = HostEvent(job->PrintEvent);
        }
    } catch (const std::exception &e) {
        diag::NoteException(e);
        request.Failed(diag::Code::Internal, kPreviewError);
        base::SetTextOut(msg, kPreviewError);
        result = false;
    } catch (...) {
        request.Failed(diag::Code::Internal, kPreviewError);
        base::SetTextOut(msg, kPreviewError);
        result = false;
    }
    EndJob(std::move(job));
    RestorePaperSettings();
    return result;
}

}  // namespace qrp::api

extern "C" {

QRP_EXPORT bool ShowNoFormReport(const QrpControl *HostControl, const char *TemplateFile,
                                 const char *ConfigFile, const char *SettingsFile,
                                 QrpDataSet *DataSet, QrpStrings *Params, QrpEvent *PrintEvent,
                                 char **Msg, QrpStrings *Pictures, QrpStrings *Options,
                                 double OffsetX, double OffsetY, int32_t Orientation,
                                 bool ShowSetup, int32_t Reserved) {
    (void)Reserved;
    return qrp::api::GuardedExport(Msg, qrp::api::kPreviewError, [&] {
        return qrp::api::ShowNoFormReport(HostControl, TemplateFile, ConfigFile, SettingsFile,
                                          DataSet, Params, PrintEvent, Msg, Pictures, Options,
                                          OffsetX, OffsetY, Orientation, ShowSetup);
    });
}

QRP_EXPORT void qrp_set_preview_closed(QrpPreviewClosed closed, void *context) {
    qrp::diag::GuardedVoid([&] { qrp::job::SetPreviewClosed(closed, context); });
}

QRP_EXPORT bool qrp_close_preview(void) {
    return qrp::diag::Guarded(false, [] {
        // Its window's handlers may be running a request (a page setup).
        const qrp::api::RequestLock lock;
        qrp::job::Windows *windows = qrp::job::InstalledWindows();
        return windows && windows->CloseEmbeddedPreview();
    });
}

QRP_EXPORT bool qrp_preview_shown(void) {
    return qrp::diag::Guarded(false, [] {
        const qrp::api::RequestLock lock;
        qrp::job::Windows *windows = qrp::job::InstalledWindows();
        return windows && windows->EmbeddedPreviewShown();
    });
}

QRP_EXPORT void qrp_process_events(int max_ms) {
    qrp::diag::GuardedVoid([&] {
        // The preview's handlers may run a request (a page setup regenerates).
        const qrp::api::RequestLock lock;
        qrp::api::InstallWindows();
        if (qrp::job::Windows *windows = qrp::job::InstalledWindows())
            windows->ProcessEvents(max_ms);
    });
}

}  // extern "C"
