// The shared builders: alignment words, percentages, font specifications,
// parameter expressions, wrapped text, component numbers and page metrics.
#include <gtest/gtest.h>

#include "layout/shared.h"
#include "layout_env.h"
#include "pack/fonts/font_manager.h"

namespace qrp::layout {
namespace {

using testing::Env;

// The word is trimmed and compared without regard to case, but it must match as a whole:
// "Rightish" falls back to left, as do "middle" and the empty string.
TEST(ParseAlign, Words) {
    const struct {
        const char *word;
        pack::TPrintJustify want;
    } cases[] = {{" right ", pack::pjRight}, {"Right", pack::pjRight},  {"CENTER", pack::pjCenter},
                 {"center", pack::pjCenter}, {"Left", pack::pjLeft},    {"", pack::pjLeft},
                 {"middle", pack::pjLeft},   {"Rightish", pack::pjLeft}};
    for (const auto &c : cases)
        EXPECT_EQ(ParseAlign(c.word), c.want) << c.word;
}

// The number may stand on either side of the percent sign, so "%30" gives 0.3. A missing sign, a
// non-number, zero and negative values fall back to 0.1, while "150%" gives 1.5 because values
// above 100 % are not cut.
TEST(ParsePercent, Texts) {
    const struct {
        const char *text;
        double want;
    } cases[] = {{"25%", 0.25}, {" 12.5 % ", 0.125}, {"%30", 0.3}, {"0%", 0.1},  {"50", 0.1},
                 {"abc%", 0.1}, {"-5%", 0.1},        {"", 0.1},    {"150%", 1.5}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(ParsePercent(c.text), c.want) << c.text;
}

// Keys and style words are matched without regard to case or surrounding blanks, and unknown ones
// are skipped. A second Style entry replaces the first, so Bold followed by Italic ends as italic
// alone. An empty face or an unreadable size leaves the default in place.
TEST(ApplyFontSpec, Specifications) {
    const struct {
        const char *spec;
        const char *face;
        int size;
        uint8_t style;
    } cases[] = {
        {"", "Arial", 10, 0},
        {"Font:宋体;Size:12;Style:Bold,Underline", "宋体", 12, pack::fsBold | pack::fsUnderline},
        {"Style:Bold;Style:Italic", "Arial", 10, pack::fsItalic},
        {"Style:Underline,Bold", "Arial", 10, pack::fsUnderline | pack::fsBold},
        {"Style:Bold, ,Italic", "Arial", 10, pack::fsBold | pack::fsItalic},
        {"Size:abc;Style:Bold", "Arial", 10, pack::fsBold},
        {"Font:;Size:14", "Arial", 14, 0},
        {" font : Courier New ; SIZE : 9 ; style : strikeout , nonsense ", "Courier New", 9,
         pack::fsStrikeOut},
        {"Colour:red;Size:8", "Arial", 8, 0},
    };
    for (const auto &c : cases) {
        // The font starts with values that differ from the defaults, so a specification that
        // leaves something out passes only if ApplyFontSpec resets it to Arial, 10 and no style
        // instead of keeping what was there.
        pack::Font font;
        font.Name = "Times New Roman";
        font.Size = 30;
        font.Style = pack::fsItalic;
        const double h = ApplyFontSpec(font, c.spec);
        EXPECT_EQ(font.Name, c.face) << c.spec;
        EXPECT_EQ(font.Size, c.size) << c.spec;
        EXPECT_EQ(font.Style, c.style) << c.spec;
        // The returned line height must belong to the font as resolved, defaults included, since
        // callers place text with it.
        EXPECT_DOUBLE_EQ(h, pack::FontLineHeight(c.face, c.size)) << c.spec;
    }
}

TEST(ApplyFontSpec, ComponentKeepsItsColour) {
    pack::TRaveText text;
    text.Font.Color = 0x123456;
    const double h = ApplyFontTo(text, "  Size:10  ");
    EXPECT_EQ(text.Font.Color, 0x123456u);
    EXPECT_EQ(text.Font.Size, 10);
    // Arial at size 10 has a line height of 13/78, a sixth of an inch; the wrapped text cases
    // below use the same value.
    EXPECT_DOUBLE_EQ(h, 13 / 78.0);
}

// Each non-empty literal is trimmed, stored as a numbered project parameter and replaced by a
// reference to it; other terms pass through unchanged. A quote closes a literal only before a plus
// sign or the end, so "'a ' b'+C" yields the literal "a ' b". Doubled quotes stay doubled, and an
// empty literal vanishes without using up a number.
TEST(ParamExpression, TermsAndParameters) {
    const struct {
        const char *text;
        const char *field;
        std::vector<std::string> literals;
    } cases[] = {
        {"'第 '+Report.CurrentPage+'/'+Report.TotalPages+'页'",
         "Param.MyParamPm89881 + Report.CurrentPage + Param.MyParamPm89882 + Report.TotalPages + "
         "Param.MyParamPm89883",
         {"第", "/", "页"}},
        {"Report.CurrentPage", "Report.CurrentPage", {}},
        {"'abc'", "Param.MyParamPm89881", {"abc"}},
        {"'total: ' + Report.TotalPages", "Param.MyParamPm89881 + Report.TotalPages", {"total:"}},
        {"'it''s'+X", "Param.MyParamPm89881 + X", {"it''s"}},
        {"'a ' b'+C", "Param.MyParamPm89881 + C", {"a ' b"}},
        {"'open", "Param.MyParamPm89881", {"open"}},
        {"A+B", "A + B", {}},
        {"", "", {}},
        {" + + ", "", {}},
        {"''+Param.NAME", "Param.NAME", {}},
    };
    for (const auto &c : cases) {
        // A fresh environment per case restarts the counter at zero, which the expected names
        // ending in 1, 2 and 3 depend on.
        Env env;
        EXPECT_EQ(BuildParamExpression(env.context, c.text), c.field) << c.text;
        EXPECT_EQ(env.state.ParamCounter, static_cast<int>(c.literals.size())) << c.text;
        for (size_t i = 0; i < c.literals.size(); ++i) {
            // The counter is raised before it is used, so literal 0 is stored under the name
            // ending in 1.
            const std::string *value =
                env.project.GetParam("MyParamPm8988" + std::to_string(i + 1));
            ASSERT_NE(value, nullptr) << c.text;
            EXPECT_EQ(*value, c.literals[i]) << c.text;
        }
    }
}

// The number is appended to the fixed prefix: with the counter at 5 the next literal becomes
// number 6, hence the name ending in 89886. Restarting would reuse the names of earlier literals.
TEST(ParamExpression, NumbersContinueFromEarlierLiterals) {
    Env env;
    env.state.ParamCounter = 5;
    EXPECT_EQ(BuildParamExpression(env.context, "'x'"), "Param.MyParamPm89886");
    EXPECT_EQ(env.state.ParamCounter, 6);
}

// The function consumes its first argument: the term goes to the second, and the plus sign and the
// blanks around it are removed, so repeated calls walk through the expression.
TEST(ParamExpression, SplitLeavesTheRest) {
    std::string rest = "  'a' + b+c";
    std::string term;
    EXPECT_EQ(SplitParamTerm(rest, term), TermKind::Literal);
    EXPECT_EQ(term, "a");
    EXPECT_EQ(rest, "b+c");
    EXPECT_EQ(SplitParamTerm(rest, term), TermKind::Expression);
    EXPECT_EQ(term, "b");
    EXPECT_EQ(rest, "c");
}

// With h at 1/6 inch in a 0.3 inch cell, one line leaves 0.1333 free, so its top is 1.0667 and its
// height 0.3333. Three lines need 0.5, more than the cell, so the top stays at 1.0 instead of
// moving above it.
TEST(WrappedText, LineCountDecidesTopAndHeight) {
    const double h = 13 / 78.0;
    const struct {
        size_t lines;
        double top, height;
    } cases[] = {
        {1, 1 + (0.3 - h) / 2, (h + 0.3) / 2 + 0.1},  // one line, centred
        {3, 1.0, (3 * h + 0.3) / 2 + 0.1},            // three lines overflow the cell
        {0, 1 + (0.3 - h) / 2, (h + 0.3) / 2 + 0.1},  // nothing to print: as one line
    };
    for (const auto &c : cases) {
        const WrappedPlacement p = PlaceWrappedLines(1.0, 0.3, h, c.lines);
        EXPECT_NEAR(p.top, c.top, 1e-12) << c.lines;
        EXPECT_NEAR(p.height, c.height, 1e-12) << c.lines;
    }
}

// The counter holds the last number given out, so it equals the number of calls made on this
// state.
TEST(ComponentNumbers, CountUpFromOne) {
    LayoutState s;
    EXPECT_EQ(NextComponentNumber(s), "1");
    EXPECT_EQ(NextComponentNumber(s), "2");
    EXPECT_EQ(s.ComponentCounter, 2);
}

// An unknown paper falls back to letter size and is still turned, giving 11 by 8.5. Without any
// paper list the orientation has no effect and the page stays 8.5 by 11.
TEST(PageMetrics, PaperAndOrientation) {
    const struct {
        const char *what;
        bool papers;
        int paper;
        int orientation;
        double width, height;
    } cases[] = {
        {"A4 portrait", true, device::kPaperA4, device::kPortrait, testing::kA4Width,
         testing::kA4Height},
        {"A4 landscape", true, device::kPaperA4, device::kLandscape, testing::kA4Height,
         testing::kA4Width},
        {"unknown paper in landscape", true, 4711, device::kLandscape, 11, 8.5},
        {"no papers in landscape", false, device::kPaperA4, device::kLandscape, 8.5, 11},
    };
    for (const auto &c : cases) {
        device::ScriptedPrinter printer = testing::A4Printer();
        if (!c.papers)
            printer.caps.papers.clear();
        Env env({printer});
        ASSERT_NE(env.device.Mode(), nullptr);
        // The mode is changed after the environment is built and before MeasurePage, which reads
        // paper and orientation from it.
        env.device.Mode()->paper_size = c.paper;
        env.device.Mode()->orientation = c.orientation;
        MeasurePage(env.device, env.state);
        EXPECT_NEAR(env.state.PageWidth, c.width, 1e-12) << c.what;
        EXPECT_NEAR(env.state.PageHeight, c.height, 1e-12) << c.what;
    }
}

TEST(PageMetrics, NoPrinterKeepsLetter) {
    // The explicit empty list means no printer at all, unlike a printer whose paper list is empty.
    Env env(std::vector<device::ScriptedPrinter>{});
    MeasurePage(env.device, env.state);
    EXPECT_EQ(env.state.PageWidth, 8.5);
    EXPECT_EQ(env.state.PageHeight, 11);
    ComputeListMargins(env.device, env.state);
    EXPECT_DOUBLE_EQ(env.state.LeftMargin, 0.3);
    EXPECT_DOUBLE_EQ(env.state.TopMargin, 0.4);
}

TEST(PageMetrics, MarginsAddThePrintableOffset) {
    device::ScriptedPrinter printer = testing::A4Printer();
    // Paper margins are in tenths of a millimetre: 127 is 12.7 mm, or 0.5 inch. They are added to
    // the base margins of 0.3 and 0.4, giving 0.8 and 1.4. The loop runs by reference because the
    // change must reach the printer before it is handed to Env.
    for (device::Paper &paper : printer.caps.papers)
        paper.margins = {127, 254, 0, 0};  // 0.5 and 1 inch
    Env env({printer});
    ComputeListMargins(env.device, env.state);
    EXPECT_NEAR(env.state.LeftMargin, 0.8, 1e-9);
    EXPECT_NEAR(env.state.TopMargin, 1.4, 1e-9);
    EXPECT_NEAR(PrintableOffsetX(env.device), 0.5, 1e-9);
}

}  // namespace
}  // namespace qrp::layout
