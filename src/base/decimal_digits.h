// Decimal digit strings of numbers, the common ground of every number format.
// A value is 0.d1d2...dn x 10^exponent with d1 != 0 and dn != 0; zero has no
// digits. Rounding works on these decimal digits, half away from zero, so the
// formats agree with what a reader of the printed digits expects.
#pragma once

#include <cstdint>

namespace qrp::decimal {

struct Digits {
    static constexpr int kCapacity = 20;  // 19 digits of an int64 plus a carry
    char digit[kCapacity] = {};           // '0'..'9'
    int count = 0;                        // 0 for zero
    int exponent = 0;                     // value = 0.d1d2... x 10^exponent
    bool negative = false;

    bool IsZero() const { return count == 0; }
};

// The precision of the platform's extended floating type: a double's exact
// binary value is first brought to this many significant digits (nearest, a
// tie to even), and the formats round those digits again.
inline constexpr int kExtendedDigits = 18;

// A finite double as at most kExtendedDigits significant digits. Negative
// zero gives a plain zero.
Digits FromDouble(double value);

// The same through the standard library's exact text conversion; slower, and
// the reference FromDouble's integer arithmetic is checked against.
Digits FromDoubleByText(double value);

// An integer scaled by 10^-scale, exactly (the value 12345 with scale 4 is
// 1.2345). Used for integers (scale 0) and currency (scale 4).
Digits FromScaled(int64_t value, int scale);

// Rounds half away from zero so that no digit is left below 10^-places
// (places may be negative: -2 rounds to hundreds). May leave zero.
void RoundAtPlaces(Digits &d, int places);

// Rounds half away from zero to at most `significant` digits (at least 1).
void RoundToSignificant(Digits &d, int significant);

}  // namespace qrp::decimal
