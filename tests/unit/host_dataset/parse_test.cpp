#include <gtest/gtest.h>

#include "host/dataset_parse.h"

namespace qrp::host {
namespace {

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
    ASSERT_EQ(ConvertText(c.type, c.text, v), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(v.Text(), c.plain) << c.text;
        if (!v.IsNull()) {
            EXPECT_EQ(v.type(), c.type);
        }
    }
}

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

TEST(IsoDateTime, DaysCountFromTheEpochOfTheFormats) {
    struct {
        const char *text;
        double days;
    } cases[] = {{"1899-12-30", 0},           {"1900-01-01", 2},
                 {"2024-03-01", 45352},       {"2024-03-01T12:00:00", 45352.5},
                 {"1899-12-29T06:00", -1.25}, {"0001-01-01", -693593}};
    for (const auto &c : cases) {
        qrp::DateTime v = -1e9;
        ASSERT_TRUE(ParseIsoDateTime(c.text, v)) << c.text;
        EXPECT_DOUBLE_EQ(v, c.days) << c.text;
    }
}

}  // namespace
}  // namespace qrp::host
