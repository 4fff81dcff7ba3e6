// The texts of field values in reports, with and without a DisplayFormat.
#include "base/convert.h"

namespace qrp {

std::string DefaultDisplayText(const DisplayValue &value, const FormatSettings &settings) {
    switch (value.kind) {
        case DisplayKind::Integer:
            return IntToStr(value.whole);
        case DisplayKind::Float:
            return FloatToStr(value.real);
        case DisplayKind::Currency:
            // For currency, whole counts ten-thousandths: 12345 prints as 1.2345.
            return CurrToStr(value.whole);
        case DisplayKind::DateTime:
            return FormatDateTime("c", value.real, settings);
        case DisplayKind::Date:
            // FormatDateTime reads an empty format as "c" too; the fallback spells out the same
            // choice.
            return FormatDateTime(settings.short_date_format.empty() ? std::string_view("c")
                                                                     : settings.short_date_format,
                                  value.real, settings);
        case DisplayKind::Time:
            return FormatDateTime(settings.long_time_format.empty() ? std::string_view("c")
                                                                    : settings.long_time_format,
                                  value.real, settings);
    }
    // Reached only when kind holds a value outside the cases above.
    return {};
}

std::string DisplayText(std::string_view display_format, const DisplayValue &value,
                        const FormatSettings &settings) {
    // Must come before the switch: FormatDateTime would take an empty format as "c", and a Date
    // with a time part would then show that time as well.
    if (display_format.empty())
        return DefaultDisplayText(value, settings);
    switch (value.kind) {
        case DisplayKind::Integer:
            return FormatInteger(display_format, value.whole);
        case DisplayKind::Float:
            return FormatFloat(display_format, value.real);
        case DisplayKind::Currency:
            return FormatCurr(display_format, value.whole);
        // The three date kinds share one call because the format alone decides what prints; a Date
        // value with "h:mm" shows its time.
        case DisplayKind::DateTime:
        case DisplayKind::Date:
        case DisplayKind::Time:
            return FormatDateTime(display_format, value.real, settings);
    }
    return {};
}

}  // namespace qrp
