// Formatting decimal digits through the number format language, shared by
// FormatFloat, FormatCurr and FormatInteger.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/decimal_digits.h"
#include "base/number_mask.h"

namespace qrp::numfmt {

// A format split into its sections with each section's mask scanned, so
// values can be formatted without reading the format again. The sections are
// views into the format text, which must outlive this.
struct Compiled {
    Sections sections;
    Mask mask[3];
};

Compiled Compile(std::string_view format);

// Appends the text of `value` to out and returns true, or returns false with
// out untouched when the general format must be used instead (see below).
bool AppendDigits(const Compiled &format, const decimal::Digits &value, bool limit_integer_digits,
                  std::string &out);

// The text of `value` in `format`, or nothing when the general format must be
// used instead (empty first section; with limit_integer_digits, more than 18
// integer digits after rounding).
std::optional<std::string> FormatDigits(std::string_view format, const decimal::Digits &value,
                                        bool limit_integer_digits);

}  // namespace qrp::numfmt
