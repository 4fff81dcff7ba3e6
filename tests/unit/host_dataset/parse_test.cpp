/*
 * Checks how texts become typed values and how one scan tells which types a text can take.
 * ConvertText is tested through a table for the field types, then ParseCurrency, TextKinds and
 * ParseIsoDateTime are called directly. The two levels treat empty text differently: ConvertText
 * succeeds and gives null, ParseCurrency refuses it. Refused texts matter as much as accepted
 * ones, because type detection relies on the parsers saying no.
 */
#include <gtest/gtest.h>

#include "host/dataset_parse.h"

namespace qrp::host {
namespace {

// When ok is false, plain is not looked at and stays empty.
struct ConvertCase {
    FieldType type;
    const char *text;
    bool ok;
    const char *plain;  // Value::Text() of the result when ok
};

class ConvertTextTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTextTest, ConvertsOrRefuses) {
    const ConvertCase &c = GetParam();
    Value v;
    // An ASSERT, so that a wrong verdict ends the case before a value that may never have been set
    // is compared.
    ASSERT_EQ(ConvertText(c.type, c.text, v), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(v.Text(), c.plain) << c.text;
        // A null has an empty text, which matches plain, but it does not carry the type of the
        // field, so only other values are checked for it.
        if (!v.IsNull()) {
            EXPECT_EQ(v.type(), c.type);
        }
    }
}

// The limits come in pairs: 9223372036854775807 is the largest int64 and one more is refused
// instead of wrapping. Spaces around a number are dropped, those of a String are kept. Date-times
// are written back in one form, so 08:30 gains its seconds and a space between date and time
// becomes a T.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertTextTest,
    testing::Values(
        ConvertCase{FieldType::Integer, "42", true, "42"},
        ConvertCase{FieldType::Integer, " -17 ", true, "-17"},
        ConvertCase{FieldType::Integer, "+5", true, "5"},
        ConvertCase{FieldType::Integer, "9223372036854775807", true, "9223372036854775807"},
        ConvertCase{FieldType::Integer, "9223372036854775808", false, ""},
        ConvertCase{FieldType::Integer, "1.5", false, ""},
        ConvertCase{FieldType::Integer, "12abc", false, ""},
        // Thousands separators group the digits before the point by three.
        ConvertCase{FieldType::Integer, "1,000", true, "1000"},
        ConvertCase{FieldType::Integer, " -12,345,678 ", true, "-12345678"},
        ConvertCase{FieldType::Integer, "1,00", false, ""},
        ConvertCase{FieldType::Integer, "1000,000", false, ""},
        ConvertCase{FieldType::Integer, ",100", false, ""},
        ConvertCase{FieldType::Integer, "1,000,", false, ""},
        ConvertCase{FieldType::Float, "1,234.50", true, "1234.5"},
        ConvertCase{FieldType::Float, "1,234.5,6", false, ""},
        ConvertCase{FieldType::Float, "1,5", false, ""},  // a decimal comma is not a number
        ConvertCase{FieldType::Currency, "-1,234,567.125", true, "-1234567.125"},
        ConvertCase{FieldType::Integer, "-", false, ""},
        ConvertCase{FieldType::Integer, "", true, ""},  // empty is null
        ConvertCase{FieldType::Float, "1.25", true, "1.25"},
        ConvertCase{FieldType::Float, "-.5", true, "-0.5"},
        ConvertCase{FieldType::Float, "3e2", true, "300"},
        ConvertCase{FieldType::Float, "inf", false, ""},
        ConvertCase{FieldType::Float, "nan", false, ""},
        ConvertCase{FieldType::Float, "1e999", false, ""},
        ConvertCase{FieldType::Float, "0x10", false, ""},
        ConvertCase{FieldType::Float, "1.2.3", false, ""},
        ConvertCase{FieldType::Currency, "1234.5", true, "1234.5"},
        ConvertCase{FieldType::Currency, "0.00005", true, "0.0001"},  // half away from zero
        ConvertCase{FieldType::Currency, "-0.00005", true, "-0.0001"},
        ConvertCase{FieldType::Currency, "2.00004", true, "2"},
        ConvertCase{FieldType::Currency, "922337203685477.5807", true, "922337203685477.5807"},
        ConvertCase{FieldType::Currency, "922337203685477.5808", false, ""},
        ConvertCase{FieldType::Currency, "12,5", false, ""},
        ConvertCase{FieldType::DateTime, "2024-03-01", true, "2024-03-01"},
        ConvertCase{FieldType::DateTime, "2024-03-01T08:30", true, "2024-03-01T08:30:00"},
        ConvertCase{FieldType::DateTime, "2024-03-01 08:30:15.250", true,
                    "2024-03-01T08:30:15.250"},
        ConvertCase{FieldType::DateTime, "1899-12-29T06:00:00", true, "1899-12-29T06:00:00"},
        ConvertCase{FieldType::DateTime, "2023-02-29", false, ""},
        ConvertCase{FieldType::DateTime, "2024-13-01", false, ""},
        ConvertCase{FieldType::DateTime, "2024-03-01T24:00", false, ""},
        ConvertCase{FieldType::DateTime, "2024-3-1", false, ""},
        ConvertCase{FieldType::DateTime, "2024-03-01Z", false, ""},
        ConvertCase{FieldType::Boolean, "TRUE", true, "True"},
        ConvertCase{FieldType::Boolean, "0", true, "False"},
        ConvertCase{FieldType::Boolean, "yes", false, ""},
        ConvertCase{FieldType::String, "  as is ", true, "  as is "}));

// Amounts come from their decimal digits, never through a double: each of
// these is exact, and digits below 1/10000 round half away from zero (the
// rule of the amounts of the formats), also where a double sits on the
// other side of the half (0.40445 is 0.404449999... as a double).
TEST(Currency, AmountsAreExactFromTheirDigits) {
    // The expected counts are ten-thousandths. 40445e-5 is 4044.5 of them and rounds to 4045;
    // 0.000049999 is 0.49999 of one and rounds to 0. The range is symmetric, so the count
    // INT64_MIN is refused although an int64 could hold it. Rounding comes before the range check:
    // 922337203685477.58075 rounds up to one past INT64_MAX and fails, while the same amount
    // ending in 4 rounds down and fits. Huge exponents must neither overflow nor matter when the
    // result is zero.
    struct {
        const char *text;
        bool ok;
        int64_t ten_thousandths;
    } cases[] = {
        {"1234.5678", true, 12345678},
        {"-0.01", true, -100},
        {"1,234.50", true, 12345000},
        {"12345678901234.5678", true, 123456789012345678},
        {"922337203685477.5807", true, INT64_MAX},
        {"-922337203685477.5807", true, -INT64_MAX},
        {"922,337,203,685,477.5807", true, INT64_MAX},
        {"922337203685477.5808", false, 0},
        {"-922337203685477.5808", false, 0},
        {"922337203685477.58075", false, 0},  // rounds past the range
        {"922337203685477.58074", true, INT64_MAX},
        {"922337203685478", false, 0},
        // Halves and their neighbours, both signs.
        {"0.00005", true, 1},
        {"-0.00005", true, -1},
        {"0.00015", true, 2},
        {"-0.00015", true, -2},
        {"0.00025", true, 3},
        {"-0.00025", true, -3},
        {"0.000049999", true, 0},
        {"-0.000049999", true, 0},
        {"1.23455", true, 12346},
        {"-1.23455", true, -12346},
        {"1.234549999999999999999", true, 12345},
        {"0.015", true, 150},
        {"2.675", true, 26750},
        {"0.1", true, 1000},
        {"1.00049999999999999999999999", true, 10005},
        {"0.40445e0", true, 4045},
        {"40445e-5", true, 4045},
        {"-40445e-5", true, -4045},
        {"4.0445E-1", true, 4045},
        // An exponent moves the point, exactly.
        {"1e3", true, 10000000},
        {"1.5E+2", true, 1500000},
        {"5e-5", true, 1},
        {"5e-6", true, 0},
        {"9.223372036854775807e14", true, INT64_MAX},
        {"5789730987e5", true, 5789730987000000000},
        {"1e15", false, 0},
        {"0e999999999", true, 0},
        {"1e-999999999", true, 0},
        {"1,234.5e1", true, 123450000},
        // The grammar of the other numbers.
        {" +12.5 ", true, 125000},
        {"-.5", true, -5000},
        {"5.", true, 50000},
        {"007", true, 70000},
        {"1,234e1", false, 0},
        {"12,5", false, 0},
        {"1e", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"", false, 0},
        {"0x10", false, 0},
        {"1.2.3", false, 0},
        {"inf", false, 0},
    };
    for (const auto &c : cases) {
        // No case expects -42, so a parser that reports success without writing a result is
        // caught.
        int64_t v = -42;
        ASSERT_EQ(ParseCurrency(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.ten_thousandths) << c.text;
        }
    }
}

// The one scan of type detection agrees with the parsers it stands for.
TEST(TextKinds, OneScanTellsWhatATextConvertsTo) {
    // The kinds are bits, and a text may have several. 922337203685477 still fits an amount, as
    // its count 9223372036854770000 is below INT64_MAX; 922337203685478 would need
    // 9223372036854780000 and keeps only the integer and real bits. No bits at all leave a text
    // that is neither number nor date.
    constexpr unsigned I = kIntegerText, A = kAmountText, R = kRealText, D = kIsoDateText;
    struct {
        const char *text;
        unsigned kinds;
    } cases[] = {
        {"42", I | A | R},
        {"-1,000", I | A | R},
        {"922337203685477", I | A | R},
        {"922337203685478", I | R},  // an integer beyond the amounts
        {"9223372036854775807", I | R},
        {"9223372036854775808", R},
        {"12.50", A | R},
        {"1,234.5678", A | R},
        {"0.00001", R},  // five decimals: a real, not an amount
        {"922337203685477.5808", R},
        {"3e2", R},
        {"1e999", 0},
        {"2024-03-01", D},
        {"2024-03-01T08:30", D},
        {"2024-02-30", 0},
        {"n/a", 0},
        {"  ", 0},
        {"1,5", 0},
    };
    for (const auto &c : cases) {
        const unsigned kinds = TextKinds(c.text);
        EXPECT_EQ(kinds, c.kinds) << c.text;
        // The parsed values are thrown away; only whether each parser accepts the text is compared
        // with its bit.
        int64_t i;
        double d;
        qrp::DateTime t;
        EXPECT_EQ((kinds & I) != 0, ParseInteger(c.text, i)) << c.text;
        EXPECT_EQ((kinds & R) != 0, ParseDecimal(c.text, d)) << c.text;
        EXPECT_EQ((kinds & D) != 0, ParseIsoDateTime(c.text, t)) << c.text;
        // This holds in one direction only. ParseCurrency also accepts 3e2 and rounds 0.00001 to
        // 0, but the scan does not call these amounts, since an exponent or a fifth decimal marks
        // a real.
        if (kinds & A) {
            EXPECT_TRUE(ParseCurrency(c.text, i)) << c.text;
        }
    }
}

TEST(IsoDateTime, DaysCountFromTheEpochOfTheFormats) {
    // Day 0 is 1899-12-30, so 1900-01-01 is day 2. Before day 0 the time of day still counts away
    // from zero: 1899-12-29 is -1, and 06:00 makes it -1.25, not -0.75.
    struct {
        const char *text;
        double days;
    } cases[] = {{"1899-12-30", 0},           {"1900-01-01", 2},
                 {"2024-03-01", 45352},       {"2024-03-01T12:00:00", 45352.5},
                 {"1899-12-29T06:00", -1.25}, {"0001-01-01", -693593}};
    for (const auto &c : cases) {
        // Starts far outside the expected days. Starting from 0 would hide a missing result in the
        // first case, which expects 0.
        qrp::DateTime v = -1e9;
        ASSERT_TRUE(ParseIsoDateTime(c.text, v)) << c.text;
        EXPECT_DOUBLE_EQ(v, c.days) << c.text;
    }
}

}  // namespace
}  // namespace qrp::host
