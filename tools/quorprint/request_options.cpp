/*
 * Turns command-line arguments into a RequestOptions record and builds the library's data set and
 * string lists from it. ParseRequestOptions first reads the options in any order, then checks how
 * they combine, since a conflict shows only once the last one is read. OpenRequestData and
 * MakeList work on the filled record; their smart pointers release the library objects.
 */
#include "request_options.h"

#include <fstream>
#include <string_view>

#include "base/convert.h"
#include "base/text.h"

namespace quorprint {

namespace {

// Report parameters from a UTF-8 file: one NAME=VALUE per line; blank lines
// and lines starting with "#" are skipped.
bool ReadParamsFile(const std::string &path, std::vector<std::string> &params, std::string &error) {
    // Binary mode leaves line ends as they are, so a carriage return from a CRLF file is removed
    // by hand below.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the parameter file '" + path + "'";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A byte order mark can stand only at the start of the file. Left in place, it would
        // become part of the first parameter's name or hide a leading "#".
        if (number == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        std::string text(qrp::Trim(line));
        if (text.empty() || text.front() == '#')
            continue;
        // The name must not be empty, the value may be: "A=" is taken and "=x" is refused. The
        // error carries file and line, as in "values.txt:3: not NAME=VALUE"; skipped lines count
        // too.
        if (text.find('=') == std::string::npos || text.front() == '=') {
            error = path + ":" + std::to_string(number) + ": not NAME=VALUE";
            return false;
        }
        params.push_back(std::move(text));
    }
    return true;
}

}  // namespace

// A repeated option with a single value overwrites the earlier one, while --param, --params and
// --picture append in the order given. On an error o stays partly filled, so callers must stop at
// a status other than kExitOk.
int ParseRequestOptions(Args args, RequestOptions &o, std::string_view group, bool allow_export) {
    const std::string g(group);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        std::string value;
        // The index is captured by reference so that taking a value also moves the loop past it.
        auto need = [&](std::string &out) { return TakeOptionValue(args, i, out); };
        auto missing = [&](std::string_view what) { return MissingValue(args, i, what, g); };
        if (a == "--template") {
            if (!need(o.templ))
                return missing("a file");
        } else if (a == "--config") {
            if (!need(o.config))
                return missing("a file");
        } else if (a == "--settings") {
            if (!need(o.settings))
                return missing("a file");
        } else if (a == "--data") {
            if (!need(o.csv))
                return missing("a CSV file");
        } else if (a == "--encoding") {
            if (!need(o.encoding))
                return missing("an encoding name (UTF-8, GB18030, GBK, ...)");
        } else if (a == "--sqlite") {
            if (!need(o.sqlite))
                return missing("a database");
        } else if (a == "--query") {
            if (!need(o.query))
                return missing("an SQL text");
        } else if (a == "--param" || a == "--picture") {
            if (!need(value) || value.find('=') == std::string::npos)
                return UsageError(std::string(a) + " needs NAME=VALUE", g);
            (a == "--param" ? o.params : o.pictures).push_back(value);
        } else if (a == "--params") {
            if (!need(value))
                return missing("a file of NAME=VALUE lines");
            std::string error;
            if (!ReadParamsFile(value, o.params, error))
                return UsageError(error, g);
        } else if (a == "--offset-x" || a == "--offset-y") {
            // Parsed into a local first, so the offset in o changes only when the number is good.
            double mm = 0;
            if (!need(value) || !qrp::TryStrToFloat(value, mm))
                return UsageError(std::string(a) + " needs millimetres", g);
            (a == "--offset-x" ? o.offset_x : o.offset_y) = mm;
            // Records that the option was given, not that it differs from the default; RunRequest
            // chooses the print export by it.
            o.extended = true;
        } else if (a == "--orientation") {
            if (!need(value) || !qrp::TryStrToInt(value, o.orientation))
                return UsageError("--orientation needs a number", g);
            o.extended = true;
        } else if (a == "--sort") {
            if (!need(o.sort))
                return missing("a sort string");
            o.extended = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (!allow_export && a == "--preview") {
            // allow_export splits the options in two: preview and setup belong to printing, output
            // files and --dpi to export. One used with the wrong command falls through to the
            // unknown option error.
            o.preview = true;
        } else if (!allow_export && a == "--setup") {
            o.setup = true;
        } else if (allow_export && (a == "--pdf" || a == "--png" || a == "--xlsx")) {
            if (!need(a == "--pdf" ? o.pdf : a == "--png" ? o.png : o.xlsx))
                return UsageError(std::string(a) + " needs a file", g);
        } else if (allow_export && a == "--dpi") {
            // Both limits are allowed: 10 and 1200 pass, 9.9 does not.
            if (!need(value) || !qrp::TryStrToFloat(value, o.dpi) || o.dpi < 10 || o.dpi > 1200)
                return UsageError("--dpi needs a number from 10 to 1200", g);
        } else {
            return UsageError("unknown option '" + std::string(a) + "'", g);
        }
    }
    // The two checks exclude each other by settings_optional, so the message names --settings only
    // where it is required.
    if (o.settings_optional && (o.templ.empty() || o.config.empty()))
        return UsageError("--template and --config are required", g);
    if (!o.settings_optional && (o.templ.empty() || o.config.empty() || o.settings.empty()))
        return UsageError("--template, --config and --settings are required", g);
    if (!o.encoding.empty() && o.csv.empty())
        return UsageError("--encoding goes with --data", g);
    if (!o.csv.empty() && !o.sqlite.empty())
        return UsageError("--data and --sqlite exclude each other", g);
    // Unequal emptiness means that one was given without the other; both or neither pass.
    if (o.sqlite.empty() != o.query.empty())
        return UsageError("--sqlite and --query go together", g);
    // Counts the outputs named: none gives 0 and two give 2, and both are refused. Printing skips
    // the count.
    if (allow_export && int(!o.pdf.empty()) + int(!o.png.empty()) + int(!o.xlsx.empty()) != 1)
        return UsageError("give one of --pdf FILE, --png PATTERN and --xlsx FILE", g);
    return kExitOk;
}

// The CSV path is tested first, so a caller that wants the database must leave o.csv empty, as
// RunNew does. With neither source it returns true and leaves data untouched; callers must
// therefore accept a null data set on success.
bool OpenRequestData(const RequestOptions &o, DataSetPtr &data, char **msg) {
    if (!o.csv.empty())
        data.reset(qrp_dataset_open_csv_ex(o.csv.c_str(), o.encoding.c_str(), msg));
    else if (!o.sqlite.empty())
        data.reset(qrp_dataset_open_sqlite(o.sqlite.c_str(), o.query.c_str(), msg));
    else
        return true;
    return data != nullptr;
}

// Takes the vector by value so that callers can move theirs in and its texts can be released one
// by one.
StringsPtr MakeList(std::vector<std::string> lines) {
    // No lines give a null pointer, not an empty list, and that null is passed on to the print
    // call.
    if (lines.empty())
        return nullptr;
    StringsPtr list(qrp_strings_new());
    for (std::string &line : lines) {
        qrp_strings_add(list.get(), line.c_str());
        // Swapping with an empty temporary gives the memory back right after the line is added;
        // clear() could keep the capacity, and the large texts would exist twice until the end.
        std::string().swap(line);  // a parameter may hold megabytes
    }
    return list;
}

}  // namespace quorprint
