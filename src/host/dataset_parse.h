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
// Exact to 1/10000 from the decimal digits (an exponent only moves the
// point); further decimals round half away from zero. False beyond
// ±922,337,203,685,477.5807.
bool ParseCurrency(std::string_view text, int64_t &ten_thousandths);
// What a text reads as, found in one scan: the set of these that it converts
// to. An amount has at most four decimals, no exponent and lies in the range
// of amounts; every integer and amount is also a real.
enum TextKind : unsigned {
    kIntegerText = 1,
    kAmountText = 2,
    kRealText = 4,
    kIsoDateText = 8,
};
unsigned TextKinds(std::string_view text);
// The kinds of a text with the values found on the way.
struct TextClass {
    unsigned kinds = 0;
    int64_t integer = 0;     // with kIntegerText
    int64_t amount = 0;      // with kAmountText, in ten-thousandths
    double real = 0;         // with kRealText alone
    qrp::DateTime days = 0;  // with kIsoDateText
};
void ClassifyText(std::string_view text, TextClass &out);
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
