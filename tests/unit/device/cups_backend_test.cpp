// The CUPS backend's own rules, without a server: the status word of a
// printer's state reasons, the labels of the PWG sources, what a class of
// printers takes, and the bounds read from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/cups_backend.h"

namespace qrp::device {
namespace {

// Tables of inputs and hand-built printer descriptions go straight into the backend's helper
// functions, and the results are compared with fixed values. P and S build the papers and sources
// from which the class test assembles two members that differ in nearly every limit. Only the test
// of the bounds touches state outside itself: it changes environment variables between calls, so
// it relies on the helpers reading them anew each time.
TEST(CupsStatusWord, StateReasonsThatKeepAPrinterFromPrinting) {
    struct Case {
        int state;
        std::vector<std::string> reasons;
        bool accepting;
        uint32_t word;
    } cases[] = {
        {3, {"none"}, true, 0},
        {5, {"paused"}, true, status::kPaused},
        {3, {"none"}, false, status::kNotAvailable},
        {3, {"offline-report"}, true, status::kOffline},
        // The backend cannot reach the printer.
        {4, {"connecting-to-device"}, true, status::kOffline},
        {3, {"shutdown"}, true, status::kNotAvailable},
        {3, {"media-empty-error"}, true, status::kPaperOut},
        {3, {"media-empty-warning", "toner-low-report"}, true, 0},
        {3, {"cups-missing-filter-error"}, true, status::kError},
    };
    for (const Case &c : cases) {
        // front() needs at least one reason, so a printer without any is written as "none" in the
        // table.
        SCOPED_TRACE(c.reasons.front());
        EXPECT_EQ(CupsStatusWord(c.state, c.reasons, c.accepting), c.word);
    }
}

TEST(CupsSources, PwgKeywordsHaveTheirChineseLabels) {
    // An empty label means the keyword has none: "tray-x" has a known beginning but no number
    // after it, and "vendor-slot" is not known at all.
    struct Case {
        const char *keyword, *label;
    } cases[] = {
        {"auto", "自动选择"},
        {"manual", "手动进纸"},
        {"by-pass-tray", "手送纸盒"},
        {"main", "主纸盒"},
        {"large-capacity", "大容量纸盒"},
        {"tray-2", "纸盒2"},
        {"tray-12", "纸盒12"},
        {"roll-1", "卷纸1"},
        {"tray-x", ""},
        {"vendor-slot", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SourceLabel(c.keyword), c.label) << c.keyword;
}

// Sets only name, code and media; size and margins keep the defaults of Paper.
Paper P(const char *name, int code, const char *media) {
    Paper p;
    p.name = name;
    p.code = code;
    p.media = media;
    return p;
}

PaperSource S(const char *name, int code, const char *keyword) {
    PaperSource s;
    s.name = name;
    s.code = code;
    s.keyword = keyword;
    return s;
}

// A job sent to a class may print on any member: only what all of them
// take is offered, and the defaults fall back to what is left.
TEST(CupsClasses, AClassOffersWhatEveryMemberTakes) {
    PrinterCaps a;
    a.papers = {P("A5", kPaperA5, "iso_a5_148x210mm"), P("A4", kPaperA4, "iso_a4_210x297mm"),
                P("A3", kPaperA3, "iso_a3_297x420mm"), P("Custom", kUserPaper, "")};
    a.sources = {S("自动选择", kSourceAuto, "auto"), S("纸盒2", 258, "tray-2")};
    // Both defaults are entries that b lacks, so the common description has to choose others.
    a.default_paper = kPaperA3;
    a.default_source = 258;
    a.custom = CustomPaperLimits{true, 700, 1200, 2970, 4318, {42, 42, 42, 42}};
    a.max_copies = 999;
    // Starting from a copy, b differs only in what is assigned below. It keeps the defaults of a,
    // although its own lists hold neither.
    PrinterCaps b = a;
    b.papers = {P("A4", kPaperA4, "iso_a4_210x297mm"), P("A5", kPaperA5, "iso_a5_148x210mm"),
                P("Custom", kUserPaper, "")};
    b.sources = {S("自动选择", kSourceAuto, "auto")};
    b.custom = CustomPaperLimits{true, 1000, 1000, 2100, 5000, {50, 10, 50, 10}};
    b.max_copies = 99;
    b.server_converts = false;

    PrinterCaps common = CommonCaps({a, b});
    std::vector<std::string> papers;
    for (const Paper &p : common.papers)
        papers.push_back(p.name);
    // The order is that of the first member: a lists A5 before A4, b the other way round. A5 is
    // therefore also the first paper left, and becomes the default.
    EXPECT_EQ(papers, (std::vector<std::string>{"A5", "A4", "Custom"}));
    ASSERT_EQ(common.sources.size(), 1u);
    EXPECT_EQ(common.sources[0].keyword, "auto");
    EXPECT_EQ(common.default_paper, kPaperA5);
    EXPECT_EQ(common.default_source, kSourceAuto);
    EXPECT_TRUE(common.custom.allowed);
    // The narrower limit wins on each side: the least width is the larger of 700 and 1000, the
    // greatest width the smaller of 2970 and 2100, the greatest length the smaller of 4318 and
    // 5000. Of the margins the wider one counts, 50 against 42 on the left and 42 against 10 at
    // the top.
    EXPECT_EQ(common.custom.min_width, 1000);
    EXPECT_EQ(common.custom.max_width, 2100);
    EXPECT_EQ(common.custom.max_length, 4318);
    EXPECT_EQ(common.custom.margins.left, 50);
    EXPECT_EQ(common.custom.margins.top, 42);
    EXPECT_EQ(common.max_copies, 99);
    EXPECT_FALSE(common.server_converts);

    // Ranges that do not meet: no user paper at all.
    b.custom = CustomPaperLimits{true, 3000, 1000, 4000, 5000, {}};
    // b now starts at width 3000, above the 2970 where a ends. Both paper lists still hold
    // "Custom", so CommonCaps itself has to drop it.
    common = CommonCaps({a, b});
    EXPECT_FALSE(common.custom.allowed);
    for (const Paper &p : common.papers)
        EXPECT_NE(p.code, kUserPaper);
}

TEST(CupsBounds, ComeFromTheEnvironmentWithSaneDefaults) {
    struct Case {
        // Zero, negative, non-numeric and too large values give the default of 3 and are not
        // clamped to a limit.
        const char *value;
        double bound;
    } cases[] = {{nullptr, 3}, {"1.5", 1.5}, {"0", 3}, {"-2", 3}, {"soon", 3}, {"7200", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Setting or unsetting in every round keeps the value of the previous case from leaking
        // into the next.
        if (c.value)
            setenv("QRP_CUPS_TIMEOUT", c.value, 1);
        else
            unsetenv("QRP_CUPS_TIMEOUT");
        EXPECT_DOUBLE_EQ(CupsRequestBound(), c.bound);
    }
    unsetenv("QRP_CUPS_TIMEOUT");
    // Zero is a valid watch time and is kept, whereas for the request timeout it means the
    // default.
    setenv("QRP_CUPS_JOB_WATCH", "0", 1);
    EXPECT_DOUBLE_EQ(CupsJobWatchTime(), 0);
    unsetenv("QRP_CUPS_JOB_WATCH");
    EXPECT_DOUBLE_EQ(CupsJobWatchTime(), 1);
    EXPECT_DOUBLE_EQ(CupsQuietTime(), 10);
}

}  // namespace
}  // namespace qrp::device
