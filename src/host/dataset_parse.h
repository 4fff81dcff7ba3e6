// Texts to typed cell values and back, as the datasets read them: numbers with
// "." as decimal separator, dates in ISO 8601. Blanks around a text are
// ignored, and so are thousands separators that group the digits by three
// ("1,234.50"); nothing else is (no decimal comma, no hex, no inf/nan).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/convert.h"
#include "host/dataset.h"

namespace qrp::host {

bool ParseInteger(std::string_view text, int64_t &value);
bool ParseDecimal(std::string_view text, double &value);
// Exact to 1/10000; further decimals round half away from zero.
bool ParseCurrency(std::string_view text, int64_t &ten_thousandths);
// 2024-03-01, 2024-03-01T08:30, 2024-03-01 08:30:15.250 (years 1 to 9999).
bool ParseIsoDateTime(std::string_view text, qrp::DateTime &value);
// true/false (letter case ignored), 1/0.
bool ParseBoolean(std::string_view text, bool &value);

// The value of a text for a field of the given type; an empty (or blank) text
// is null for every type but String. False when the text does not convert.
bool ConvertText(FieldType type, std::string_view text, Value &value);

// ISO 8601 text of a date-time: the date alone at midnight, else with the time
// to the second, and milliseconds when there are any.
void AppendIsoDateTime(qrp::DateTime value, std::string &out);

// Days since 1899-12-30 of a civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

}  // namespace qrp::host
