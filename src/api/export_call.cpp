// qrp_export: one request that generates a report as the print exports do
// and writes it to a file. It holds no request lock: the job has a printer
// device of its own (the papers and offsets a print request would see, but
// selecting them changes nothing elsewhere), opens no window and tells no
// process-wide listener, so threads export side by side.
#include "api/export_call.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "api/export_entry.h"
#include "api/job_inputs.h"
#include "api/request_config.h"
#include "base/convert.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "base/text_out.h"
#include "config/helpers.h"
#include "device/printer_device.h"
#include "host/c_export.h"
#include "host/strings_handle.h"
#include "job/report_job.h"
#include "pack/fonts/font_manager.h"

namespace qrp::api {

namespace {

constexpr const char *kGenericError = "导出过程中出现错误！";
constexpr const char *kBadRequest = "导出请求无效：没有请求或请求的大小(size)不对！";

std::string Text(const char *s) {
    return s ? std::string(s) : std::string();
}

std::optional<job::ExportFormat> ParseFormat(const std::string &format) {
    const std::string f = LowerAscii(Trim(format));
    if (f == "pdf")
        return job::ExportFormat::Pdf;
    if (f == "png")
        return job::ExportFormat::Png;
    if (f == "xlsx")
        return job::ExportFormat::Xlsx;
    return std::nullopt;
}

// The options that stand for PrintReportEx's arguments: with any of
// Orientation, OffsetX and OffsetY the caller's values replace the stored
// orientation and offsets (a missing one counts 0, as PrintReportEx has
// every argument); SortFields replaces the stored sort order either way.
struct ExportOptions {
    std::optional<CallerOverrides> overrides;
    double dpi = 96;
};

bool ReadOptions(const host::StringList *options, ExportOptions &out, std::string &msg) {
    if (!options)
        return true;
    bool positioned = false;
    CallerOverrides overrides;
    overrides.options = options;
    auto number = [&](const char *name, double &value) {
        const std::string text = Trim(options->Value(name));
        if (text.empty())
            return true;
        positioned = positioned || std::string_view(name) != "Dpi";
        if (!TryStrToFloat(text, value)) {
            msg = std::string("导出选项 ") + name + " 不是数字：" + text;
            return false;
        }
        return true;
    };
    double orientation = 0;
    if (!number("Orientation", orientation) || !number("OffsetX", overrides.offset_x) ||
        !number("OffsetY", overrides.offset_y) || !number("Dpi", out.dpi))
        return false;
    overrides.orientation = static_cast<int32_t>(orientation);
    if (out.dpi < 10 || out.dpi > 1200) {
        msg = "导出选项 Dpi 应在 10 到 1200 之间";
        return false;
    }
    if (positioned)
        out.overrides = overrides;
    return true;
}

// The stored settings, with only the sort order of the options in place of
// the stored one (no override of orientation or offsets).
config::TPrintConfig ReadConfig(const std::string &settings, const std::string &config_file,
                                const host::StringList *options, const ExportOptions &parsed) {
    if (parsed.overrides)
        return ReadRequestConfig(settings, config_file, &*parsed.overrides);
    config::TPrintConfig config = ReadRequestConfig(settings, config_file, nullptr);
    if (options) {
        const std::string sort(options->Value("SortFields"));
        if (!sort.empty()) {
            config.SortFields.clear();
            config::ParseSortFields(config.SortFields, sort);
        }
        config.StrictPrinter = options->Value("StrictPrinter") == "1";
    }
    return config;
}

}  // namespace

bool RunExport(const QrpExportRequest *request, char **msg, const ExportProgress &progress,
               std::vector<std::string> *files) {
    diag::Request diagnostics;
    auto fail = [&](const std::string &message, diag::Code code = diag::Code::InvalidArgument) {
        diagnostics.Failed(code, message);
        base::SetTextOut(msg, message);
        return false;
    };
    // A caller built against an older, shorter struct is refused rather than
    // read past its end.
    if (!request || request->size < sizeof(QrpExportRequest))
        return fail(kBadRequest);
    const std::optional<job::ExportFormat> format = ParseFormat(Text(request->format));
    if (!format)
        return fail("不支持的导出格式：" + Text(request->format) + "（可用 pdf、png、xlsx）");
    const std::string path = Text(request->path);
    if (Trim(path).empty())
        return fail("没有指定导出文件！");

    const host::StringList *options = request->options ? &request->options->list : nullptr;
    ExportOptions parsed;
    std::string message;
    if (!ReadOptions(options, parsed, message))
        return fail(message);

    try {
        // Each export shapes through a font manager of its own over the
        // shared faces, so that exports do not take turns at its lock.
        pack::FontManager fonts(pack::FontManager::Shared());
        job::TRvReport job;
        job.Headless = true;
        job.Preview = true;  // no page setup, no printer status check
        job.UsePrivateDevice();
        if (job.Writer)
            job.Writer->Fonts = &fonts;
        job.SetTemplateFile(Text(request->template_file));
        job.ConfigFile = Text(request->config_file);
        job.SettingsFile = Text(request->settings_file);
        job.PrintConfig = ReadConfig(job.SettingsFile, job.ConfigFile, options, parsed);
        // The device's printers read for the stored printer: a report kept for
        // the built-in PDF printer does not wait on a print server that does
        // not answer.
        job.Device().Refresh(job.PrintConfig.Valid ? job.PrintConfig.DriverName : std::string());
        job.Export = job::ExportRequest{*format, path, parsed.dpi, progress.written};
        job.HeadlessStatus = progress.status;
        if (!job.Prepare(message))
            return fail(message.empty() ? kGenericError : message, RequestMessageCode(message));
        SetJobInputs(job, request->dataset, request->params, request->pictures);
        if (!job.Run(message))
            return fail(message, diag::Code::Template);
        if (files)
            *files = job.ExportedFiles;
        return true;
    } catch (const std::exception &e) {
        diag::NoteException(e);
        return fail(kGenericError, diag::Code::Internal);
    } catch (...) {
        return fail(kGenericError, diag::Code::Internal);
    }
}

}  // namespace qrp::api

extern "C" {

QRP_EXPORT bool qrp_export(const QrpExportRequest *request, char **msg) {
    return qrp::api::GuardedExport(msg, qrp::api::kGenericError,
                                   [&] { return qrp::api::RunExport(request, msg, {}); });
}

}  // extern "C"
