// quorprint print and quorprint preview: one print request through the
// library's print exports, printed or shown in the preview window.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/convert.h"
#include "command.h"
#include "job/printer_target.h"
#include "progress.h"
#include "quorreportprint.h"
#include "request_options.h"

namespace quorprint {

namespace {

constexpr std::string_view kHelp =
    "Usage: quorprint print --template T --config C --settings S [OPTIONS]\n"
    "\n"
    "Prints the report that configuration C describes, with template project T\n"
    "and the print settings stored for it in printer settings file S.\n"
    "\n"
    "Data (optional, one of):\n"
    "  --data FILE.csv            rows from a CSV file (header row = field names)\n"
    "  --encoding NAME            the CSV file's encoding (default: UTF-8 when the\n"
    "                             file is valid UTF-8, else GB18030)\n"
    "  --sqlite DB --query SQL    rows from an SQLite query\n"
    "Report values:\n"
    "  --param NAME=VALUE         a report parameter (repeatable)\n"
    "  --params FILE              report parameters, one NAME=VALUE per line\n"
    "  --picture NAME=FILE        an image for a picture of the report (repeatable)\n"
    "Overrides (any of them prints through PrintReportEx):\n"
    "  --offset-x MM, --offset-y MM\n"
    "                             page offsets, -200 to 200\n"
    "  --orientation N            0 portrait, 1 landscape, other: the printer's\n"
    "  --sort SORTSTRING          sort order such as 0NAME;1DATE\n"
    "Output:\n"
    "  --preview                  show the preview window instead of printing\n"
    "                             (as 'quorprint preview')\n"
    "  --setup                    show the page setup before printing\n"
    "  --quiet                    no progress line (shown only on a terminal)\n"
    "\n"
    "Printers come from QRP_PRINTERS (default cups,pdf); the built-in printer\n"
    "\"PDF\" writes into QRP_PDF_DIR (default $HOME/QuorReportPrint).\n";

constexpr std::string_view kPreviewHelp =
    "Usage: quorprint preview --template T --config C --settings S [OPTIONS]\n"
    "\n"
    "Shows the report in the preview window (it needs a display: DISPLAY,\n"
    "WAYLAND_DISPLAY or QT_QPA_PLATFORM) and returns when the window is closed.\n"
    "Printing from the window goes to the printer the settings choose. The\n"
    "options are those of 'quorprint print' (see 'quorprint print --help').\n";

// Carries out both commands. They differ only in the help shown, the command named in usage errors
// and the preview flag, which 'preview' forces on.
int RunRequest(Args args, bool preview_command) {
    if (!args.empty() && IsHelp(args[0])) {
        const std::string_view help = preview_command ? kPreviewHelp : kHelp;
        std::fwrite(help.data(), 1, help.size(), stdout);
        return kExitOk;
    }
    RequestOptions o;
    // Passing false for allow_export makes the parser accept --preview and --setup and refuse
    // --pdf, --png, --xlsx and --dpi as unknown options.
    if (int status = ParseRequestOptions(args, o, preview_command ? "preview" : "print", false);
        status != kExitOk)
        return status;
    o.preview = o.preview || preview_command;

    char *msg = nullptr;
    DataSetPtr data;
    // Success does not mean there are rows: without --data or --sqlite the data pointer stays
    // null, and null is what the print call then receives.
    if (!OpenRequestData(o, data, &msg))
        return FailedWithCauseFree(msg);
    // The vectors are moved so that MakeList can release each text once it is added; o.params and
    // o.pictures must not be read after this.
    StringsPtr params = MakeList(std::move(o.params));
    StringsPtr pictures = MakeList(std::move(o.pictures));
    // --sort 0NAME;1DATE becomes the single line "SortFields=0NAME;1DATE". The parser sets
    // o.extended with --sort, so this list is non-null only on the PrintReportEx path; PrintReport
    // has no parameter for it.
    StringsPtr options = o.sort.empty() ? nullptr : MakeList({"SortFields=" + o.sort});

    (void)qrp::job::TakePrintDestinations();  // none of an earlier request
    // Created just before the print call, so the page rate does not count the time spent opening
    // the data.
    Progress progress(o.quiet);
    bool ok;
    // Set as soon as an offset, orientation or sort option appears, whatever its value: --offset-x
    // 0 also takes this path.
    if (o.extended) {
        ok = PrintReportEx(o.templ.c_str(), o.config.c_str(), o.settings.c_str(), o.preview,
                           o.setup, 0, data.get(), params.get(), o.offset_x, o.offset_y,
                           o.orientation, &msg, pictures.get(), options.get());
    } else {
        ok = PrintReport(o.templ.c_str(), o.config.c_str(), o.settings.c_str(), o.preview, o.setup,
                         0, data.get(), params.get(), &msg, pictures.get());
    }
    // Must come before any output below, so that messages start on a fresh line instead of behind
    // the progress text. The destructor's later call then does nothing.
    progress.Finish();
    // A cancelled print arrives as a failure with this marker as its message. The user gets a
    // plain notice instead of the marker, but the exit status is still the failing one.
    if (!ok && msg && std::string_view(msg) == "@cancel@") {
        std::free(msg);
        std::fprintf(stderr, "quorprint: 已取消打印\n");
        return kExitFailed;
    }
    if (!ok)
        return FailedWithCauseFree(msg);
    // Where each job went: the file of the PDF printer, or the print
    // system's queue, job number and paper (also for prints from the preview).
    for (const qrp::job::PrintDestination &d : qrp::job::TakePrintDestinations()) {
        // For this kind the outputs are job ids, joined into one line: 12 and 13 print as "12、13".
        // For other kinds they are files, printed one per line.
        if (d.kind == "cups") {
            std::string jobs;
            for (const std::string &id : d.outputs)
                jobs += (jobs.empty() ? "" : "、") + id;
            // The paper text is a temporary string; its c_str() stays valid because temporaries
            // live until the whole printf statement ends.
            std::printf("已打印：打印机 %s 的队列，任务 %s%s\n", d.printer.c_str(), jobs.c_str(),
                        d.paper.empty() ? "" : ("，纸张 " + d.paper).c_str());
        } else {
            for (const std::string &file : d.outputs)
                std::printf("已打印：%s\n", file.c_str());
            // With no file to name, the printer is reported, so that the job still leaves a line.
            if (d.outputs.empty())
                std::printf("已打印：打印机 %s\n", d.printer.c_str());
        }
    }
    // A successful request can leave text in msg too; it is shown after the destinations, then
    // released.
    if (msg && *msg)
        std::printf("%s\n", msg);
    std::free(msg);
    return kExitOk;
}

}  // namespace

int RunPrint(Args args) {
    return RunRequest(args, false);
}

int RunPreview(Args args) {
    return RunRequest(args, true);
}

}  // namespace quorprint
