// The printer settings file: one entry per report, keyed by the file name of
// the report's configuration file, holding its printer, paper, source,
// orientation, scale, offsets and sort order.
#pragma once

#include <optional>
#include <string>

#include "config/print_config.h"
#include "xml/error.h"

namespace qrp::settings {

using config::TPrintConfig;
// Raised when the settings file is not well-formed XML or cannot be saved.
using xml::XmlError;

// The sort column chosen in the page setup dialog.
struct SortSelection {
    std::string FieldName;
    bool Descending = false;
    // False when the chosen column has no dataset field: the record's sort
    // order stays, and the file's is emptied.
    bool Resolved = true;
};

// The entry name of a report: its configuration file's name without directory.
std::string ReportEntryName(const std::string &config_file);

// Fills config from the entry of config_file: defaults first, then what the
// first matching entry holds. A missing file or entry leaves the defaults.
// Orient and the offsets are read only when OrientOffsetsInFile is set, the
// sort order only when SortFields is empty on entry.
// Raises XmlError when the file exists but is not a readable XML document.
void ReadPrinterSettings(const std::string &settings_file, const std::string &config_file,
                         TPrintConfig &config);

// Writes config into the entry of config_file, adding the entry when missing,
// and sets config.SortFields from sort. Never creates the settings file.
// False with a message in msg for a refused request; raises XmlError when the
// file is not well-formed or cannot be saved.
bool SavePrinterSettings(const std::string &settings_file, const std::string &config_file,
                         TPrintConfig &config, const std::optional<SortSelection> &sort,
                         std::string &msg);

}  // namespace qrp::settings
