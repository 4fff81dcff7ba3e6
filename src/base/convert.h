// Conversions between texts and numbers, and the display formats of numbers
// and dates, following the rules of the platform the reports were written for
// (shared/delphi-formats.md beside the project describes them). The decimal
// separator is always "." and the thousands separator ",".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrp {

// Integer conversion as StrToInt: optional sign, decimal or $hex digits.
bool TryStrToInt(std::string_view text, int32_t &value);
int32_t StrToIntDef(std::string_view text, int32_t fallback);

// Decimal conversion as StrToFloat.
bool TryStrToFloat(std::string_view text, double &value);
double StrToFloatDef(std::string_view text, double fallback);

// FloatToStr: general format, 15 significant digits.
std::string FloatToStr(double value);

// Round: to the nearest integer, a half to the even neighbour.
int64_t RoundHalfEven(double value);

// FormatFloat with a number format ("#,##0.00;-#,##0.00;零" and so on).
std::string FormatFloat(std::string_view format, double value);

// FormatCurr: currency is an exact count of 1/10000.
std::string FormatCurr(std::string_view format, int64_t ten_thousandths);

// A date-time value: days since 1899-12-30, the fraction being the time of day.
using DateTime = double;

// FormatDateTime with a date format ("yyyy-mm-dd hh:nn:ss" and so on).
std::string FormatDateTime(std::string_view format, DateTime value);

// The date-time value of an ISO 8601 text (2024-03-01, 2024-03-01T08:30:00,
// 2024-03-01 08:30); false when the text is not such a date.
bool TryParseIsoDateTime(std::string_view text, DateTime &value);

}  // namespace qrp
