/*
 * Checks number formatting for doubles, for currency held as 64-bit ten-thousandths, and for
 * 64-bit integers. Rows of format, value and expected text go both through the one-call functions
 * and through a NumberFormat that is compiled first, so the two paths cannot drift apart
 * unnoticed. Separate tables cover the general format, which is used for an empty format, for NaN
 * and infinity, and for values too large for a pattern. The last test checks that compiled formats
 * own their data and agree with DisplayText.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/compiled_format.h"
#include "base/convert.h"

namespace qrp {
namespace {

// The expected text follows from the stored double, not from the decimal in the source: 0.125 is
// exact and rounds up to 0.13 under "0.00", while 2.675 is stored slightly low and gives 2.67.
// Work out a new row from the stored value.
struct FloatCase {
    const char *format;
    double value;
    const char *expected;
};

void PrintTo(const FloatCase &c, std::ostream *os) {
    *os << "'" << c.format << "' " << c.value;
}

// The compiled format appends to what the buffer holds; it must give what
// the one-call functions give.
std::string Compiled(const char *format, double value) {
    // The bar is there to be kept. If Format replaced the buffer instead of appending, substr(1)
    // would cut a real character, turning "5.00" into ".00", and the comparison would fail. For a
    // format that prints nothing, the buffer is just the bar and substr(1) gives an empty string.
    std::string out = "|";
    NumberFormat::Compile(format).Format(value, out);
    return out.substr(1);
}
std::string CompiledCurr(const char *format, int64_t value) {
    // The value is in ten-thousandths, as for FormatCurr: 10050 means 1.005.
    std::string out = "|";
    NumberFormat::Compile(format).FormatCurr(value, out);
    return out.substr(1);
}
std::string CompiledInteger(const char *format, int64_t value) {
    std::string out = "|";
    NumberFormat::Compile(format).FormatInteger(value, out);
    return out.substr(1);
}

class FormatFloatTable : public testing::TestWithParam<FloatCase> {};

TEST_P(FormatFloatTable, Formats) {
    const FloatCase &c = GetParam();
    // Scientific rows depend on rounding before the exponent is final: 9.999 under "0.00E+00"
    // rounds to 10.00, which must become 1.00E+01. The count of integer placeholders sets the
    // digits before the point, so "##0.0E+0" shows 12345 as 123.5E+2.
    EXPECT_EQ(FormatFloat(c.format, c.value), c.expected);
    EXPECT_EQ(Compiled(c.format, c.value), c.expected);
}

// Worked examples of the format language.
INSTANTIATE_TEST_SUITE_P(
    Examples, FormatFloatTable,
    testing::Values(
        FloatCase{"#,##0.00", 1234567.891, "1,234,567.89"},
        FloatCase{"#,##0.00", -1234567.891, "-1,234,567.89"}, FloatCase{"0.00", -0.004, "-0.00"},
        FloatCase{"#", 0, ""}, FloatCase{"#,##0.00;(#,##0.00);零", -5, "(5.00)"},
        FloatCase{"#,##0.00;(#,##0.00);零", 0, "零"}, FloatCase{"0.###E+00", 12345, "1.235E+04"},
        FloatCase{"0", 0.5, "1"}, FloatCase{"0", -0.5, "-1"}, FloatCase{"0", 2.5, "3"},
        FloatCase{"0", -2.5, "-3"}, FloatCase{"0", 534.5, "535"}, FloatCase{"0.00", 0.125, "0.13"},
        FloatCase{"0.00", 1.005, "1.00"}, FloatCase{",0.00", 129809.495, "129,809.49"},
        FloatCase{"00000", 1234.567, "01235"}, FloatCase{"#.##", 0.5, ".5"},
        FloatCase{"#,##0.00;;Zero", 0, "Zero"}, FloatCase{"#,##0.00;;Zero", -1234, "-1,234.00"},
        FloatCase{"0.000E+00", 1234, "1.234E+03"}, FloatCase{"0.000E+00", 0.5, "5.000E-01"},
        FloatCase{"0.000E+00", 0, "0.000E+00"}, FloatCase{"#.###E-0", 1234, "1.234E3"},
        FloatCase{"#.###E-0", 0.5, "5E-1"}, FloatCase{"#.###E-0", 0, "0E0"},
        FloatCase{"", 1234.5, "1234.5"}, FloatCase{"", 1.0 / 3, "0.333333333333333"},
        FloatCase{"\"$\"#,##0.00", -1234.5, "-$1,234.50"},
        FloatCase{"000-000", 1234567, "1234-567"}, FloatCase{"0.0%", 12.34, "12.3%"},
        FloatCase{"#,##0", 999999.5, "1,000,000"}, FloatCase{"0,000", 5, "0,005"},
        FloatCase{"0.00E-00", 12345, "1.23E04"}, FloatCase{"##0.0E+0", 12345, "123.5E+2"},
        FloatCase{"0", 1e20, "1E20"}, FloatCase{"0.00\"元\"", 12.3, "12.30元"},
        FloatCase{"¥#,##0.00", 1234.5, "¥1,234.50"}, FloatCase{"#0.0#", 3, "3.0"},
        FloatCase{"#0.0#", 3.456, "3.46"}, FloatCase{"0.##", 1, "1"}, FloatCase{"abc", 5, "abc"},
        FloatCase{"abc", -5, "-abc"}, FloatCase{"0.00E+00", 9.999, "1.00E+01"}));

// The classic table: 1234, -1234, 0.5 and 0 through each format.
INSTANTIATE_TEST_SUITE_P(
    ClassicTable, FormatFloatTable,
    testing::Values(FloatCase{"", -1234, "-1234"}, FloatCase{"", 0.5, "0.5"}, FloatCase{"", 0, "0"},
                    FloatCase{"0", 1234, "1234"}, FloatCase{"0", -1234, "-1234"},
                    FloatCase{"0", 0, "0"}, FloatCase{"0.00", 1234, "1234.00"},
                    FloatCase{"0.00", 0.5, "0.50"}, FloatCase{"0.00", 0, "0.00"},
                    FloatCase{"#.##", 1234, "1234"}, FloatCase{"#.##", -1234, "-1234"},
                    FloatCase{"#.##", 0, ""}, FloatCase{"#,##0.00", 1234, "1,234.00"},
                    FloatCase{"#,##0.00", 0.5, "0.50"},
                    FloatCase{"#,##0.00;(#,##0.00)", -1234, "(1,234.00)"},
                    FloatCase{"#,##0.00;(#,##0.00)", 0, "0.00"},
                    FloatCase{"0.000E+00", -1234, "-1.234E+03"},
                    FloatCase{"#.###E-0", -1234, "-1.234E3"}));

// Placeholders, literals, separators and sections beyond the worked examples.
INSTANTIATE_TEST_SUITE_P(
    Layout, FormatFloatTable,
    testing::Values(FloatCase{"0#", 5, "05"}, FloatCase{"#.00", 0.5, ".50"},
                    FloatCase{"0.#0", 1.5, "1.50"}, FloatCase{"0.", 1, "1"},
                    FloatCase{"#.##", 0.05, ".05"}, FloatCase{"x0", 123, "x123"},
                    FloatCase{".00", 12.5, "12.50"}, FloatCase{"000,000", 1234, "001,234"},
                    FloatCase{"#,##0", 5, "5"}, FloatCase{"#,##0", -1234567, "-1,234,567"},
                    FloatCase{"#,##0.00", 0.004, "0.00"}, FloatCase{"0.0.0", 1.25, "1.25"},
                    FloatCase{"'0;#'0", 7, "0;#7"}, FloatCase{"\"a'b\"0", 7, "a'b7"},
                    FloatCase{"'it''s'0", 7, "its7"}, FloatCase{"'open0", 7, "open0"},
                    FloatCase{"0\\%", 7, "7\\%"}, FloatCase{"0 E 0", 12, "1 E 2"},
                    FloatCase{"0;-0;zero;extra", -3, "-3"}, FloatCase{"0;-0;zero;extra", 0, "zero"},
                    FloatCase{"0.00;", -2, "-2.00"}, FloatCase{"0.00;-0.00;", 0, "0.00"},
                    FloatCase{";(0)", 5, "5"}, FloatCase{"0.00;0.00-", -1.5, "1.50-"},
                    FloatCase{"0", 123456789012345678.0, "123456789012345680"},
                    FloatCase{"0", 9.99e17, "999000000000000000"}, FloatCase{"#,##0", 1e19, "1E19"},
                    FloatCase{"0.00E+0000", 1.5e-300, "1.50E-0300"},
                    FloatCase{"0E+0", 1234, "1E+3"}, FloatCase{"0.0E+0 \"m\"", 1234, "1.2E+3 m"},
                    FloatCase{"0.00", 0.015, "0.01"}, FloatCase{"0.00", 2.675, "2.67"},
                    FloatCase{"0.00", 0.375, "0.38"}, FloatCase{"0", 1e18, "1E18"}));

// A value that rounds to zero shows as zero: the zero section when there is
// one, otherwise the first section with the sign of the value.
INSTANTIATE_TEST_SUITE_P(RoundedToZero, FormatFloatTable,
                         testing::Values(FloatCase{"0.00", -0.004, "-0.00"},
                                         FloatCase{"#,##0.00;(#,##0.00)", -0.001, "-0.00"},
                                         FloatCase{"#,##0.00;(#,##0.00);零", -0.001, "零"},
                                         FloatCase{"#,##0.00;(#,##0.00);零", 0.001, "零"},
                                         FloatCase{"0.00;-0.00;0.00", -0.001, "0.00"},
                                         FloatCase{"#.##", 0.004, ""}, FloatCase{"0", 0.4, "0"},
                                         FloatCase{"0;-0;0.000", -0.3, "0.000"}));

// Negative zero is formatted as zero, without a sign.
INSTANTIATE_TEST_SUITE_P(NegativeZero, FormatFloatTable,
                         testing::Values(FloatCase{"0.00", -0.0, "0.00"},
                                         FloatCase{"0;(0);zero", -0.0, "zero"},
                                         FloatCase{"0.0E+00", -0.0, "0.0E+00"}));

// Sections and placeholders are ignored for these values: minus infinity under "0;(0)" is -INF,
// without the parentheses of the negative section.
TEST(FormatFloat, NotANumberAndInfinityUseTheGeneralFormat) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(FormatFloat("#,##0.00", std::nan("")), "NAN");
    EXPECT_EQ(FormatFloat("#,##0.00", inf), "INF");
    EXPECT_EQ(FormatFloat("0;(0)", -inf), "-INF");
    EXPECT_EQ(Compiled("#,##0.00", std::nan("")), "NAN");
    EXPECT_EQ(Compiled("0;(0)", -inf), "-INF");
}

struct GeneralCase {
    double value;
    const char *expected;
};

class FloatToStrTable : public testing::TestWithParam<GeneralCase> {};

TEST_P(FloatToStrTable, Formats) {
    EXPECT_EQ(FloatToStr(GetParam().value), GetParam().expected);
}

// The general format keeps 15 significant digits, so 0.1 + 0.2, stored as 0.30000000000000004,
// shows as 0.3. The rows fix where the exponent starts: 999999999999999 is plain but 1e15 is 1E15,
// and 0.00001 is plain but 0.000001 is 1E-6. The value 1234567890123445 has 16 digits and its last
// 5 is a tie, which rounds the 15th digit from 4 to 5. The denormal 1e-320 shows the nearest value
// that can be stored.
INSTANTIATE_TEST_SUITE_P(
    General, FloatToStrTable,
    testing::Values(GeneralCase{0.1, "0.1"}, GeneralCase{0.1 + 0.2, "0.3"},
                    GeneralCase{1.0 / 3, "0.333333333333333"},
                    GeneralCase{2.0 / 3, "0.666666666666667"}, GeneralCase{100, "100"},
                    GeneralCase{-1.5, "-1.5"}, GeneralCase{12345.6789, "12345.6789"},
                    GeneralCase{999999999999999, "999999999999999"}, GeneralCase{1e15, "1E15"},
                    GeneralCase{123456789012345678.0, "1.23456789012346E17"},
                    GeneralCase{0.00001, "0.00001"}, GeneralCase{0.0000123, "0.0000123"},
                    GeneralCase{0.000001, "1E-6"}, GeneralCase{-1e-10, "-1E-10"},
                    GeneralCase{1.5e300, "1.5E300"},
                    GeneralCase{1234567890123445.0, "1.23456789012345E15"}, GeneralCase{0, "0"},
                    GeneralCase{-0.0, "0"}, GeneralCase{1e-320, "9.99988867182683E-321"},
                    GeneralCase{std::numeric_limits<double>::max(), "1.79769313486232E308"},
                    GeneralCase{std::nan(""), "NAN"},
                    GeneralCase{std::numeric_limits<double>::infinity(), "INF"},
                    GeneralCase{-std::numeric_limits<double>::infinity(), "-INF"}));

// Currency values are exact, so halves are real ties.
TEST(FormatCurr, RoundsExactTiesAwayFromZero) {
    struct Case {
        const char *format;
        int64_t value;
        const char *expected;
    };
    // The value -40 is -0.004, which rounds to zero at two decimals and so takes the zero section
    // instead of the parentheses. INT64_MAX is 922337203685477.5807 and rounds up to end in 478.
    // INT64_MIN has no positive counterpart in int64_t, so a formatter that simply negates the
    // value fails on the last row.
    const Case cases[] = {
        {"0.00", 10050, "1.01"},
        {"0.00", -10050, "-1.01"},
        {"0", 25000, "3"},
        {"#,##0.00", 12345678900, "1,234,567.89"},
        {"#,##0.00;(#,##0.00);零", 0, "零"},
        {"#,##0.00;(#,##0.00);零", -40, "零"},
        {"0.0000", 1, "0.0001"},
        {"", 125000, "12.5"},
        {"#,##0", INT64_MAX, "922,337,203,685,478"},
        {"#,##0.0000", INT64_MIN, "-922,337,203,685,477.5808"},
    };
    // These rows are not test parameters, so the format and value are streamed into the message to
    // tell which one failed.
    for (const Case &c : cases) {
        EXPECT_EQ(FormatCurr(c.format, c.value), c.expected) << c.format << " " << c.value;
        EXPECT_EQ(CompiledCurr(c.format, c.value), c.expected) << c.format << " " << c.value;
    }
}

// The last four digits are the fraction: 125000 splits into 12 and 5000, and the zeros at the end
// go. With 30000 the whole fraction is zero and the point goes too.
TEST(CurrToStr, ExactWithTrailingZerosDropped) {
    EXPECT_EQ(CurrToStr(125000), "12.5");
    EXPECT_EQ(CurrToStr(30000), "3");
    EXPECT_EQ(CurrToStr(1), "0.0001");
    EXPECT_EQ(CurrToStr(-12345), "-1.2345");
    EXPECT_EQ(CurrToStr(0), "0");
    EXPECT_EQ(CurrToStr(INT64_MIN), "-922337203685477.5808");
}

// Integers are formatted exactly, even beyond the 15 digits of the general
// format.
TEST(FormatInteger, ExactOverTheInt64Range) {
    struct Case {
        const char *format;
        int64_t value;
        const char *expected;
    };
    // Under "0" the value 123456789012345678 keeps all 18 digits, where the same number as a
    // double ends in 680. From 1E18 a pattern gives way to the general format, so INT64_MIN shows
    // only 15 digits here, while IntToStr below still writes it in full.
    const Case cases[] = {
        {"#,##0", 1234567, "1,234,567"},
        {"0000", 42, "0042"},
        {"0", 123456789012345678, "123456789012345678"},
        {"0", INT64_MIN, "-9.22337203685478E18"},
        {"#,##0.00;(#,##0.00)", -5, "(5.00)"},
        {"", 77, "77"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FormatInteger(c.format, c.value), c.expected) << c.format << " " << c.value;
        EXPECT_EQ(CompiledInteger(c.format, c.value), c.expected) << c.format << " " << c.value;
    }
    EXPECT_EQ(IntToStr(-1234), "-1234");
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
}

// A compiled format keeps working after copies and the loss of the text it
// was compiled from, and gives DisplayText's texts for every kind of value.
TEST(NumberFormat, CopiesOutliveTheirSourceAndMatchDisplayText) {
    std::vector<NumberFormat> formats;
    for (const char *f : {"#,##0.00;(#,##0.00);零", "", "yyyy-mm-dd", "0.0E+00"}) {
        std::string text = f;
        formats.push_back(NumberFormat::Compile(text));
        // Overwriting in place, at the same length, makes a compiled format that still points into
        // this string read x characters, so the comparison below fails.
        text.assign(text.size(), 'x');  // the source is gone
    }
    // Clearing the originals after the copy destroys them, so a copy that shared their storage
    // without owning it would be caught too.
    std::vector<NumberFormat> copies = formats;
    formats.clear();
    // Each value is run through each format, also through those of another kind, such as a date
    // through a number pattern. No expected texts are listed: DisplayText gives the answer that
    // the compiled form must match.
    const DisplayValue values[] = {
        DisplayValue::Integer(-1234),     DisplayValue::Float(0.004),
        DisplayValue::Currency(-123456),  DisplayValue::DateAndTime(45000.5),
        DisplayValue::DateOnly(45000.25), DisplayValue::TimeOnly(0.75),
    };
    for (const NumberFormat &f : copies) {
        for (const DisplayValue &v : values) {
            // AppendDisplayText adds to the string, so each comparison needs a new, empty one.
            std::string out;
            f.AppendDisplayText(v, out);
            EXPECT_EQ(out, DisplayText(f.Text(), v)) << f.Text() << " " << int(v.kind);
        }
    }
    EXPECT_TRUE(NumberFormat().Empty());
}

}  // namespace
}  // namespace qrp
