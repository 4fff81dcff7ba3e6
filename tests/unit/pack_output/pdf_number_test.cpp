/*
 * Checks how numbers are written as PDF text: fixed point, rounded, and without an exponent.
 */
#include "pack/output/pdf_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace qrp::pack::output {
namespace {

TEST(PdfNumber, FixedPointTexts) {
    // Trailing zeros go, a value rounded to nothing loses its sign, magnitudes stop at 1000000000,
    // and NaN becomes 0.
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
        // Starts non-empty to show that the number is appended and nothing replaced.
        std::string s = "x";
        AppendFixed(s, c.v, c.decimals);
        EXPECT_EQ(s, std::string("x") + c.text) << c.v;
    }
}

}  // namespace
}  // namespace qrp::pack::output
