// quorprint new: a first report configuration from the user's own data, so
// that a CSV file prints at once and the XML is edited, not written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/install_dirs.h"
#include "command.h"
#include "config/helpers.h"
#include "quorreportprint.h"
#include "request_options.h"

namespace quorprint {

namespace {

constexpr std::string_view kHelp =
    "Usage: quorprint new --data FILE [--encoding NAME | --query SQL] --config OUT.xml\n"
    "                     [--settings OUT.xml] [--title TEXT] [--type list|account] [--force]\n"
    "\n"
    "Writes a report configuration for the columns of FILE (a CSV file, or an\n"
    "SQLite database with --query) that prints at once and is meant to be\n"
    "edited: a title, one column per field titled with its name and as wide\n"
    "as its widest value, numbers right-aligned (#,##0 and #,##0.00), dates\n"
    "as yyyy-mm-dd, a totals row summing the amounts (list reports), page\n"
    "numbers in the footer. --settings (default: settings.xml beside the\n"
    "configuration) gets the report's entry with the defaults: A4, automatic\n"
    "scale (an existing file keeps its other entries). --title defaults to\n"
    "the data file's name. An existing configuration is replaced only with\n"
    "--force. Prints the files written and the command that prints the report.\n";

// Only the last extension goes: "data/sales.north.csv" gives "sales.north".
std::string Stem(const std::string &path) {
    return std::filesystem::path(path).stem().string();
}

// Makes an argument fit for pasting into a shell. Text with none of the listed characters stays
// bare; other text goes into single quotes, where each inner quote closes the string, adds an
// escaped quote and opens it again: it's.csv becomes 'it'\''s.csv'. An empty argument becomes ''
// so that it still counts as one.
std::string Quoted(const std::string &arg) {
    if (arg.find_first_of(" \t'\"\\$`()&;|<>*?") == std::string::npos && !arg.empty())
        return arg;
    std::string out = "'";
    for (char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

int RunNew(Args args) {
    if (!args.empty() && IsHelp(args[0])) {
        std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
        return kExitOk;
    }
    RequestOptions o;
    std::string title, type = "list";
    bool force = false, settings_given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Both lambdas hold i by reference, so taking a value can move the loop past it; otherwise
        // the value would be read as the next option.
        auto need = [&](std::string &out) { return TakeOptionValue(args, i, out); };
        auto missing = [&](std::string_view what) { return MissingValue(args, i, what, "new"); };
        // The path lands in o.csv even when it names a database. Which of the two it is shows only
        // after the loop, because --query may follow --data.
        if (a == "--data") {
            if (!need(o.csv))
                return missing("a CSV file or an SQLite database");
        } else if (a == "--encoding") {
            if (!need(o.encoding))
                return missing("an encoding name (UTF-8, GB18030, GBK, ...)");
        } else if (a == "--query") {
            if (!need(o.query))
                return missing("an SQL text");
        } else if (a == "--config") {
            if (!need(o.config))
                return missing("a file");
        } else if (a == "--settings") {
            if (!need(o.settings))
                return missing("a file");
            settings_given = true;
        } else if (a == "--title") {
            if (!need(title))
                return missing("a text");
        } else if (a == "--type") {
            if (!need(type))
                return missing("list or account");
            if (type != "list" && type != "account")
                return UsageError("--type is list or account, not '" + type + "'", "new");
        } else if (a == "--force") {
            force = true;
        } else {
            return UsageError("unknown option '" + std::string(a) + "'", "new");
        }
    }
    if (o.csv.empty() || o.config.empty())
        return UsageError("--data and --config are required", "new");
    if (!o.query.empty() && !o.encoding.empty())
        return UsageError("--encoding is for CSV files, --query for databases", "new");
    // Keep the path as typed: o.csv is cleared below for a database, while the default title and
    // the printed command still need it.
    const std::string data_file = o.csv;
    // A query marks the file as a database. Clearing o.csv matters because OpenRequestData looks
    // at it first and would open the database as CSV.
    if (!o.query.empty()) {
        o.sqlite = o.csv;
        o.csv.clear();
    }
    // The default sits beside the configuration: "reports/a.xml" gives "reports/settings.xml", and
    // a bare "a.xml" has an empty parent and gives "settings.xml" in the current directory.
    if (!settings_given) {
        const std::filesystem::path dir = std::filesystem::path(o.config).parent_path();
        o.settings = (dir / "settings.xml").string();
    }
    if (title.empty())
        title = Stem(data_file);

    char *msg = nullptr;
    DataSetPtr data;
    if (!OpenRequestData(o, data, &msg))
        return FailedWithCauseFree(msg);
    const int fields = qrp_dataset_field_count(data.get());
    // Zero means success here, unlike the print exports, whose result is true on success.
    if (qrp_new_report(data.get(), o.config.c_str(), o.settings.c_str(), title.c_str(),
                       type.c_str(), force, &msg) != 0)
        return FailedWithCauseFree(msg);
    // The failure branches hand msg to FailedWithCauseFree; on success it is released here, and
    // free accepts null.
    std::free(msg);

    std::printf("已写入配置：%s（%s，%d 列）\n", o.config.c_str(),
                type == "list" ? "列表报表" : "卡片报表", fields);
    std::printf("已写入打印设置：%s\n", o.settings.c_str());
    std::string templ = qrp::base::FindDataFile("samples/blank.rav");
    // Without an installed sample the command names a relative path, which resolves against the
    // directory the user runs it from.
    if (templ.empty())
        templ = "samples/blank.rav";
    std::string command = "quorprint print --template " + Quoted(templ) + " --config " +
                          Quoted(o.config) + " --settings " + Quoted(o.settings);
    // The command has to use the options of 'quorprint print', which takes a database through
    // --sqlite and reads --data as CSV. So the one --data of this command is written back in one
    // of two forms.
    if (!o.query.empty())
        command += " --sqlite " + Quoted(o.sqlite) + " --query " + Quoted(o.query);
    else
        command += " --data " + Quoted(data_file);
    if (!o.encoding.empty())
        command += " --encoding " + Quoted(o.encoding);
    std::printf("打印：%s\n", command.c_str());
    return kExitOk;
}

}  // namespace quorprint
