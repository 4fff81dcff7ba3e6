// The Excel number format of a report's display format: a FormatFloat
// format ("#,##0.00", "0.0%") for numbers and currency, a FormatDateTime
// format ("yyyy-mm-dd hh:nn") for dates, so that a cell shows what the
// printed text showed and keeps its value.
#pragma once

#include <string>
#include <string_view>

namespace qrp::pack::xlsx {

// "" for an empty format: Excel's General, as FloatToStr writes a number.
std::string ExcelNumberFormat(std::string_view display_format);

// What a value is divided by to show as its display format does in a cell
// of that Excel format: FormatFloat prints "%" as it is, Excel multiplies by
// a hundred for every "%" of the format's first section.
double PercentDivisor(std::string_view excel_format);

// An empty format is the short date and long time a date prints with.
std::string ExcelDateFormat(std::string_view display_format);

}  // namespace qrp::pack::xlsx
