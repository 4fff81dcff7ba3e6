// Conversions between texts and numbers, and the display formats of numbers
// and dates, following the rules of the platform the reports were written for
// (number parsing, FormatFloat, FormatDateTime and their kin). The decimal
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

// FormatDateTime with a date format ("yyyy-mm-dd hh:nn:ss" and so on), in the
// default settings.
std::string FormatDateTime(std::string_view format, DateTime value);

// The date-time value of an ISO 8601 text (2024-03-01, 2024-03-01T08:30:00,
// 2024-03-01 08:30); false when the text is not such a date.
bool TryParseIsoDateTime(std::string_view text, DateTime &value);

// ---- Display texts of numbers and dates ----

// CurrToStr: the exact currency value in the general format, trailing zeros
// dropped ("12.5", "3", "0.0001").
std::string CurrToStr(int64_t ten_thousandths);

// IntToStr: plain decimal digits, no separators ("-1234").
std::string IntToStr(int64_t value);

// FormatFloat for an integer value, exact over the whole int64 range.
std::string FormatInteger(std::string_view format, int64_t value);

// The settings FormatDateTime reads: separators, nested formats and names.
// Day names start on Sunday.
struct FormatSettings {
    std::string date_separator;     // what "/" prints
    std::string time_separator;     // what ":" prints
    std::string short_date_format;  // "ddddd", and the date of "c"
    std::string long_date_format;   // "dddddd"
    std::string short_time_format;  // "t"
    std::string long_time_format;   // "tt", and the time of "c"
    std::string time_am_string;     // "ampm" before noon
    std::string time_pm_string;     // "ampm" from noon on
    std::string short_day_names[7];
    std::string long_day_names[7];
    std::string short_month_names[12];
    std::string long_month_names[12];
};

// The Chinese (PRC) settings of current desktop systems: "2024/3/5",
// "2024年3月5日", "14:07", "14:07:09", 上午/下午, 周二/星期二, 3月/三月.
const FormatSettings &DefaultFormatSettings();

// FormatDateTime with explicit settings. A value outside the years 1 to 9999
// (or not a number) gives an empty text.
std::string FormatDateTime(std::string_view format, DateTime value, const FormatSettings &settings);

// A field value as a report shows it.
enum class DisplayKind : uint8_t {
    Integer,   // whole: the value
    Float,     // real: the value
    Currency,  // whole: ten-thousandths (BCD fields)
    DateTime,  // real: the date-time
    Date,      // real: the date-time, shown as a date
    Time,      // real: the date-time, shown as a time
};

struct DisplayValue {
    DisplayKind kind = DisplayKind::Integer;
    int64_t whole = 0;
    double real = 0;

    static DisplayValue Integer(int64_t v) { return {DisplayKind::Integer, v, 0}; }
    static DisplayValue Float(double v) { return {DisplayKind::Float, 0, v}; }
    static DisplayValue Currency(int64_t ten_thousandths) {
        return {DisplayKind::Currency, ten_thousandths, 0};
    }
    static DisplayValue DateAndTime(DateTime v) { return {DisplayKind::DateTime, 0, v}; }
    static DisplayValue DateOnly(DateTime v) { return {DisplayKind::Date, 0, v}; }
    static DisplayValue TimeOnly(DateTime v) { return {DisplayKind::Time, 0, v}; }
};

// What a field shows when its DisplayFormat is empty: IntToStr, FloatToStr,
// CurrToStr, the "c" date-time (no time at midnight), ShortDateFormat, or
// LongTimeFormat.
std::string DefaultDisplayText(const DisplayValue &value,
                               const FormatSettings &settings = DefaultFormatSettings());

// What a field shows with a DisplayFormat: numbers through FormatInteger,
// FormatFloat or FormatCurr, dates through FormatDateTime; an empty format
// gives the default text.
std::string DisplayText(std::string_view display_format, const DisplayValue &value,
                        const FormatSettings &settings = DefaultFormatSettings());

}  // namespace qrp
