// The options of a report request on the command line, shared by print and
// export: files, data, parameters, pictures and the overrides of the
// extended print export.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "quorreportprint.h"

namespace quorprint {

struct RequestOptions {
    std::string templ, config, settings, csv, encoding, sqlite, query, sort;
    std::vector<std::string> params, pictures;
    double offset_x = 0, offset_y = 0;
    int32_t orientation = 0;
    bool extended = false, preview = false, setup = false, quiet = false;
    // Set before parsing: a command that may go without --settings.
    bool settings_optional = false;
    // export only
    std::string pdf, png, xlsx;
    double dpi = 96;
};

// Parses the options; kExitOk, or the usage error's status. `group` names
// the command in messages; export options are taken only when allowed.
int ParseRequestOptions(Args args, RequestOptions &o, std::string_view group, bool allow_export);

struct DataSetDeleter {
    void operator()(QrpDataSet *ds) const { qrp_dataset_free(ds); }
};
struct StringsDeleter {
    void operator()(QrpStrings *list) const { qrp_strings_free(list); }
};
using DataSetPtr = std::unique_ptr<QrpDataSet, DataSetDeleter>;
using StringsPtr = std::unique_ptr<QrpStrings, StringsDeleter>;

// The rows the options name (none without --data or --sqlite); false with
// the library's message in msg when they cannot be read.
bool OpenRequestData(const RequestOptions &o, DataSetPtr &data, char **msg);

// A string list of the lines, or none for no lines.
StringsPtr MakeList(std::vector<std::string> lines);

}  // namespace quorprint
