// Datasets read from files: CSV (RFC 4180) and the result of an SQLite query.
// Both answer an active MemoryDataSet, or nullptr and a Chinese message.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/diagnostics.h"
#include "host/dataset_memory.h"

namespace qrp::host {

// The first row names the fields. Quoted fields may hold commas, doubled
// quotes and line breaks; lines end in CRLF or LF; a UTF-8 byte order mark is
// skipped; blank lines are skipped. Every row must have as many fields as the
// header (otherwise an error naming the line). Each column takes the type all
// its non-empty values share: integer, else amount (Currency: decimals with at
// most four places and no exponent, within the range of amounts, exact from
// their digits), else decimal (Float), else ISO 8601 date (DateTime), else
// text. An empty unquoted cell is null; a quoted empty
// cell ("") is an empty text in a text column and null otherwise.
//
// The encoding: `encoding` names it (UTF-8, GB18030, GBK, GB2312 or any name
// iconv knows); empty or "auto" takes a file that is valid UTF-8 as UTF-8 and
// any other as GB18030. A file that is not in its encoding is refused with a
// message naming the first bad line. A column of numbers that a cell makes
// text is reported as a warning naming the cell.
std::unique_ptr<MemoryDataSet> OpenCsv(const std::string &path, std::string &message,
                                       std::string_view encoding = {});

// Opens the database read-only and runs the query as given. Columns take
// their declared type (INT -> Integer, REAL/FLOAT/DOUBLE -> Float,
// MONEY/CURRENCY and DECIMAL/NUMERIC with up to four decimals -> Currency,
// other DECIMAL/NUMERIC -> Float, DATE/TIME -> DateTime, BOOL -> Boolean,
// CHAR/TEXT/CLOB -> String); columns without one take the type of their
// stored values as a CSV column does. A stored value that does not fit the
// declared type turns that column into text. The rows stop at the bounds of
// MaxDataSetRows and MaxDataSetBytes with a message naming the bound. On
// failure `code` (when given) says what kind it was.
std::unique_ptr<MemoryDataSet> OpenSqlite(const std::string &database, const std::string &query,
                                          std::string &message, diag::Code *code = nullptr);

}  // namespace qrp::host
