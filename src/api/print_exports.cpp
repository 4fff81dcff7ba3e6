// PrintReport and PrintReportEx: one request each, from the caller's files,
// settings, dataset and lists to the printed report, with a Boolean and a
// message for the host.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "api/export_entry.h"
#include "api/job_inputs.h"
#include "api/paper_settings.h"
#include "api/request_config.h"
#include "api/request_lock.h"
#include "api/windows_plugin.h"
#include "base/diagnostics.h"
#include "base/text_out.h"
#include "host/c_export.h"
#include "host/strings_handle.h"
#include "job/print_settings.h"
#include "job/report_job.h"
#include "quorreportprint.h"

namespace qrp::api {

namespace {

constexpr const char *kNoPrinter = "当前系统没有安装打印机！";

// Null becomes an empty text, because a std::string must not be built from a null pointer.
std::string Text(const char *s) {
    return s ? std::string(s) : std::string();
}

// Which of the two exports runs: they differ in the order of the printer
// test and the paper save, in where orientation and offsets come from, and
// in their generic message.
struct RequestKind {
    bool extended = false;
    const char *generic_error = "打印过程中出现错误！";
};

bool RunRequest(const RequestKind &kind, const char *template_file, const char *config_file,
                const char *settings_file, bool preview, bool show_setup, QrpDataSet *dataset,
                const QrpStrings *params, char **msg, const QrpStrings *pictures,
                const CallerOverrides *overrides) {
    const RequestLock lock;
    diag::Request request;
    bool result = false;
    InstallWindows();
    // Queues come and go while the host runs: every request sees them anew.
    // The list is refreshed for the stored printer, so that a request to
    // the built-in PDF printer does not wait on a stalled print server (the
    // page setup reads the whole list again when it opens).
    job::RefreshPrinterList(StoredPrinterOf(Text(settings_file), Text(config_file)));
    if (kind.extended) {
        if (!job::PrinterInstalled()) {
            request.Failed(diag::Code::NoPrinter, kNoPrinter);
            base::SetTextOut(msg, kNoPrinter);
            return false;
        }
        SavePaperSettings();
    } else {
        SavePaperSettings();
        if (!job::PrinterInstalled()) {
            request.Failed(diag::Code::NoPrinter, kNoPrinter);
            base::SetTextOut(msg, kNoPrinter);
            return false;
        }
    }

    try {
        auto job = std::make_unique<job::TRvReport>();
        job->SetTemplateFile(Text(template_file));
        job->ConfigFile = Text(config_file);

        const config::TPrintConfig config =
            ReadRequestConfig(Text(settings_file), Text(config_file), overrides);

        job->SettingsFile = Text(settings_file);
        job->ShowSetup = show_setup;
        job->Preview = preview;
        job->PrintConfig = config;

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
        }
    } catch (const std::exception &e) {
        diag::NoteException(e);
        request.Failed(diag::Code::Internal, kind.generic_error);
        base::SetTextOut(msg, kind.generic_error);
        result = false;
    } catch (...) {
        request.Failed(diag::Code::Internal, kind.generic_error);
        base::SetTextOut(msg, kind.generic_error);
        result = false;
    }
    RestorePaperSettings();
    return result;
}

}  // namespace

}  // namespace qrp::api

extern "C" {

QRP_EXPORT bool PrintReport(const char *TemplateFile, const char *ConfigFile,
                            const char *SettingsFile, bool Preview, bool ShowSetup,
                            int32_t Reserved, QrpDataSet *DataSet, QrpStrings *Params, char **Msg,
                            QrpStrings *Pictures) {
    (void)Reserved;
    const qrp::api::RequestKind kind;
    return qrp::api::GuardedExport(Msg, kind.generic_error, [&] {
        return qrp::api::RunRequest(kind, TemplateFile, ConfigFile, SettingsFile, Preview,
                                    ShowSetup, DataSet, Params, Msg, Pictures, nullptr);
    });
}

QRP_EXPORT bool PrintReportEx(const char *TemplateFile, const char *ConfigFile,
                              const char *SettingsFile, bool Preview, bool ShowSetup,
                              int32_t Reserved, QrpDataSet *DataSet, QrpStrings *Params,
                              double OffsetX, double OffsetY, int32_t Orientation, char **Msg,
                              QrpStrings *Pictures, QrpStrings *Options) {
    (void)Reserved;
    const qrp::api::RequestKind kind{true, "打印过程中出现错误，请检查打印机是否已联接！"};
    return qrp::api::GuardedExport(Msg, kind.generic_error, [&] {
        const qrp::api::CallerOverrides overrides{OffsetX, OffsetY, Orientation,
                                                  Options ? &Options->list : nullptr};
        return qrp::api::RunRequest(kind, TemplateFile, ConfigFile, SettingsFile, Preview,
                                    ShowSetup, DataSet, Params, Msg, Pictures, &overrides);
    });
}

}  // extern "C"
