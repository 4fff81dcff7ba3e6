// Text to number conversions, Round and ISO dates, as the reports' platform reads them.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "base/convert.h"

namespace {

// For rows with ok false the value is only a filler and isn't compared.
struct IntCase {
    const char *text;
    bool ok;
    int32_t value;
};

// Decimal text must fit a signed 32-bit number, while hexadecimal text may fill all 32 bits and is
// read as a bit pattern. That is why 2147483648 fails but $FFFFFFFF gives -1. A minus sign goes
// before the prefix, not after it.
TEST(StrToInt, Grammar) {
    const IntCase cases[] = {
        {"0", true, 0},
        {"007", true, 7},
        {"  42", true, 42},
        {"+5", true, 5},
        {"-17", true, -17},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<int32_t>::min()},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"$10", true, 16},
        {"-$10", true, -16},
        {"x1f", true, 31},
        {"X1F", true, 31},
        {"0x10", true, 16},
        {"0X10", true, 16},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, std::numeric_limits<int32_t>::min()},
        {"$00000000FF", true, 255},  // leading zeros are not significant
        {"$100000000", false, 0},
        {"$-10", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"12 ", false, 0},   // trailing blanks are an error
        {"\t12", false, 0},  // only blanks are skipped
        {"1,000", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"3x", false, 0},
        {"$G", false, 0},
    };
    for (const auto &c : cases) {
        // No row expects 12345, so a conversion that reports success without storing a result is
        // caught.
        int32_t value = 12345;
        EXPECT_EQ(qrp::TryStrToInt(c.text, value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        // The fallback -9 is likewise not a value of any row, which keeps it apart from a parsed
        // number.
        EXPECT_EQ(qrp::StrToIntDef(c.text, -9), c.ok ? c.value : -9) << c.text;
    }
}

struct FloatCase {
    const char *text;
    bool ok;
    double value;
};

// Blanks are accepted on both sides here, unlike in the integer grammar. A number too small
// becomes zero, but one too large is an error, and the words for infinity and not-a-number are
// refused.
TEST(StrToFloat, Grammar) {
    const FloatCase cases[] = {
        {"12.5", true, 12.5},       {".5", true, 0.5},
        {"5.", true, 5.0},          {"+.5", true, 0.5},
        {"-1.5e-3", true, -0.0015}, {"1e3", true, 1000},
        {"1E+3", true, 1000},       {"1E", true, 1},  // the exponent's number is optional
        {"  3.25  ", true, 3.25},   {"0.1", true, 0.1},
        {"1e-400", true, 0},  // underflow reads as zero
        {"1e400", false, 0},        {"", false, 0},
        {"  ", false, 0},           {".", false, 0},
        {"E5", false, 0},           {"1,000.5", false, 0},
        {"$10", false, 0},          {"10 E 2", false, 0},
        {"\t1", false, 0},          {"INF", false, 0},
        {"NAN", false, 0},          {"0x10", false, 0},
        {"abc", false, 0},
    };
    for (const auto &c : cases) {
        double value = 7;
        EXPECT_EQ(qrp::TryStrToFloat(c.text, value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
        EXPECT_DOUBLE_EQ(qrp::StrToFloatDef(c.text, -9), c.ok ? c.value : -9) << c.text;
    }
}

TEST(StrToFloat, PointIsTheSeparatorInEveryLocale) {
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the text that the returned pointer
    // refers to.
    std::string saved = old ? old : "C";
    // scripts/setup.sh generates de_DE.UTF-8.
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") ||
                std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        << "no locale with a decimal comma installed: run scripts/setup.sh";
    double value = 0;
    EXPECT_TRUE(qrp::TryStrToFloat("1.5", value));
    EXPECT_EQ(value, 1.5);
    // The C library's own parser would accept the comma in this locale, so this shows that the
    // conversion doesn't depend on it.
    EXPECT_FALSE(qrp::TryStrToFloat("1,5", value));
    // The locale belongs to the whole process and would otherwise carry over to later tests. An
    // ASSERT that fails above has changed nothing, since setlocale leaves the locale alone when it
    // returns null.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Several rows break the shortcut of adding 0.5 and taking the floor. For 0.49999999999999994 the
// sum rounds up to 1, and for 4503599627370497 it rounds to the next even number, one too high.
TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
    const std::pair<double, int64_t> cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-3.5, -4},
        {12.5, 12},
        {13.5, 14},
        {0.49999999999999994, 0},
        {2.6, 3},
        {-2.6, -3},
        {-0.4, 0},
        {267.49999999999997, 267},
        {1e15 + 0.5, 1000000000000000},
        {4503599627370497.0, 4503599627370497},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(qrp::RoundHalfEven(in), out) << in;
    // Values with no 64-bit counterpart have fixed results: zero for not-a-number, the nearest
    // limit for numbers out of range.
    EXPECT_EQ(qrp::RoundHalfEven(std::nan("")), 0);
    EXPECT_EQ(qrp::RoundHalfEven(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(qrp::RoundHalfEven(-1e300), std::numeric_limits<int64_t>::min());
}

// The value counts days from 1899-12-30, with the time of day as a fraction: 08:30 is 8.5 / 24.
struct DateCase {
    const char *text;
    bool ok;
    double value;
};

// For 1899-12-29T06:00 the day is -1 and the quarter day is subtracted, giving -1.25 and not
// -0.75. Month and day need two digits, a time needs at least hours and minutes, and 1900 has no
// 29 February.
TEST(TryParseIsoDateTime, DatesAndTimes) {
    const DateCase cases[] = {
        {"1899-12-30", true, 0},
        {"1900-01-01", true, 2},
        {"2000-01-01", true, 36526},
        {"2024-03-01", true, 45352},
        {"2024-03-01T08:30:00", true, 45352 + 8.5 / 24},
        {"2024-03-01 08:30", true, 45352 + 8.5 / 24},
        {"2024-03-01T12:00:00.5", true, 45352.5 + 0.5 / 86400},
        {"1899-12-29T06:00", true, -1.25},  // before the epoch the time counts away from zero
        {"2024-02-29", true, 45351},
        {" 2024-03-01 ", true, 45352},
        {"2023-02-29", false, 0},
        {"1900-02-29", false, 0},
        {"2024-13-01", false, 0},
        {"2024-00-10", false, 0},
        {"2024-04-31", false, 0},
        {"2024-03-01T24:00", false, 0},
        {"2024-03-01T08:60", false, 0},
        {"2024-03-01T08", false, 0},
        {"2024-03-01X08:30", false, 0},
        {"2024-3-1", false, 0},
        {"20240301", false, 0},
        {"", false, 0},
        {"2024-03-01T08:30:00.", false, 0},
        {"2024-03-01T08:30:00Z", false, 0},
    };
    for (const auto &c : cases) {
        qrp::DateTime value = -99;
        EXPECT_EQ(qrp::TryParseIsoDateTime(c.text, value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            // The tolerance of 1e-9 days is under a tenth of a millisecond, so the half second in
            // one row still counts.
            EXPECT_NEAR(value, c.value, 1e-9) << c.text;
        }
    }
}

}  // namespace
