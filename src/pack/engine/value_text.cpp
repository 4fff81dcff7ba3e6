/*
 * Turns field values into display text in two steps: ToDisplayValue settles how a value counts for
 * its field class, and the compiled format writes the result. Texts, and booleans without a
 * format, skip both steps, and a null appends nothing. ValueTextMemo sits in front and reuses the
 * texts of recent integers and dates.
 */
#include "pack/engine/value_text.h"

#include <bit>
#include <cstring>

#include "base/currency.h"
#include "pack/engine/errors.h"

namespace qrp::pack {

bool ToDisplayValue(const FieldValue &value, ComponentKind fieldKind, DisplayValue &out) {
    using T = FieldValue::Type;
    switch (value.type) {
        case T::Integer:
        case T::Boolean:
            if (fieldKind == ComponentKind::BCDField) {
                // Amounts are held in ten-thousandths, so a whole 12 becomes 120000; a number too
                // large for that throws.
                int64_t amount = 0;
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
    if (value.type == FieldValue::Type::Boolean && format.Empty()) {
        out.append(value.integer ? "True" : "False");
        return;
    }
    DisplayValue display;
    if (!ToDisplayValue(value, fieldKind, display))
        return;
    format.AppendDisplayText(display, out);
}

void ValueTextMemo::Append(const FieldValue &value, ComponentKind fieldKind,
                           const NumberFormat &format, std::string &out) {
    // Order matters in this test: display is filled by ToDisplayValue, so its kind may be read
    // just after that call has succeeded. Nulls take this way out as well.
    DisplayValue display;
    if (value.type == FieldValue::Type::String ||
        (value.type == FieldValue::Type::Boolean && format.Empty()) ||
        !ToDisplayValue(value, fieldKind, display) || display.kind == DisplayKind::Float ||
        display.kind == DisplayKind::Currency) {
        AppendValueText(value, fieldKind, format, out);
        return;
    }
    const uint64_t bits = display.kind == DisplayKind::Integer
                              ? static_cast<uint64_t>(display.whole)
                              : std::bit_cast<uint64_t>(display.real);
    const auto kind = static_cast<uint8_t>(static_cast<uint8_t>(display.kind) + 1);
    // The top 8 bits of the product pick one of 256 slots. Neither the format nor the field class
    // is part of the key, so a memo used with a second format could return texts made with the
    // first.
    Slot &slot = slots_[((bits ^ kind) * 0x9E3779B97F4A7C15ULL) >> (64 - kBits)];
    if (slot.kind == kind && slot.bits == bits) {
        out.append(slot.text, slot.length);
        return;
    }
    const size_t before = out.size();
    format.AppendDisplayText(display, out);
    const size_t length = out.size() - before;
    // A text over 22 bytes is not kept, as it would not fit the slot; it has already been
    // appended. A shorter one replaces whatever value held the slot before.
    if (length > kLongest)
        return;
    slot.bits = bits;
    slot.kind = kind;
    slot.length = static_cast<uint8_t>(length);
    std::memcpy(slot.text, out.data() + before, length);
}

}  // namespace qrp::pack
