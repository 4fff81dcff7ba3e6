// Editing and querying the columns of a report configuration on behalf of the
// host, and the queries the print and preview code asks of a configuration.
// Each function returns its result and puts a user-facing message into msg;
// the extern "C" exports of the same names wrap them.
#pragma once

#include <string>
#include <string_view>

#include "host/strings.h"

namespace qrp::config {

// Renames the columns of each line's dataset field (name=title); fails,
// writing nothing, when any name has no column.
bool SetConfigFieldTitle(const std::string &file, const host::StringList *titles, std::string &msg);
// The same by column position (name = decimal number from 1).
bool SetConfigIndexTitle(const std::string &file, const host::StringList *titles, std::string &msg);
// Fills list with one line per column (visibility flag and title) and map
// with field=title lines. Both are cleared first, once the file exists.
bool GetConfigFieldList(const std::string &file, host::StringList &list, host::StringList &map,
                        std::string &msg);
// Sets the visibility of every column from a text of "0" and "1".
bool SetConfigFieldList(const std::string &file, std::string_view states, std::string &msg);

// Whether the user may choose columns of this configuration; an empty file
// name means there is no configuration to limit it (msg untouched then).
bool HasColumnInfo(const std::string &file, std::string &msg);
bool IsPositionConfig(const std::string &file, std::string &msg);
bool IsModelConfig(const std::string &file, std::string &msg);

}  // namespace qrp::config
