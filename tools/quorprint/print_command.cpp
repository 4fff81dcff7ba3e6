// quorprint print: one print request through the library's print exports.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/convert.h"
#include "command.h"
#include "job/drivers.h"
#include "quorreportprint.h"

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
    "  --sqlite DB --query SQL    rows from an SQLite query\n"
    "Report values:\n"
    "  --param NAME=VALUE         a report parameter (repeatable)\n"
    "  --picture NAME=FILE        an image for a picture of the report (repeatable)\n"
    "Overrides (any of them prints through PrintReportEx):\n"
    "  --offset-x MM --offset-y MM   page offsets, -200 to 200\n"
    "  --orientation N            0 portrait, 1 landscape, other: the printer's\n"
    "  --sort SORTSTRING          sort order such as 0NAME;1DATE\n"
    "Output:\n"
    "  --preview                  show the preview window instead of printing\n"
    "  --setup                    show the page setup before printing\n"
    "  --quiet                    no progress on stderr\n"
    "\n"
    "Printers come from QRP_PRINTERS (default cups,pdf); the built-in printer\n"
    "\"PDF\" writes into QRP_PDF_DIR (default $HOME/QuorReportPrint).\n";

struct Options {
    std::string templ, config, settings, csv, sqlite, query, sort;
    std::vector<std::string> params, pictures;
    double offset_x = 0, offset_y = 0;
    int32_t orientation = 0;
    bool extended = false, preview = false, setup = false, quiet = false;
};

// Takes the value of an option that needs one.
bool TakeValue(Args args, size_t &i, std::string &out) {
    if (i + 1 >= args.size())
        return false;
    out = std::string(args[++i]);
    return true;
}

int Parse(Args args, Options &o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        std::string value;
        auto need = [&](std::string &out) { return TakeValue(args, i, out); };
        if (a == "--template") {
            if (!need(o.templ))
                return UsageError("--template needs a file", "print");
        } else if (a == "--config") {
            if (!need(o.config))
                return UsageError("--config needs a file", "print");
        } else if (a == "--settings") {
            if (!need(o.settings))
                return UsageError("--settings needs a file", "print");
        } else if (a == "--data") {
            if (!need(o.csv))
                return UsageError("--data needs a CSV file", "print");
        } else if (a == "--sqlite") {
            if (!need(o.sqlite))
                return UsageError("--sqlite needs a database", "print");
        } else if (a == "--query") {
            if (!need(o.query))
                return UsageError("--query needs an SQL text", "print");
        } else if (a == "--param" || a == "--picture") {
            if (!need(value) || value.find('=') == std::string::npos)
                return UsageError(std::string(a) + " needs NAME=VALUE", "print");
            (a == "--param" ? o.params : o.pictures).push_back(value);
        } else if (a == "--offset-x" || a == "--offset-y") {
            double mm = 0;
            if (!need(value) || !qrp::TryStrToFloat(value, mm))
                return UsageError(std::string(a) + " needs millimetres", "print");
            (a == "--offset-x" ? o.offset_x : o.offset_y) = mm;
            o.extended = true;
        } else if (a == "--orientation") {
            if (!need(value) || !qrp::TryStrToInt(value, o.orientation))
                return UsageError("--orientation needs a number", "print");
            o.extended = true;
        } else if (a == "--sort") {
            if (!need(o.sort))
                return UsageError("--sort needs a sort string", "print");
            o.extended = true;
        } else if (a == "--preview") {
            o.preview = true;
        } else if (a == "--setup") {
            o.setup = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else {
            return UsageError("unknown option '" + std::string(a) + "'", "print");
        }
    }
    if (o.templ.empty() || o.config.empty() || o.settings.empty())
        return UsageError("--template, --config and --settings are required", "print");
    if (!o.csv.empty() && !o.sqlite.empty())
        return UsageError("--data and --sqlite exclude each other", "print");
    if (o.sqlite.empty() != o.query.empty())
        return UsageError("--sqlite and --query go together", "print");
    return kExitOk;
}

struct DataSetDeleter {
    void operator()(QrpDataSet *ds) const { qrp_dataset_free(ds); }
};
struct StringsDeleter {
    void operator()(QrpStrings *list) const { qrp_strings_free(list); }
};
using DataSetPtr = std::unique_ptr<QrpDataSet, DataSetDeleter>;
using StringsPtr = std::unique_ptr<QrpStrings, StringsDeleter>;

StringsPtr MakeList(const std::vector<std::string> &lines) {
    if (lines.empty())
        return nullptr;
    StringsPtr list(qrp_strings_new());
    for (const std::string &line : lines)
        qrp_strings_add(list.get(), line.c_str());
    return list;
}

}  // namespace

int RunPrint(Args args) {
    if (!args.empty() && IsHelp(args[0])) {
        std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
        return kExitOk;
    }
    Options o;
    if (int status = Parse(args, o); status != kExitOk)
        return status;

    char *msg = nullptr;
    DataSetPtr data;
    if (!o.csv.empty()) {
        data.reset(qrp_dataset_open_csv(o.csv.c_str(), &msg));
        if (!data)
            return FailedFree(msg);
    } else if (!o.sqlite.empty()) {
        data.reset(qrp_dataset_open_sqlite(o.sqlite.c_str(), o.query.c_str(), &msg));
        if (!data)
            return FailedFree(msg);
    }
    StringsPtr params = MakeList(o.params);
    StringsPtr pictures = MakeList(o.pictures);
    StringsPtr options = o.sort.empty() ? nullptr : MakeList({"SortFields=" + o.sort});

    if (!o.quiet) {
        qrp::job::SetStatusListener(
            [](const std::string &status) { std::fprintf(stderr, "\r%s", status.c_str()); });
    }
    bool ok;
    if (o.extended) {
        ok = PrintReportEx(o.templ.c_str(), o.config.c_str(), o.settings.c_str(), o.preview,
                           o.setup, 0, data.get(), params.get(), o.offset_x, o.offset_y,
                           o.orientation, &msg, pictures.get(), options.get());
    } else {
        ok = PrintReport(o.templ.c_str(), o.config.c_str(), o.settings.c_str(), o.preview, o.setup,
                         0, data.get(), params.get(), &msg, pictures.get());
    }
    if (!o.quiet)
        std::fprintf(stderr, "\n");
    qrp::job::SetStatusListener(nullptr);
    if (!ok)
        return FailedFree(msg);
    const std::string &where = qrp::job::LastPrintOutput();
    if (!where.empty())
        std::printf("已打印：%s\n", where.c_str());
    if (msg && *msg)
        std::printf("%s\n", msg);
    std::free(msg);
    return kExitOk;
}

}  // namespace quorprint
