/*
 * Checks the text that date formats and field values turn into. Tables of format, value and
 * expected text feed one parameterized test that calls FormatDateTime without settings, and later
 * tests pass altered settings to see separators, names and nested formats follow them. The last
 * tests go through DefaultDisplayText and DisplayText, where the kind of a value decides how it is
 * shown. Dates are doubles counting days from 1899-12-30, with the time of day as the fraction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/convert.h"

namespace qrp {
namespace {

// Days from 1899-12-30 to 2024-03-05, a Tuesday.
constexpr double kMarch5 = 45356;

// The time is added to the day, which suits days from 0 up. Before 1899-12-30 the fraction counts
// by its absolute value: 06:00 on day -1 is -1.25, while this sum would give -0.75, which is 18:00
// on 1899-12-30. Dividing by 1000.0 keeps the milliseconds, since 45 / 1000 in integers is 0.
DateTime At(double day, int h, int n, int s, int ms = 0) {
    return day + ((h * 60 + n) * 60 + s + ms / 1000.0) / 86400.0;
}

const DateTime kSample = At(kMarch5, 14, 7, 9, 45);

struct Case {
    const char *format;
    DateTime value;
    const char *expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing row is reported as raw bytes.
void PrintTo(const Case &c, std::ostream *os) {
    *os << "'" << c.format << "' " << c.value;
}

class FormatDateTimeTable : public testing::TestWithParam<Case> {};

// The rows fix when mm means minutes: right after an hour token, even with a literal between, so
// "h'h'mm" gives 14h07. In "hh:nn mm" the nn comes between and mm is the month, 03, and in "mm:ss"
// the seconds that follow do not change it.
TEST_P(FormatDateTimeTable, Formats) {
    EXPECT_EQ(FormatDateTime(GetParam().format, GetParam().value), GetParam().expected);
}

// Worked examples on 2024-03-05 14:07:09.045 in the default settings.
INSTANTIATE_TEST_SUITE_P(
    Examples, FormatDateTimeTable,
    testing::Values(
        Case{"yyyy年mm月dd日", kSample, "2024年03月05日"},
        Case{"yyyy\"年\"m\"月\"d\"日\"", kSample, "2024年3月5日"},
        Case{"yyyy-mm-dd hh:nn:ss", kSample, "2024-03-05 14:07:09"},
        Case{"yyyy/mm/dd", kSample, "2024/03/05"}, Case{"hh:mm", kSample, "14:07"},
        Case{"mm:ss", kSample, "03:09"},
        Case{"yyyy年m月d日 hh时mm分ss秒", kSample, "2024年3月5日 14时07分09秒"},
        Case{"h:nn:ss.zzz", kSample, "14:07:09.045"}, Case{"hh:nn AM/PM", kSample, "02:07 PM"},
        Case{"h:nn am/pm", kSample, "2:07 pm"}, Case{"h:nn a/p", kSample, "2:07 p"},
        Case{"h:nn ampm", kSample, "2:07 下午"}, Case{"c", kSample, "2024/3/5 14:07:09"},
        Case{"c", kMarch5, "2024/3/5"}, Case{"dddddd", kSample, "2024年3月5日"},
        Case{"dddd", kSample, "星期二"}, Case{"ddd", kSample, "周二"}, Case{"y", kSample, "24"},
        Case{"yy", kSample, "24"}, Case{"yyy", kSample, "2024"}, Case{"yyyy", kSample, "2024"},
        Case{"'Date: 'dd/mm/yyyy", kSample, "Date: 05/03/2024"},
        Case{"yyyy-mm-dd\"T\"hh:nn:ss", kSample, "2024-03-05T14:07:09"},
        Case{"hh mm", kSample, "14 07"}, Case{"h:nn am/pm", At(kMarch5, 0, 30, 0), "12:30 am"}));

// Tokens, nesting and the minutes rule beyond the worked examples.
INSTANTIATE_TEST_SUITE_P(
    Tokens, FormatDateTimeTable,
    testing::Values(
        Case{"", kSample, "2024/3/5 14:07:09"}, Case{"ddddd", kSample, "2024/3/5"},
        Case{"t", kSample, "14:07"}, Case{"tt", kSample, "14:07:09"},
        Case{"d-dd", At(kMarch5 - 4, 0, 0, 0), "1-01"}, Case{"mmm", kSample, "3月"},
        Case{"mmmm", kSample, "三月"}, Case{"mmmmm", kSample, "三月"},
        Case{"hh:nn mm", kSample, "14:07 03"}, Case{"h'h'mm", kSample, "14h07"},
        Case{"hhh", At(kMarch5, 9, 5, 0), "09"}, Case{"h:n:s", At(kMarch5, 9, 5, 3), "9:5:3"},
        Case{"z|zz|zzz", At(kMarch5, 0, 0, 0, 5), "5|05|005"},
        Case{"aaa aaaa", kSample, "周二 星期二"}, Case{"a", kSample, "a"},
        Case{"AM/PM h", kSample, "PM 2"}, Case{"hh h:nn am/pm", kSample, "14 2:07 pm"},
        Case{"h AMPM", At(kMarch5, 12, 0, 0), "12 下午"},
        Case{"h ampm", At(kMarch5, 11, 59, 59), "11 上午"}, Case{"h:nn Am/pM", kSample, "2:07 pM"},
        Case{"'yy\"mm'\"dd'\"", kSample, "yy\"mmdd'"}, Case{"'open yyyy", kSample, "open yyyy"},
        Case{"'it''s'", kSample, "its"}, Case{"fx[y]", kSample, "fx[24]"},
        Case{"c", At(kMarch5, 0, 0, 0, 1), "2024/3/5 0:00:00"}));

// The value is rounded to the millisecond before it is split, and days before
// 1899-12-30 keep the time as the absolute fraction.
INSTANTIATE_TEST_SUITE_P(
    Decoding, FormatDateTimeTable,
    testing::Values(Case{"yyyy-mm-dd hh:nn:ss.zzz", kMarch5 + 1 - 0.0004 / 86400,
                         "2024-03-06 00:00:00.000"},
                    Case{"yyyy-mm-dd hh:nn", -1.25, "1899-12-29 06:00"},
                    Case{"yyyy-mm-dd hh:nn", -0.5, "1899-12-30 12:00"},
                    Case{"yyyy-mm-dd dddd", 0, "1899-12-30 星期六"},
                    Case{"yyyy-mm-dd dddd", -693593, "0001-01-01 星期一"},
                    Case{"yyyy-mm-dd dddd", 2958465, "9999-12-31 星期五"},
                    Case{"yyyy-mm-dd", At(kMarch5 - 5, 0, 0, 0), "2024-02-29"},
                    Case{"yyyy-mm-dd", 2958466, ""}, Case{"yyyy-mm-dd", -693594, ""},
                    Case{"yyyy-mm-dd", 1e300, ""},
                    Case{"yyyy-mm-dd", std::numeric_limits<double>::quiet_NaN(), ""}));

TEST(FormatDateTime, FollowsTheGivenSettings) {
    FormatSettings xp = DefaultFormatSettings();
    xp.date_separator.assign(1, '-');  // assign(1, c): GCC 12 warns falsely on = "-"
    xp.short_date_format = "yyyy-M-d";
    // A Tuesday must read slot 2 here, and March slot 2 of the months, so months count from
    // January at 0.
    xp.short_day_names[2] = "星期二";
    xp.short_month_names[2] = "三月";
    // The slash in a format stands for the date separator of the settings, so the format that gave
    // 2024/03/05 by default gives dashes here.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd", kSample, xp), "2024-03-05");
    EXPECT_EQ(FormatDateTime("c", kSample, xp), "2024-3-5 14:07:09");
    EXPECT_EQ(FormatDateTime("ddd mmm", kSample, xp), "星期二 三月");

    FormatSettings iso = DefaultFormatSettings();
    iso.short_date_format = "yyyy-mm-dd";
    iso.long_time_format = "hh:nn:ss";
    EXPECT_EQ(FormatDateTime("c", kSample, iso), "2024-03-05 14:07:09");

    // A nested format that asks for another nested format prints nothing there.
    FormatSettings nested = DefaultFormatSettings();
    // The c, ddddd and tt inside the nested format each come out empty while the bars and the
    // plain dd remain. This keeps a format that names itself from recursing without end.
    nested.short_date_format = "c|ddddd|tt|dd";
    EXPECT_EQ(FormatDateTime("ddddd", kSample, nested), "|||05");

    // A 12-hour clock inside a nested format counts there.
    FormatSettings twelve = DefaultFormatSettings();
    // The marker at the end already affects the hour at the start: 14 shows as 2. The mm follows
    // h, so it is the minutes, 07.
    twelve.long_time_format = "h:mm:ss AMPM";
    EXPECT_EQ(FormatDateTime("tt", kSample, twelve), "2:07:09 下午");
}

// What a field shows with and without a DisplayFormat.
TEST(DisplayText, DefaultTextPerKind) {
    // Currency values are integers in ten-thousandths: 125000 is 12.5 and 1 is 0.0001. At midnight
    // DateAndTime drops the time, but TimeOnly still shows 0:00:00.
    struct Row {
        DisplayValue value;
        const char *expected;
    };
    const Row rows[] = {
        {DisplayValue::Integer(-1234567), "-1234567"},
        {DisplayValue::Float(1234.5), "1234.5"},
        {DisplayValue::Float(0.1), "0.1"},
        {DisplayValue::Float(1e20), "1E20"},
        {DisplayValue::Currency(125000), "12.5"},
        {DisplayValue::Currency(30000), "3"},
        {DisplayValue::Currency(1), "0.0001"},
        {DisplayValue::DateAndTime(kSample), "2024/3/5 14:07:09"},
        {DisplayValue::DateAndTime(kMarch5), "2024/3/5"},
        {DisplayValue::DateOnly(kSample), "2024/3/5"},
        {DisplayValue::TimeOnly(kSample), "14:07:09"},
        {DisplayValue::TimeOnly(kMarch5), "0:00:00"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(DefaultDisplayText(r.value), r.expected);
        EXPECT_EQ(DisplayText("", r.value), r.expected);
    }
}

TEST(DisplayText, FormatPerKind) {
    EXPECT_EQ(DisplayText("#,##0", DisplayValue::Integer(1234567)), "1,234,567");
    EXPECT_EQ(DisplayText("0000", DisplayValue::Integer(42)), "0042");
    EXPECT_EQ(DisplayText("#,##0.00", DisplayValue::Float(-1234.5)), "-1,234.50");
    // Currency 10050 is exactly 1.005, a true tie that rounds away from zero to 1.01. The double
    // 1.005 on the next line is stored slightly below that, so it gives 1.00.
    EXPECT_EQ(DisplayText("0.00", DisplayValue::Currency(10050)), "1.01");
    EXPECT_EQ(DisplayText("0.00", DisplayValue::Float(1.005)), "1.00");
    EXPECT_EQ(DisplayText("yyyy-mm-dd", DisplayValue::DateAndTime(kSample)), "2024-03-05");
    EXPECT_EQ(DisplayText("hh:nn", DisplayValue::TimeOnly(kSample)), "14:07");
}

}  // namespace
}  // namespace qrp
