/*
 * Checks how numbers become PDF text, from two sides. A table pins exact texts for doubles given
 * to AppendFixed, including rounding, clamping and NaN. The scaled-integer formatter
 * AppendScaledWith is compared with Spelled, a slow string-based model, over a large list of
 * values at 0 to 6 decimals.
 */
#include "pack/output/pdf_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qrp::pack::output {
namespace {

// A result that rounds to zero carries no minus sign, so -0.00004 at 4 decimals gives 0. Rounding
// may carry into the whole part: 0.999996 at 5 decimals becomes 1.
TEST(PdfNumber, FixedPointTexts) {
    const struct {
        double v;
        int decimals;
        const char *text;
    } cases[] = {
        {0, 4, "0"},
        {1, 4, "1"},
        {-1, 4, "-1"},
        {0.5, 4, "0.5"},
        {1.23456, 4, "1.2346"},
        {-0.00004, 4, "0"},
        {-0.25, 2, "-0.25"},
        {841.89, 2, "841.89"},
        {0.01, 1, "0"},
        {0.05, 1, "0.1"},
        {1234567, 0, "1234567"},
        {0.000001, 6, "0.000001"},
        {1e12, 2, "1000000000"},
        {std::numeric_limits<double>::quiet_NaN(), 3, "0"},
        {-0.123456, 5, "-0.12346"},
        {12.3, 3, "12.3"},
        {0.999996, 5, "1"},
        {-1e12, 5, "-1000000000"},
        {7.000050, 5, "7.00005"},
    };
    for (const auto &c : cases) {
        // The string starts non-empty to show that the call appends and keeps what was there.
        std::string s = "x";
        AppendFixed(s, c.v, c.decimals);
        EXPECT_EQ(s, std::string("x") + c.text) << c.v;
    }
}

// n units of 10^-D spelled out the slow way: all digits, the point put in,
// trailing zeros and a bare point taken off.
std::string Spelled(int64_t n, int decimals) {
    const bool negative = n < 0;
    // Negating in unsigned arithmetic stays defined even for the smallest int64_t, whose positive
    // value does not fit the signed type.
    const uint64_t u = negative ? uint64_t(0) - uint64_t(n) : uint64_t(n);
    std::string digits = std::to_string(u);
    // Pads so that one digit is left for the whole part: 5 at 2 decimals becomes 005, split into 0
    // and 05, giving 0.05.
    if (int(digits.size()) <= decimals)
        digits.insert(0, size_t(decimals + 1) - digits.size(), '0');
    std::string text = digits.substr(0, digits.size() - size_t(decimals));
    std::string frac = digits.substr(digits.size() - size_t(decimals));
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    if (!frac.empty())
        text += "." + frac;
    return negative ? "-" + text : text;
}

template <int D>
void ExpectSpelled(const std::vector<int64_t> &values) {
    for (int64_t n : values) {
        std::string s;
        detail::AppendScaledWith<D>(s, n);
        ASSERT_EQ(s, Spelled(n, D)) << n << " at " << D << " decimals";
    }
}

// Every digit count, every run of trailing zeros, both signs, the ends of
// the range AppendFixed clamps to.
TEST(PdfNumber, ScaledNumbersSpellTheirDigits) {
    std::vector<int64_t> values;
    for (int64_t n = -20000; n <= 20000; ++n)
        values.push_back(n);
    for (int64_t p = 1; p <= 1000000000000000LL; p *= 10) {
        for (int64_t d : {-1, 0, 1, 9, 10, 11, 99, 100, 101})
            for (int64_t n : {p + d, p * 3 + d, p * 99 + d})
                values.insert(values.end(), {n, -n});
    }
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int64_t> any(-1000000000000000LL, 1000000000000000LL);
    for (int i = 0; i < 20000; ++i)
        values.push_back(any(random));
    ExpectSpelled<0>(values);
    ExpectSpelled<1>(values);
    ExpectSpelled<2>(values);
    ExpectSpelled<3>(values);
    ExpectSpelled<4>(values);
    ExpectSpelled<5>(values);
    ExpectSpelled<6>(values);
}

}  // namespace
}  // namespace qrp::pack::output
