// The print settings a print or preview export starts its job with: those
// of the settings file, and for the extended exports the caller's offsets,
// orientation and sort order in place of the stored ones.
#pragma once

#include <string>

#include "config/print_config.h"
#include "host/strings.h"

namespace qrp::api {

struct CallerOverrides {
    double offset_x = 0;  // millimetres, clamped to -200..200
    double offset_y = 0;
    int32_t orientation = 0;
    const host::StringList *options = nullptr;  // its "SortFields" line, if any
};

// overrides == nullptr: the stored orientation and offsets (PrintReport).
config::TPrintConfig ReadRequestConfig(const std::string &settings_file,
                                       const std::string &config_file,
                                       const CallerOverrides *overrides);

// The printer the settings file names for the report, read ahead of the
// request so that the printer list is refreshed for it; empty when it names
// none or cannot be read (the request reports that itself).
std::string StoredPrinterOf(const std::string &settings_file, const std::string &config_file);

}  // namespace qrp::api
