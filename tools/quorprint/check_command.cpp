// quorprint check: what would make a report print wrong, found before it is
// printed. The request runs as an export into a scratch file; every warning
// of the library (a field the data lacks, a printer or font that is
// replaced, a missing file) and every layout fault of the configuration
// becomes one line naming the element.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/export_entry.h"
#include "api/request_config.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "command.h"
#include "config/helpers.h"
#include "config_checks.h"
#include "host/dataset_handle.h"
#include "host/strings_handle.h"
#include "job/report_job.h"
#include "layout_checks.h"
#include "request_options.h"
#include "xml/document.h"

namespace quorprint {

namespace {

constexpr std::string_view kHelp =
    "Usage: quorprint check --template T --config C [--settings S] [OPTIONS]\n"
    "\n"
    "Checks configuration C with template project T, the print settings\n"
    "stored for it in S and, with --data (or --sqlite and --query), the rows\n"
    "it will print, the way 'quorprint print' would take them. Reports, one\n"
    "line each naming the element:\n"
    "  - a field the configuration prints that the data does not have,\n"
    "  - a sort field the data does not have,\n"
    "  - a stored printer that is not installed, a font that is not installed,\n"
    "  - a missing settings file or picture (--picture NAME=FILE),\n"
    "  - columns that the stored print scale prints past the paper's edge,\n"
    "  - Total items that leave column positions uncovered (their sums stand\n"
    "    under other columns), a cell wider than its region, text that cannot\n"
    "    fit its fixed-height cell, a column title longer than its column,\n"
    "  - what is read otherwise than written: unknown elements, attributes and\n"
    "    values (Visible other than 0/1, Type, Align, fonts), numbers that are\n"
    "    not numbers, formats that print otherwise, all columns hidden, a paper\n"
    "    or scale of the settings the printer cannot take, a number column of text.\n"
    "Nothing is printed. Exit status: 0 no findings, 1 findings (or the report\n"
    "cannot be built: its message and cause are printed), 2 wrong usage.\n"
    "\n"
    "Options as for 'quorprint print': --data FILE.csv [--encoding NAME],\n"
    "--sqlite DB --query SQL, --param NAME=VALUE, --picture NAME=FILE, --sort.\n";

// A file name for the trial export, removed again when the check ends.
class ScratchPdf {
  public:
    // mkstemp turns the six X's of the pattern into a unique name in place and creates the file,
    // so the name is taken from then on. The descriptor is closed at once because the export is
    // given the path. When the creation fails, path_ stays empty and the destructor removes
    // nothing.
    ScratchPdf() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorprint-check-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            path_ = pattern;
        }
    }
    ~ScratchPdf() {
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    // A copy would hold the same path, and the first of the two to be destroyed would remove the
    // file under the other.
    ScratchPdf(const ScratchPdf &) = delete;
    ScratchPdf &operator=(const ScratchPdf &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Why the report cannot be built: its message and the precise cause.
int CannotBuild(const std::string &msg) {
    std::fprintf(stderr, "%s\n", msg.c_str());
    const char *cause = qrp_last_error();
    // The cause gets a second line when there is one and it differs from the message, so the same
    // text is not printed twice.
    if (cause && *cause && msg != cause)
        std::fprintf(stderr, "%s\n", cause);
    return kExitFailed;
}

}  // namespace

int RunCheck(Args args) {
    if (!args.empty() && IsHelp(args[0])) {
        std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
        return kExitOk;
    }
    RequestOptions o;
    // Set before the parsing, so that the parser already knows that this command can do without
    // --settings.
    o.settings_optional = true;
    if (int status = ParseRequestOptions(args, o, "check", false); status != kExitOk)
        return status;

    // Declared outside the block below, since the lines are printed after the job, the data and
    // the scratch file are gone. A return inside the block drops them: a report that cannot be
    // built prints its message and cause instead.
    std::vector<std::string> findings;
    qrp::diag::Request request;
    {
        // Lives until the end of the block, so that warnings raised while opening the data, in
        // Prepare and in Run are all in its lines when they are read after the run.
        qrp::diag::Capture warnings;
        char *open_msg = nullptr;
        DataSetPtr data;
        if (!OpenRequestData(o, data, &open_msg)) {
            const std::string msg = open_msg ? open_msg : "";
            std::free(open_msg);
            request.Failed(qrp::diag::LastErrorCode(), msg);
            return CannotBuild(msg);
        }
        std::free(open_msg);
        // options owns the list and overrides keeps a bare pointer to it, so options has to stay
        // alive as long as overrides is used. Without --sort the pointer is null.
        StringsPtr options = o.sort.empty() ? nullptr : MakeList({"SortFields=" + o.sort});
        const qrp::api::CallerOverrides overrides{o.offset_x, o.offset_y, o.orientation,
                                                  options ? &options->list : nullptr};
        ScratchPdf scratch;
        std::string msg;
        try {
            qrp::job::TRvReport job;
            job.SetTemplateFile(o.templ);
            job.ConfigFile = o.config;
            job.SettingsFile = o.settings;
            job.PrintConfig = qrp::api::ReadRequestConfig(o.settings, o.config,
                                                          o.extended ? &overrides : nullptr);
            job.Preview = true;  // no page setup, no printer status
            job.Export = qrp::job::ExportRequest{qrp::job::ExportFormat::Pdf, scratch.path(), 96};
            if (!job.Prepare(msg)) {
                request.Failed(qrp::api::RequestMessageCode(msg), msg);
                return CannotBuild(msg);
            }
            // The layout of the built report, measured as the builders did.
            if (auto loaded = qrp::xml::Document::Load(o.config)) {
                const qrp::xml::Node root = loaded.document->Root();
                // The type picks the layout check: RvCustom is measured with job.Layout,
                // RvPosition from the configuration alone, and other types get none.
                // CheckWhatIsRead runs whatever the type.
                const std::string type(qrp::Trim(root.Attribute("Type")));
                std::vector<std::string> layout;
                if (qrp::config::SameName(type, "RvCustom"))
                    layout = CheckListLayout(root, job.Layout);
                else if (qrp::config::SameName(type, "RvPosition"))
                    layout = CheckPositionLayout(root);
                findings.insert(findings.end(), layout.begin(), layout.end());
                // Runs before the job gets the data set: the column check may walk the rows for a
                // sample, and then goes back to the first one for the export.
                const std::vector<std::string> read = CheckWhatIsRead(
                    root, o.settings, o.config, job.Device(), qrp::host::FromHandle(data.get()));
                findings.insert(findings.end(), read.begin(), read.end());
            }
            job.SetDataSet(qrp::host::FromHandle(data.get()));
            for (const std::string &line : o.params) {
                // Split at the first equals sign, so A=B=C sets A to B=C.
                const size_t eq = line.find('=');
                job.SetParam(line.substr(0, eq), line.substr(eq + 1));
            }
            for (const std::string &line : o.pictures) {
                const size_t eq = line.find('=');
                job.SetPicture(line.substr(0, eq), line.substr(eq + 1));
            }
            // The trial export. Its warnings join those captured earlier, while a failure ends the
            // check with the failed status.
            if (!job.Run(msg)) {
                request.Failed(qrp::diag::Code::Template, msg);
                return CannotBuild(msg);
            }
        } catch (const std::exception &e) {
            // The exception is noted before CannotBuild asks for the last error, as the fixed
            // message used here says nothing of what was thrown.
            qrp::diag::NoteException(e);
            request.Failed(qrp::diag::Code::Internal, "打印过程中出现错误！");
            return CannotBuild("打印过程中出现错误！");
        }
        // Warnings first: they say what the data and the machine lack. The
        // device step's warning of a stored paper or source the printer
        // lacks ("打印机 P 没有纸张 V，使用 U") is left out where a finding
        // above names that value with what the printer offers.
        auto superseded = [&](const std::string &text) {
            for (const auto &[kind, element] :
                 {std::pair{" 没有纸张 ", "Paper=\""}, std::pair{" 没有纸源 ", "Bins=\""}}) {
                // For "打印机 P 没有纸张 A3，使用 A4" the text between the two marks is A3, so the findings
                // are searched for Paper="A3" with both quotes, which a finding about "A3 Extra"
                // does not match. A warning of another shape passes both kinds and is kept.
                const size_t at = text.find(kind);
                const size_t end = text.find("，使用 ");
                if (text.rfind("打印机 ", 0) != 0 || at == std::string::npos ||
                    end == std::string::npos || end < at)
                    continue;
                const std::string value =
                    std::string(element) +
                    text.substr(at + std::strlen(kind), end - at - std::strlen(kind)) + "\"";
                for (const std::string &f : findings)
                    if (f.find(value) != std::string::npos)
                        return true;
            }
            return false;
        };
        // Collected apart from findings, because superseded searches findings while this loop
        // runs; they go in front once it is done.
        std::vector<std::string> warned;
        for (const auto &[level, text] : warnings.lines) {
            if (level == qrp::diag::Level::Warning && !superseded(text))
                warned.push_back(text);
        }
        findings.insert(findings.begin(), warned.begin(), warned.end());
    }
    for (const std::string &finding : findings)
        std::printf("%s\n", finding.c_str());
    // The all-clear goes to stderr, so standard output holds findings or nothing. Findings give
    // the same status as a failed build.
    if (findings.empty()) {
        std::fprintf(stderr, "没有发现问题：%s\n", o.config.c_str());
        return kExitOk;
    }
    return kExitFailed;
}

}  // namespace quorprint
