// Display texts of field values: with the typed field's display format, or
// as the platform shows the value when the format is empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/compiled_format.h"
#include "base/convert.h"
#include "pack/engine/component.h"
#include "pack/engine/row_source.h"

namespace qrp::pack {

// The display value of a field value for a field class (a date-time field
// holding a number shows it as a date); false for null and text values.
bool ToDisplayValue(const FieldValue &value, ComponentKind fieldKind, DisplayValue &out);

// Appends the text of a value to out.
void AppendValueText(const FieldValue &value, ComponentKind fieldKind, std::string_view format,
                     std::string &out);
// The same with the format compiled beforehand, as generation uses it per row.
void AppendValueText(const FieldValue &value, ComponentKind fieldKind, const NumberFormat &format,
                     std::string &out);

// AppendValueText for one field of one generation, remembering the short
// texts of dates and integers by their value: a report's dates and counts
// repeat over its rows, and formatting a date reads its format anew every
// time. Amounts, reals and texts go straight through. One thread's.
class ValueTextMemo {
  public:
    void Append(const FieldValue &value, ComponentKind fieldKind, const NumberFormat &format,
                std::string &out);

  private:
    static constexpr size_t kBits = 8, kLongest = 22;
    struct Slot {
        uint64_t bits = 0;
        uint8_t kind = 0;  // the display kind + 1; 0 for an empty slot
        uint8_t length = 0;
        char text[kLongest];
    };
    std::array<Slot, size_t{1} << kBits> slots_{};
};

}  // namespace qrp::pack
