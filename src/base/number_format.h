// Formatting decimal digits through the number format language, shared by
// FormatFloat, FormatCurr and FormatInteger.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/decimal_digits.h"

namespace qrp::numfmt {

// The text of `value` in `format`, or nothing when the general format must be
// used instead (empty first section; with limit_integer_digits, more than 18
// integer digits after rounding).
std::optional<std::string> FormatDigits(std::string_view format, const decimal::Digits &value,
                                        bool limit_integer_digits);

}  // namespace qrp::numfmt
