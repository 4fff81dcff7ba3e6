// Currency amounts: a signed 64-bit count of ten-thousandths, as the BCD
// fields of a report hold them (±922,337,203,685,477.5807). Arithmetic on
// amounts is checked: an amount that cannot be held exactly is refused, never
// wrapped into a wrong one.
#pragma once

#include <cstdint>

namespace qrp::base {

inline constexpr int64_t kCurrencyScale = 10000;

// The message for an amount or a total beyond the range.
inline constexpr const char *kCurrencyOverflow =
    "金额超出货币类型的范围（±922,337,203,685,477.5807）";

// A whole number of units as an amount; false when it cannot be held.
[[nodiscard]] inline bool CurrencyFromWhole(int64_t whole, int64_t &ten_thousandths) {
    return !__builtin_mul_overflow(whole, kCurrencyScale, &ten_thousandths);
}

// Whether a real number lies within the range of amounts (the largest
// amount, 922,337,203,685,477.5807, as a double); false for NaN too.
[[nodiscard]] inline bool FitsCurrency(double value) {
    constexpr double kMax = 922337203685477.5807;
    return value >= -kMax && value <= kMax;
}

// a + b; false when the sum cannot be held (integers and amounts alike).
[[nodiscard]] inline bool CheckedAdd(int64_t a, int64_t b, int64_t &sum) {
    return !__builtin_add_overflow(a, b, &sum);
}

}  // namespace qrp::base
