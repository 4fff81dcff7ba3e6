// Small text utilities shared by every module. Texts are UTF-8 std::string.
#pragma once

#include <string>
#include <string_view>

namespace qrp {

// Removes leading and trailing characters at or below the blank (blanks and
// control characters), as report files expect.
std::string Trim(std::string_view s);

// Turns the letters A to Z into a to z; every other byte stays.
std::string LowerAscii(std::string_view s);

// True when a and b are equal once A to Z are lowered in both.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace qrp
