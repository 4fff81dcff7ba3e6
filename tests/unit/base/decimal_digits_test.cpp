/*
 * Checks the conversion of doubles to decimal digits by running each value through two routes,
 * FromDouble and FromDoubleByText, and comparing the printed results. A second test rounds digits
 * made from scaled integers, either at a decimal place or to a number of significant digits. Both
 * go through Show, so sign, digits and exponent are all compared at once.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/decimal_digits.h"

namespace qrp::decimal {
namespace {

// Writes the value as 0.digits times a power of ten: 123.46 becomes "0.12346e3", and zero, having
// no digits, "0.e0".
std::string Show(const Digits &d) {
    return (d.negative ? "-0." : "0.") + std::string(d.digit, static_cast<size_t>(d.count)) + "e" +
           std::to_string(d.exponent);
}

// The integer-arithmetic digits must equal the exact text conversion for
// every value, ties and the edges of its range included.
TEST(DecimalDigits, IntegerPathMatchesExactTextConversion) {
    // The start value is fixed, so a failure repeats on the next run. It must not be zero, since
    // shifts and xors would then yield zero forever.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    // Drawing the exponent evenly, not the value, gives small magnitudes as many samples as large
    // ones.
    const double lo = std::log2(1e-6), hi = std::log2(1e19);
    for (int i = 0; i < 200000; ++i) {
        // Random mantissa bits at a random binary exponent across the range.
        const double frac = static_cast<double>(next() >> 11) / 9007199254740992.0;
        const double v = std::exp2(lo + (hi - lo) * frac) * ((next() & 1) ? -1 : 1);
        ASSERT_EQ(Show(FromDouble(v)), Show(FromDoubleByText(v))) << v;
    }
    const double edges[] = {1e-5,
                            std::nextafter(1e-5, 0.0),
                            1e18,
                            std::nextafter(1e18, 0.0),
                            0.5,
                            1,
                            9007199254740993.0,
                            999999999999999999.0,
                            123456789012345678.0,
                            0.1,
                            1.005,
                            129809.495,
                            2.5,
                            99999999999999999.5,
                            std::bit_cast<double>(0x3FF0000000000001ull)};
    for (double v : edges) {
        EXPECT_EQ(Show(FromDouble(v)), Show(FromDoubleByText(v))) << v;
        EXPECT_EQ(Show(FromDouble(-v)), Show(FromDoubleByText(-v))) << -v;
    }
    // Integers and halves around the 18-digit limit, where a tie to even decides.
    for (uint64_t n = 100000000000000000ull - 50; n < 100000000000000000ull + 50; ++n) {
        const double v = static_cast<double>(n);
        EXPECT_EQ(Show(FromDouble(v)), Show(FromDoubleByText(v))) << n;
    }
}

TEST(DecimalDigits, RoundsHalfAwayFromZeroOnDigits) {
    struct Case {
        int64_t value;  // ten-thousandths
        int places;
        const char *expected;
    };
    const Case cases[] = {
        {25000, 0, "0.3e1"},     {-25000, 0, "-0.3e1"}, {9999, 2, "0.1e1"},
        {4999, 0, "0.e0"},       {5000, 0, "0.1e1"},    {1234567, 2, "0.12346e3"},
        {1234567, -1, "0.12e3"}, {1, 3, "0.e0"},        {99995000, -4, "0.1e5"},
    };
    for (const Case &c : cases) {
        // Four decimals: 1234567 is 123.4567, which at 2 places gives 123.46. A carry can shorten
        // the digits: 0.9999 becomes 1, shown as "0.1e1".
        Digits d = FromScaled(c.value, 4);
        RoundAtPlaces(d, c.places);
        EXPECT_EQ(Show(d), c.expected) << c.value << " at " << c.places;
    }
    Digits d = FromScaled(9995, 0);
    RoundToSignificant(d, 3);
    EXPECT_EQ(Show(d), "0.1e5");
}

}  // namespace
}  // namespace qrp::decimal
