// A first report configuration made from the data itself: one column per
// field, its width from the widest value, numbers right-aligned and
// formatted, a totals row over the amounts; and a printer settings entry with
// the defaults. It prints at once and is meant to be edited afterwards.
#pragma once

#include <string>
#include <vector>

#include "host/dataset.h"

namespace qrp::config {

enum class StarterKind { List, Account };

// One column of a starter configuration, as its DataField carries it.
struct StarterColumn {
    std::string field;
    std::string title;
    std::string type;    // RvString, RvInt, RvFloat, RvCurrency, RvDate
    std::string format;  // empty for texts
    std::string align;   // Left or Right
    int length_mm = 0;
    bool summed = false;  // amounts: the totals row sums them
    // A field whose name the data field expression would cut ("A+B") cannot
    // print: its column is written hidden, with a warning.
    bool visible = true;
};

// The columns for the fields of `data`, measured over all its rows (the
// dataset ends on its first record).
std::vector<StarterColumn> PlanStarterColumns(host::DataSet &data);

// The configuration document's text (UTF-8) for those columns.
std::string StarterConfigText(const std::vector<StarterColumn> &columns, const std::string &title,
                              StarterKind kind);

struct StarterRequest {
    std::string config_file;
    std::string settings_file;  // empty: none
    std::string title;          // empty: the configuration's file name without extension
    StarterKind kind = StarterKind::List;
    bool overwrite = false;  // replace an existing configuration (and settings entry)
};

// Writes the configuration and, when asked, the settings entry (a new
// settings file, or an entry added to an existing one). False with a Chinese
// message; an existing configuration is never replaced unless asked.
bool WriteStarterReport(host::DataSet &data, const StarterRequest &request, std::string &message);

}  // namespace qrp::config
