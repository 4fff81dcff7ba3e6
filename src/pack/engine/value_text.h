// Display texts of field values: with the typed field's display format, or
// as the platform shows the value when the format is empty.
#pragma once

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

}  // namespace qrp::pack
