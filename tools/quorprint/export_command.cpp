// quorprint export: a report generated as a print request would generate it,
// written to a PDF file or to PNG images instead of a printer.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/request_config.h"
#include "command.h"
#include "host/dataset_handle.h"
#include "host/strings_handle.h"
#include "job/drivers.h"
#include "job/report_job.h"
#include "request_options.h"

namespace quorprint {

namespace {

constexpr std::string_view kHelp =
    "Usage: quorprint export --template T --config C --settings S\n"
    "                        (--pdf FILE | --png PATTERN [--dpi N]) [OPTIONS]\n"
    "\n"
    "Generates the report as 'quorprint print' does (same data, parameter,\n"
    "picture and override options, same paper and scale from S) and writes\n"
    "it to FILE as one PDF document, or to one PNG image per page: PATTERN's\n"
    "\"%d\" stands for the page number (page-%d.png), else the number goes\n"
    "before the extension. --dpi sets the images' resolution (default 96).\n"
    "No printer needs to be ready.\n";

}  // namespace

int RunExport(Args args) {
    if (!args.empty() && IsHelp(args[0])) {
        std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
        return kExitOk;
    }
    RequestOptions o;
    if (int status = ParseRequestOptions(args, o, "export", true); status != kExitOk)
        return status;

    char *open_msg = nullptr;
    DataSetPtr data;
    if (!OpenRequestData(o, data, &open_msg))
        return FailedFree(open_msg);
    std::free(open_msg);
    StringsPtr params = MakeList(o.params);
    StringsPtr pictures = MakeList(o.pictures);

    std::string msg;
    std::vector<std::string> files;
    try {
        qrp::job::TRvReport job;
        StringsPtr options = o.sort.empty() ? nullptr : MakeList({"SortFields=" + o.sort});
        const qrp::api::CallerOverrides overrides{o.offset_x, o.offset_y, o.orientation,
                                                  options ? &options->list : nullptr};
        job.SetTemplateFile(o.templ);
        job.ConfigFile = o.config;
        job.SettingsFile = o.settings;
        job.PrintConfig =
            qrp::api::ReadRequestConfig(o.settings, o.config, o.extended ? &overrides : nullptr);
        job.Preview = true;  // no page setup, no printer check
        job.Export = qrp::job::ExportRequest{
            o.pdf.empty() ? qrp::job::ExportFormat::Png : qrp::job::ExportFormat::Pdf,
            o.pdf.empty() ? o.png : o.pdf, o.dpi};
        if (!job.Prepare(msg))
            return Failed(msg.c_str());
        job.SetDataSet(qrp::host::FromHandle(data.get()));
        for (const std::string &line : o.params) {
            const size_t eq = line.find('=');
            job.SetParam(line.substr(0, eq), line.substr(eq + 1));
        }
        for (const std::string &line : o.pictures) {
            const size_t eq = line.find('=');
            job.SetPicture(line.substr(0, eq), line.substr(eq + 1));
        }
        if (!o.quiet) {
            qrp::job::SetStatusListener(
                [](const std::string &status) { std::fprintf(stderr, "\r%s", status.c_str()); });
        }
        const bool ok = job.Run(msg);
        qrp::job::SetStatusListener(nullptr);
        if (!o.quiet)
            std::fprintf(stderr, "\n");
        if (!ok)
            return Failed(msg.c_str());
        files = job.ExportedFiles;
    } catch (const std::exception &e) {
        qrp::job::SetStatusListener(nullptr);
        return Failed(e.what());
    }
    for (const std::string &file : files)
        std::printf("%s\n", file.c_str());
    return kExitOk;
}

}  // namespace quorprint
