// What the print exports take from the settings file and what from the caller.
#include "api/request_config.h"

#include <gtest/gtest.h>

#include <cmath>

#include "config/helpers.h"
#include "job_test_support.h"

namespace qrp::testing {
namespace {

// The one stored entry that every test here reads. Its values differ from the ones the callers
// pass (orientation 1, offsets 3.5 and -1, one sort field), so a value taken from the wrong source
// shows up in the comparison.
constexpr const char *kSettings =
    "<PrinterSet><Report><Name>orders.xml</Name><Printer><DriverName>PDF</DriverName>"
    "<Orient>1</Orient><OffSetX>3.5</OffSetX><OffSetY>-1</OffSetY>"
    "<SortFields>0NAME</SortFields></Printer></Report></PrinterSet>";

struct OverrideCase {
    const char *name;
    double x, y;
    double want_x, want_y;
};

class RequestOffsets : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(RequestOffsets, AreClampedToTwoHundredMillimetres) {
    ScratchFiles files;
    files.Write("printers.xml", kSettings);
    const OverrideCase &c = GetParam();
    // Only the offsets vary between the cases. The third value is the orientation, and the null
    // pointer means the caller brings no option list.
    api::CallerOverrides overrides{c.x, c.y, 1, nullptr};
    const config::TPrintConfig config =
        api::ReadRequestConfig(files.settings, files.config, &overrides);
    EXPECT_DOUBLE_EQ(config.OffSetX, c.want_x);
    EXPECT_DOUBLE_EQ(config.OffSetY, c.want_y);
    // With caller overrides the flag must end up false, which marks the stored orientation and
    // offsets as not being the source.
    EXPECT_FALSE(config.OrientOffsetsInFile);
}

// An infinity ends at the limit on its own side, like 250 and -300 do. NaN compares false with
// both limits, so comparisons alone would let it through; it is expected to become 0. The case
// names become part of the test names, so they must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, RequestOffsets,
                         ::testing::Values(OverrideCase{"Inside", 12.5, -7, 12.5, -7},
                                           OverrideCase{"Beyond", 250, -300, 200, -200},
                                           OverrideCase{"AtTheLimits", -200, 200, -200, 200},
                                           OverrideCase{"Infinite", HUGE_VAL, -HUGE_VAL, 200, -200},
                                           OverrideCase{"NotANumber", NAN, NAN, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RequestConfig, PrintReportTakesOrientationAndOffsetsFromTheFile) {
    ScratchFiles files;
    files.Write("printers.xml", kSettings);
    // A null overrides pointer is what selects the file as the source of orientation and offsets.
    const config::TPrintConfig config =
        api::ReadRequestConfig(files.settings, files.config, nullptr);
    EXPECT_TRUE(config.Valid);
    EXPECT_EQ(config.Orient, 1);
    EXPECT_DOUBLE_EQ(config.OffSetX, 3.5);
    EXPECT_DOUBLE_EQ(config.OffSetY, -1);
    // Stops the test here if the list is empty, since the next line reads element 0.
    ASSERT_EQ(config.SortFields.size(), 1u);
    EXPECT_EQ(config.SortFields[0].FieldName, "NAME");
}

TEST(RequestConfig, TheExtendedExportsNeverDo) {
    ScratchFiles files;
    files.Write("printers.xml", kSettings);
    // Zero offsets are real values from the caller, not a request for the defaults: the stored 3.5
    // and -1 must not come through.
    api::CallerOverrides overrides{0, 0, 7, nullptr};
    const config::TPrintConfig config =
        api::ReadRequestConfig(files.settings, files.config, &overrides);
    EXPECT_EQ(config.Orient, 7);  // any other value keeps the printer's orientation
    EXPECT_DOUBLE_EQ(config.OffSetX, 0);
    EXPECT_DOUBLE_EQ(config.OffSetY, 0);
}

struct SortCase {
    const char *name;
    // Each entry is one whole "Name=value" line of the caller's option list.
    std::vector<std::string> option_lines;
    std::string want;  // the sort expression
};

class RequestSort : public ::testing::TestWithParam<SortCase> {};

TEST_P(RequestSort, TheSortFieldsOptionReplacesTheStoredOrder) {
    ScratchFiles files;
    files.Write("printers.xml", kSettings);
    // Has to live until ReadRequestConfig returns, because the overrides hold only its address.
    host::StringList options;
    for (const auto &line : GetParam().option_lines)
        options.Add(line);
    api::CallerOverrides overrides{0, 0, 0, &options};
    const config::TPrintConfig config =
        api::ReadRequestConfig(files.settings, files.config, &overrides);
    EXPECT_EQ(config::SortExpression(config.SortFields), GetParam().want);
}

// The digit before a field name gives the direction: "0NAME;1DATE" becomes "NAME ASC ,DATE DESC ".
// The space after each direction, also the last one, is part of the expected text. An empty value
// counts as no value, so the stored 0NAME still applies.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestSort,
    ::testing::Values(SortCase{"Given", {"SortFields=0NAME;1DATE"}, "NAME ASC ,DATE DESC "},
                      SortCase{"NameInAnyCase", {"sortFIELDS=1AMOUNT"}, "AMOUNT DESC "},
                      SortCase{"EmptyKeepsTheStored", {"SortFields="}, "NAME ASC "},
                      SortCase{"AbsentKeepsTheStored", {"Other=1X"}, "NAME ASC "}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qrp::testing
