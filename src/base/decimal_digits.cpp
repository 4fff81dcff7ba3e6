/*
 * Turns doubles and scaled integers into a sign, decimal digits and an exponent, and rounds such
 * digits. The digits stand after an implied point, so 12.5 is 125 with exponent 2; zero has no
 * digits. FromDouble tries 128-bit integer arithmetic first and falls back to text conversion
 * where that does not apply. Both give up to 18 significant digits, with trailing zeros dropped.
 */
#include "base/decimal_digits.h"

#include <algorithm>
#include <bit>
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
    // The rounding position lies left of a zero that precedes the first digit, so nothing can
    // round up: 0.004 to one place is zero.
    if (keep < 0) {
        d.count = 0;
        d.exponent = 0;
        return;
    }
    // With keep 0 the first digit alone decides: 0.06 to one place has digit 6 and exponent -1,
    // and the carry below makes it 1 with exponent 0, which is 0.1.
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

Digits FromDoubleByText(double value) {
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
        // The sign is skipped by hand because from_chars does not accept a plus.
        if (*p == '-' || *p == '+')
            ++p;
        std::from_chars(p, res.ptr, exp10);
        if (neg)
            exp10 = -exp10;
    }
    // Scientific form has one digit before the point and Digits has none: 1.25e1 becomes 125 with
    // exponent 2.
    d.exponent = exp10 + 1;
    DropTrailingZeros(d);
    return d;
}

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kE17 = 100000000000000000ull;
constexpr uint64_t kE18 = 1000000000000000000ull;
constexpr int kMaxFastScale = 22;  // 2^53 * 10^22 < 2^128

constexpr u128 Pow10(int n) {
    u128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

constexpr auto kPow10 = [] {
    struct {
        u128 v[kMaxFastScale + 1];
    } t{};
    for (int i = 0; i <= kMaxFastScale; ++i)
        t.v[i] = Pow10(i);
    return t;
}();

// The 18 digits of 1e-5 <= a < 1e18 in integer arithmetic: a = m * 2^be, and
// N = a * 10^(18 - E) rounded to nearest, a tie to even, is exact.
bool EighteenDigitsFast(double a, Digits &d) {
    if (!(a >= 1e-5 && a < 1e18))
        return false;
    const uint64_t bits = std::bit_cast<uint64_t>(a);  // a is normal here
    const int biased = static_cast<int>(bits >> 52);
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int be = biased - 1075;   // a = m * 2^be exactly
    const int be2 = biased - 1022;  // 2^(be2 - 1) <= a < 2^be2
    // Decimal exponent estimate from the binary one; corrected below.
    int e = static_cast<int>(std::floor((be2 - 1) * 0.30102999566398120)) + 1;
    // The estimate comes from the power of two at or below a, so it can be one short. For 12.5 it
    // is 1, q is 1.25e18 and too large, and the second pass with e = 2 gives 125000000000000000.
    for (int tries = 0; tries < 3; ++tries) {
        e = std::clamp(e, -4, 18);
        const int scale = 18 - e;
        u128 num = static_cast<u128>(m) * kPow10.v[scale];
        u128 q = num;
        bool up = false;
        if (be >= 0) {
            q = num << be;
        } else {
            const int sh = -be;
            q = num >> sh;
            const u128 rem = num - (q << sh);
            const u128 half = static_cast<u128>(1) << (sh - 1);
            up = rem > half || (rem == half && (q & 1));
        }
        if (q < kE17 && e > -4) {
            --e;
            continue;
        }
        if (q >= kE18) {
            ++e;
            continue;
        }
        uint64_t n = static_cast<uint64_t>(q) + (up ? 1 : 0);
        // Rounding up can reach 10^18, which has 19 digits; 10^17 with the next exponent is the
        // same value.
        if (n == kE18) {
            n = kE17;
            ++e;
        }
        const auto res = std::to_chars(d.digit, d.digit + Digits::kCapacity, n);
        d.count = static_cast<int>(res.ptr - d.digit);
        d.exponent = e;
        // At e = -4 a q below 10^17 is let through above, so a result short of 18 digits is turned
        // down here and the caller uses the text path.
        return d.count == kExtendedDigits;
    }
    return false;
}

}  // namespace

Digits FromDouble(double value) {
    Digits d;
    if (value == 0 || !std::isfinite(value))
        return d;
    if (!EighteenDigitsFast(std::fabs(value), d))
        return FromDoubleByText(value);
    d.negative = value < 0;
    DropTrailingZeros(d);
    return d;
}

Digits FromScaled(int64_t value, int scale) {
    Digits d;
    if (value == 0)
        return d;
    d.negative = value < 0;
    // Adding 1 before negating keeps the smallest int64_t from overflowing; the 1 is put back in
    // unsigned arithmetic.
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
    // 12.345 has exponent 2, so two places keep four digits and give 12.35. Negative places round
    // left of the point: 1250 at -2 keeps two digits and gives 1300.
    RoundKeeping(d, d.exponent + places);
}

void RoundToSignificant(Digits &d, int significant) {
    RoundKeeping(d, significant < 1 ? 1 : significant);
}

}  // namespace qrp::decimal
