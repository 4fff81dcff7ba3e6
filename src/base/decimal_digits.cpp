#include "base/decimal_digits.h"

#include <charconv>
#include <cmath>

namespace qrp::decimal {
namespace {

void DropTrailingZeros(Digits &d) {
    while (d.count > 0 && d.digit[d.count - 1] == '0')
        --d.count;
    if (d.count == 0)
        d.exponent = 0;
}

// Keeps the first `keep` digits, rounding half away from zero on the next one.
void RoundKeeping(Digits &d, int keep) {
    if (keep >= d.count)
        return;
    if (keep < 0) {
        d.count = 0;
        d.exponent = 0;
        return;
    }
    const bool up = d.digit[keep] >= '5';
    d.count = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digit[i] == '9')
            d.digit[i--] = '0';
        if (i >= 0) {
            ++d.digit[i];
        } else {
            // All nines (or nothing kept): the carry makes a new leading 1.
            d.digit[0] = '1';
            d.count = 1;
            ++d.exponent;
            return;
        }
    }
    DropTrailingZeros(d);
}

}  // namespace

Digits FromDouble(double value) {
    Digits d;
    if (value == 0 || !std::isfinite(value))
        return d;
    d.negative = value < 0;
    // Scientific with 17 decimals is 18 significant digits, produced from the
    // exact binary value with ties to even.
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                   std::chars_format::scientific, kExtendedDigits - 1);
    const char *p = buf;
    d.digit[d.count++] = *p++;
    if (p < res.ptr && *p == '.') {
        ++p;
        while (p < res.ptr && *p != 'e')
            d.digit[d.count++] = *p++;
    }
    int exp10 = 0;
    if (p < res.ptr && *p == 'e') {
        ++p;
        const bool neg = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        std::from_chars(p, res.ptr, exp10);
        if (neg)
            exp10 = -exp10;
    }
    d.exponent = exp10 + 1;
    DropTrailingZeros(d);
    return d;
}

Digits FromScaled(int64_t value, int scale) {
    Digits d;
    if (value == 0)
        return d;
    d.negative = value < 0;
    const uint64_t magnitude =
        d.negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
    const auto res = std::to_chars(d.digit, d.digit + Digits::kCapacity, magnitude);
    d.count = static_cast<int>(res.ptr - d.digit);
    d.exponent = d.count - scale;
    DropTrailingZeros(d);
    return d;
}

void RoundAtPlaces(Digits &d, int places) {
    if (d.count == 0)
        return;
    RoundKeeping(d, d.exponent + places);
}

void RoundToSignificant(Digits &d, int significant) {
    RoundKeeping(d, significant < 1 ? 1 : significant);
}

}  // namespace qrp::decimal
