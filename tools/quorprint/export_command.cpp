// quorprint export: a report generated as a print request would generate it,
// written to a PDF file or to PNG images instead of a printer.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/request_config.h"
#include "base/diagnostics.h"
#include "command.h"
#include "host/dataset_handle.h"
#include "host/strings_handle.h"
#include "job/drivers.h"
#include "job/report_job.h"
#include "progress.h"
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
    "No printer needs to be ready. On a terminal a progress line shows the\n"
    "page being generated, the pages per second and the pages written\n"
    "(--quiet: none).\n";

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
    // The message has one owner on each path: FailedWithCauseFree frees it on failure, the free
    // below on success.
    if (!OpenRequestData(o, data, &open_msg))
        return FailedWithCauseFree(open_msg);
    std::free(open_msg);
    StringsPtr params = MakeList(o.params);
    StringsPtr pictures = MakeList(o.pictures);

    std::string msg;
    std::vector<std::string> files;
    // Declared outside the try block so that the catch handler can still report to it.
    qrp::diag::Request request;  // the job runs here, not through an export
    try {
        qrp::job::TRvReport job;
        // overrides keeps only a raw pointer to this list, so options has to stay alive until
        // ReadRequestConfig has returned. Without a sort order the pointer is null.
        StringsPtr options = o.sort.empty() ? nullptr : MakeList({"SortFields=" + o.sort});
        const qrp::api::CallerOverrides overrides{o.offset_x, o.offset_y, o.orientation,
                                                  options ? &options->list : nullptr};
        job.SetTemplateFile(o.templ);
        job.ConfigFile = o.config;
        job.SettingsFile = o.settings;
        // The overrides count only when the parser set extended; otherwise the configuration is
        // read with a null pointer in their place.
        job.PrintConfig =
            qrp::api::ReadRequestConfig(o.settings, o.config, o.extended ? &overrides : nullptr);
        job.Preview = true;  // no page setup, no printer check
        // An empty pdf selects PNG, and the same test picks the target, so format and path always
        // agree.
        job.Export = qrp::job::ExportRequest{
            o.pdf.empty() ? qrp::job::ExportFormat::Png : qrp::job::ExportFormat::Pdf,
            o.pdf.empty() ? o.png : o.pdf, o.dpi};
        if (!job.Prepare(msg)) {
            request.Failed(msg);
            return FailedWithCause(msg.c_str());
        }
        // Ownership stays with data, which is declared before the try block and therefore outlives
        // the job that reads from it.
        job.SetDataSet(qrp::host::FromHandle(data.get()));
        for (const std::string &line : o.params) {
            // The split is at the first '=', so "Note=a=b" sets Note to "a=b". Pictures are split
            // the same way below.
            const size_t eq = line.find('=');
            job.SetParam(line.substr(0, eq), line.substr(eq + 1));
        }
        for (const std::string &line : o.pictures) {
            const size_t eq = line.find('=');
            job.SetPicture(line.substr(0, eq), line.substr(eq + 1));
        }
        Progress progress(o.quiet);
        // The callback refers to the local progress object, so it may be called only while this
        // block runs. The job must not be kept or run again beyond it.
        job.Export->progress = [&progress](int written, int total) {
            progress.Written(written, total);
        };
        const bool ok = job.Run(msg);
        // The progress display is ended before either outcome prints anything, so an error message
        // does not run into it.
        progress.Finish();
        if (!ok) {
            request.Failed(msg);
            return FailedWithCause(msg.c_str());
        }
        // The names are copied out because the job ends with the try block.
        files = job.ExportedFiles;
    } catch (const std::exception &e) {
        // Here the exception text is both the message and the cause, so plain Failed is enough and
        // the text is printed once.
        qrp::diag::NoteCause(e.what());
        request.Failed(e.what());
        return Failed(e.what());
    }
    // Reached only after a successful run, so a failed export lists no files on stdout.
    for (const std::string &file : files)
        std::printf("%s\n", file.c_str());
    return kExitOk;
}

}  // namespace quorprint
