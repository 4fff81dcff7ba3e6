/*
 * Turns a field value into text in two steps: ToDisplayValue chooses a display value from the
 * value's own type first and the field's kind second, and the NumberFormat prints it. Strings, and
 * booleans without a format, are appended directly. The overload taking format text compiles it on
 * every call and forwards to the other.
 */
#include "pack/engine/value_text.h"

#include "base/currency.h"
#include "pack/engine/errors.h"

namespace qrp::pack {

bool ToDisplayValue(const FieldValue &value, ComponentKind fieldKind, DisplayValue &out) {
    using T = FieldValue::Type;
    switch (value.type) {
        case T::Integer:
        case T::Boolean:
            if (fieldKind == ComponentKind::BCDField) {
                int64_t amount = 0;
                // Currency counts ten-thousandths, so a whole 5 becomes 50000; a number too large
                // for that scaling throws instead of wrapping round.
                if (!base::CurrencyFromWhole(value.integer, amount))
                    throw EngineError(base::kCurrencyOverflow);
                out = DisplayValue::Currency(amount);
            } else if (fieldKind == ComponentKind::FloatField) {
                out = DisplayValue::Float(static_cast<double>(value.integer));
            } else {
                out = DisplayValue::Integer(value.integer);
            }
            return true;
        case T::Currency:
            out = DisplayValue::Currency(value.integer);
            return true;
        case T::Float:
            if (fieldKind == ComponentKind::DateTimeField) {
                out = DisplayValue::DateAndTime(value.number);
            } else {
                // A currency field shows amounts; a real beyond their range
                // would print as an amount it is not.
                if (fieldKind == ComponentKind::BCDField && !base::FitsCurrency(value.number))
                    throw EngineError(base::kCurrencyOverflow);
                out = DisplayValue::Float(value.number);
            }
            return true;
        case T::DateTime:
            out = DisplayValue::DateAndTime(value.number);
            return true;
        case T::Null:
        // False tells the caller that there is nothing to format; out is left as it was.
        case T::String:
            return false;
    }
    return false;
}

void AppendValueText(const FieldValue &value, ComponentKind fieldKind, std::string_view format,
                     std::string &out) {
    AppendValueText(value, fieldKind, NumberFormat::Compile(format), out);
}

void AppendValueText(const FieldValue &value, ComponentKind fieldKind, const NumberFormat &format,
                     std::string &out) {
    if (value.type == FieldValue::Type::String) {
        out.append(value.text);
        return;
    }
    // With a format a Boolean goes on as the number 0 or 1 and is printed by that format.
    if (value.type == FieldValue::Type::Boolean && format.Empty()) {
        out.append(value.integer ? "True" : "False");
        return;
    }
    DisplayValue display;
    // Strings were handled above, so this is the null case: nothing is appended, and text already
    // in out stays.
    if (!ToDisplayValue(value, fieldKind, display))
        return;
    format.AppendDisplayText(display, out);
}

}  // namespace qrp::pack
