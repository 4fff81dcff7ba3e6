// Display formats as Excel number formats: a cell must show what the
// report printed, and keep its value.
#include <gtest/gtest.h>

#include "pack/xlsx/number_format.h"

namespace {

using qrp::pack::xlsx::ExcelDateFormat;
using qrp::pack::xlsx::ExcelNumberFormat;
using qrp::pack::xlsx::PercentDivisor;

// Literal text ends up in double quotes: a quoted run stays one literal, an unquoted letter is
// quoted by itself, so Total becomes five literals, and a missing closing quote is added.
TEST(ExcelNumberFormat, KeepsWhatBothKnowAndQuotesTheRest) {
    const struct {
        const char *delphi, *excel;
    } cases[] = {
        {"", ""},
        {"#,##0.00", "#,##0.00"},
        {"0.0%", "0.0%"},
        {"0.00;-0.00;零", "0.00;-0.00;\"零\""},
        {"#,##0.00元", "#,##0.00\"元\""},
        {"'单价：'0.00", "\"单价：\"0.00"},
        {"0.00E+00", "0.00E+00"},
        {"0.0e-0", "0.0E-0"},
        {"Total 0", "\"T\"\"o\"\"t\"\"a\"\"l\" 0"},
        {"(0.00)", "(0.00)"},
        {"\"unterminated", "\"unterminated\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExcelNumberFormat(c.delphi), c.excel) << c.delphi;
}

// Excel multiplies by 100 for a percent sign, so a value must be divided first to show what was
// printed: 0.5 under 0.0% is stored as 0.005 and shows 0.5%.
TEST(ExcelNumberFormat, PercentSignsOfTheFirstSectionDivide) {
    EXPECT_EQ(PercentDivisor("0.0%"), 100);
    // Each sign counts, so two give 100 * 100.
    EXPECT_EQ(PercentDivisor("0%%"), 10000);
    EXPECT_EQ(PercentDivisor("0.00"), 1);
    EXPECT_EQ(PercentDivisor("0.00;0.0%"), 1);
    // A quoted sign is literal text and scales nothing.
    EXPECT_EQ(PercentDivisor("0\"%\""), 1);
}

// Minutes are nn on the input side but mm in Excel, where mm next to hours or seconds means
// minutes; an input mm between year and day stays the month.
TEST(ExcelDateFormat, MapsTheDateTimeSpecifiers) {
    const struct {
        const char *delphi, *excel;
    } cases[] = {
        {"", "yyyy/m/d h:mm:ss"},
        {"yyyy-mm-dd", "yyyy-mm-dd"},
        {"YYYY-MM-DD HH:NN:SS", "yyyy-mm-dd hh:mm:ss"},
        {"yy/m/d", "yy/m/d"},
        {"yyy", "yyyy"},
        {"yyyy年mm月dd日", "yyyy\"年\"mm\"月\"dd\"日\""},
        {"ddddd", "yyyy/m/d"},
        {"dddddd", "yyyy\"年\"m\"月\"d\"日\""},
        {"hh:nn:ss.zzz", "hh:mm:ss.000"},
        {"h:nn am/pm", "h:mm AM/PM"},
        {"t", "h:mm"},
        {"tt", "h:mm:ss"},
        {"c", "yyyy/m/d h:mm:ss"},
        {"'Q'q", "\"Q\"\"q\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExcelDateFormat(c.delphi), c.excel) << c.delphi;
}

}  // namespace
