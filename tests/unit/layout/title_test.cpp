// Column titles: the cell grid, cell rectangles, rules and texts of the
// four title row kinds.
#include <algorithm>
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "layout/steps.h"
#include "layout_env.h"
#include "pack/engine/text_measure.h"
#include "pack/fonts/font_manager.h"

namespace qrp::layout {
namespace {

using ::testing::ElementsAre;
using testing::Env;

// One millimetre in inches. Row heights in the XML are millimetres while the layout works in
// inches, so expected positions are written as multiples of this.
constexpr double kMm = 1 / 25.4;

// Four visible columns of 20, 30, 40 and 50 mm under the given title rows.
std::string FourColumns(const std::string &titleRows, const char *visible = "1111") {
    // The visible string is indexed by column and must hold at least four characters; "1011" hides
    // the second column. Field and title numbers count from 1 and keep counting over hidden
    // columns.
    std::string view;
    const char *lengths[] = {"20", "30", "40", "50"};
    for (int j = 0; j < 4; ++j)
        view += std::string("<DataField Field=\"F") + std::to_string(j + 1) + "\" Title=\"T" +
                std::to_string(j + 1) + "\" Visible=\"" + visible[j] + "\" Length=\"" + lengths[j] +
                "\"/>";
    return "<R Type=\"RvCustom\"><Band Type=\"DataTitle\">" + titleRows +
           "</Band><Band Type=\"DataView\">" + view + "</Band></R>";
}

// Builds a whole report from XML and gives access to the title band's children. The band and the
// component pointers handed out belong to the environment's page, so they must not outlive this
// object.
struct Built {
    Env env;
    pack::TRaveBand *band = nullptr;
    explicit Built(const std::string &xml) {
        std::string message;
        // A fatal assertion cannot be used in a constructor, so a failed build is recorded here
        // and the test body still runs.
        EXPECT_TRUE(BuildCustomReport(env.context, env.Load(xml), message)) << message;
        // The band is found by its name prefix, which is also what the cast relies on. If nothing
        // matches, the pointer stays null.
        for (const auto &c : env.context.Page->Components())
            if (c->Name().rfind("BandTitle", 0) == 0)
                band = static_cast<pack::TRaveBand *>(c.get());
    }
    template <class T>
    std::vector<T *> Of(pack::ComponentKind kind) const {
        // The tests index into this list, so they depend on the order in which the layout creates
        // components: band rules first, then the rows from top to bottom.
        return env.ChildrenOf<T>(band, kind);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        // Just memos are collected. Cells of type RvParam become data texts and do not show up
        // here, so tests look at those separately.
        for (auto *m : Of<pack::TRaveMemo>(pack::ComponentKind::Memo))
            out.push_back(m->Text);
        return out;
    }
    // The index counts from zero and includes hidden columns, whose width is 0. Widths are read
    // from the layout state rather than computed from Length, because the layout may scale them.
    double Col(size_t j) const { return env.state.ColumnWidths[j]; }
};

TEST(TitleGrid, ParentOverDetailOfTheExample) {
    Built b(FourColumns(
        R"(<Row Type="RvTitleParent" Height="8"><TitleFiled BeginIndex="2" Count="2" Type="RvText">金额</TitleFiled></Row>
           <Row Type="RvTitleDetail" Height="8"/>)"));
    const LayoutState &s = b.env.state;
    // Detail cells are numbered 1 to 4 by column, and a parent cell takes the next free number, 5,
    // in every column it spans. Uncovered columns repeat the detail number in the parent row;
    // equal numbers one above the other are what make a title two rows high.
    EXPECT_THAT(s.TitleCellIds, ElementsAre(ElementsAre(1, 5, 5, 4), ElementsAre(1, 2, 3, 4)));
    EXPECT_FALSE(IsTitleRowContiguous(s, 0));
    EXPECT_TRUE(IsTitleRowContiguous(s, 1));
    EXPECT_NEAR(b.band->Height, 16 * kMm, 1e-12);

    // Columns 1 and 4 have detail titles two rows high; 2 and 3 sit under the parent.
    const CellRect first = GetTitleCellRect(s, 1, 0, 1);
    EXPECT_DOUBLE_EQ(first.top, 0);
    EXPECT_NEAR(first.height, 16 * kMm, 1e-12);
    const CellRect second = GetTitleCellRect(s, 1, 1, 1);
    EXPECT_NEAR(second.top, 8 * kMm, 1e-12);
    EXPECT_NEAR(second.height, 8 * kMm, 1e-12);
    const CellRect parent = GetTitleCellRect(s, 0, 1, 2);
    EXPECT_NEAR(parent.left, b.Col(0), 1e-12);
    EXPECT_NEAR(parent.width, b.Col(1) + b.Col(2), 1e-12);

    // Texts come out row by row, so the parent title precedes the detail titles even though it
    // starts at the second column.
    EXPECT_THAT(b.Texts(), ElementsAre("金额", "T1", "T2", "T3", "T4"));
    // Horizontal rules: the band's bottom, the top rule, and only the parent
    // cell's own bottom rule, because its ids jump from 1 to 5.
    auto lines = b.Of<pack::TRaveHLine>(pack::ComponentKind::HLine);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NEAR(lines[2]->Top, 8 * kMm, 1e-12);
    EXPECT_NEAR(lines[2]->Left, b.Col(0), 1e-12);
    EXPECT_NEAR(lines[2]->Width, b.Col(1) + b.Col(2), 1e-12);
    // Left border, parent's right rule, four detail right rules.
    EXPECT_EQ(b.Of<pack::TRaveVLine>(pack::ComponentKind::VLine).size(), 6u);
}

// Columns right of the last span keep the detail ids (5, 5, 5, 4 over
// 1, 2, 3, 4): no rule may cut their two-row titles, wherever they stand.
TEST(TitleGrid, UncoveredColumnsGetNoRuleUnderTheSpanningRow) {
    // The second case lists its spans from right to left. Ids follow the order in the XML, not the
    // column order, so the right span gets 5 and the left one 6.
    const struct {
        const char *spans;
        std::vector<int> ids;
        std::vector<size_t> ruled;  // columns with a rule under the spanning row
    } cases[] = {
        {R"(<TitleFiled BeginIndex="1" Count="3" Type="RvText">甲</TitleFiled>)",
         {5, 5, 5, 4},
         {0, 1, 2}},
        {R"(<TitleFiled BeginIndex="2" Count="2" Type="RvText">乙</TitleFiled>
            <TitleFiled BeginIndex="1" Count="1" Type="RvText">甲</TitleFiled>)",
         {6, 5, 5, 4},
         {0, 1, 2}},
        {R"(<TitleFiled BeginIndex="2" Count="3" Type="RvText">乙</TitleFiled>)",
         {1, 5, 5, 5},
         {1, 2, 3}},
    };
    for (const auto &c : cases) {
        Built b(FourColumns(std::string(R"(<Row Type="RvTitleParent" Height="8">)") + c.spans +
                            R"(</Row><Row Type="RvTitleDetail" Height="8"/>)"));
        const LayoutState &s = b.env.state;
        EXPECT_EQ(s.TitleCellIds[0], c.ids);
        // A step down counts as a break just like a jump up: in 5, 5, 5, 4 the last two ids differ
        // by one, yet the row must not be taken as contiguous, or a full-width rule would cut the
        // fourth title.
        EXPECT_FALSE(IsTitleRowContiguous(s, 0));
        std::vector<bool> ruled(4, false);
        for (auto *line : b.Of<pack::TRaveHLine>(pack::ComponentKind::HLine)) {
            // Only rules at the lower edge of the 8 mm spanning row matter; the band's bottom and
            // the top rule are passed over.
            if (std::abs(line->Top - 8 * kMm) > 1e-12)
                continue;
            double left = 0;
            for (size_t j = 0; j < 4; ++j) {
                // A column counts as ruled when its midpoint lies inside a line. This holds
                // whether one rule covers several columns or each has its own, and it avoids
                // comparing edges that may differ by rounding.
                const double mid = left + b.Col(j) / 2;
                if (mid > line->Left && mid < line->Left + line->Width)
                    ruled[j] = true;
                left += b.Col(j);
            }
        }
        for (size_t j = 0; j < 4; ++j) {
            const bool want = std::find(c.ruled.begin(), c.ruled.end(), j) != c.ruled.end();
            EXPECT_EQ(ruled[j], want) << c.spans << " column " << j + 1;
        }
    }
}

// With one span over all columns no detail title reaches into the parent row, so a single rule can
// run across the whole width without cutting a text.
TEST(TitleGrid, FullSpanIsContiguous) {
    Built b(FourColumns(
        R"(<Row Type="RvTitleParent" Height="8"><TitleFiled BeginIndex="1" Count="4" Type="RvText">全部</TitleFiled></Row>
           <Row Type="RvTitleDetail" Height="8"/>)"));
    EXPECT_THAT(b.env.state.TitleCellIds[0], ElementsAre(5, 5, 5, 5));
    auto lines = b.Of<pack::TRaveHLine>(pack::ComponentKind::HLine);
    ASSERT_EQ(lines.size(), 3u);  // band bottom, top rule, one full-width rule
    EXPECT_NEAR(lines[2]->Width, b.env.state.ColumnsWidth, 1e-12);
    EXPECT_DOUBLE_EQ(lines[2]->Left, 0);
}

TEST(TitleGrid, HiddenColumnsNarrowOrDropParentCells) {
    Built b(FourColumns(
        R"(<Row Type="RvTitleParent"><TitleFiled BeginIndex="1" Count="3" Type="RvText">甲</TitleFiled>
                                    <TitleFiled BeginIndex="2" Count="1" Type="RvText">乙</TitleFiled></Row>
           <Row Type="RvTitleDetail"/>)",
        "1011"));
    // 乙 covers only the hidden column and is not drawn.
    EXPECT_THAT(b.Texts(), ElementsAre("甲", "T1", "T3", "T4"));
    // The first span names columns 1 to 3, but the hidden second column adds no width: what
    // remains is the first and third column, less an inset of 0.01 inch on each side.
    auto *memo = b.Of<pack::TRaveMemo>(pack::ComponentKind::Memo)[0];
    EXPECT_NEAR(memo->Width, b.Col(0) + b.Col(2) - 0.02, 1e-12);
    EXPECT_EQ(b.Col(1), 0);
    // Rows without Height are 0.3 inch.
    EXPECT_DOUBLE_EQ(b.band->Height, 0.6);
}

// Three columns cover three placements: a title that fits its cell, one that overflows it and one
// that also fills the row above. The parent cell is a parameter expression and so becomes a data
// text.
TEST(TitleRows, CellTextsAreCentredOrWrappedInTheirCells) {
    Built b(R"(<R Type="RvCustom"><Band Type="DataTitle">
        <Row Type="RvTitleParent" Height="8"><TitleFiled BeginIndex="1" Count="2" Type="RvParam"> '合计 '+Param.X </TitleFiled></Row>
        <Row Type="RvTitleDetail" Height="8"/></Band><Band Type="DataView">
        <DataField Field="A" Title="  短  " Visible="1" Length="20"/>
        <DataField Field="B" Title="a very long column title that wraps over several lines" Visible="1" Length="20"/>
        <DataField Field="C" Title="C" Visible="1" Length="100"/></Band></R>)");
    const double h = pack::FontLineHeight("Arial", 10);
    const double row = 8 * kMm;

    auto data = b.Of<pack::TRaveDataText>(pack::ComponentKind::DataText);
    ASSERT_EQ(data.size(), 1u);
    // The data text carries the same name prefix as a memo, so the name alone does not tell the
    // two kinds apart.
    EXPECT_EQ(data[0]->Name().rfind("RvMemo", 0), 0u);
    EXPECT_EQ(data[0]->DataField, "Param.MyParamPm89881 + Param.X");
    // The blanks around the expression and the one inside the quotes are both gone from the stored
    // literal.
    EXPECT_EQ(*b.env.project.GetParam("MyParamPm89881"), "合计");
    EXPECT_NEAR(data[0]->Top, (row - h) / 2, 1e-12);
    EXPECT_NEAR(data[0]->Left, 0.01, 1e-12);
    EXPECT_NEAR(data[0]->Width, b.Col(0) + b.Col(1) - 0.02, 1e-12);
    // With an 8 mm row (0.315 inch) and a line of 0.1667, the top is 0.0741 and the height 0.2408.
    // A memo in the same cell is 0.1 inch higher, as the checks below show.
    EXPECT_NEAR(data[0]->Height, (row + h) / 2, 1e-12);
    EXPECT_EQ(data[0]->FontJustify, pack::pjCenter);
    EXPECT_EQ(data[0]->Font.Name, "Arial");
    EXPECT_EQ(data[0]->Font.Size, 10);

    auto memos = b.Of<pack::TRaveMemo>(pack::ComponentKind::Memo);
    ASSERT_EQ(memos.size(), 3u);
    // One line: centred in the lower row.
    EXPECT_EQ(memos[0]->Text, "短");
    EXPECT_NEAR(memos[0]->Top, row + (row - h) / 2, 1e-12);
    EXPECT_NEAR(memos[0]->Height, (h + row) / 2 + 0.1, 1e-12);
    EXPECT_NEAR(memos[0]->Left, 0.01, 1e-12);
    EXPECT_NEAR(memos[0]->Width, b.Col(0) - 0.02, 1e-12);
    // Lines that overflow the cell start at its top.
    const double lines = static_cast<double>(
        pack::PrintedLineCount(memos[1]->Font, memos[1]->Text, memos[1]->Width));
    // Two lines already need 0.333 inch against a row of 0.315, so any wrapping overflows. If the
    // title fitted on one line, the checks below would no longer describe the overflow case.
    ASSERT_GT(lines * h, row);
    EXPECT_NEAR(memos[1]->Top, row, 1e-12);
    EXPECT_NEAR(memos[1]->Height, (lines * h + row) / 2 + 0.1, 1e-12);
    // The column without a parent title stands two rows high.
    EXPECT_NEAR(memos[2]->Top, (2 * row - h) / 2, 1e-12);
    EXPECT_NEAR(memos[2]->Height, (h + 2 * row) / 2 + 0.1, 1e-12);
    EXPECT_NEAR(memos[2]->Left, b.Col(0) + b.Col(1) + 0.01, 1e-12);
}

// A memo is placed by the lines it prints, not by the screen-width estimate
// of the rule, which takes a Chinese title of up to about 1.45 times its box
// for one line. Where the two agree nothing moves.
TEST(TitleRows, WrappedTextIsPlacedByTheLinesItPrints) {
    // In a 10 mm row (0.3937 inch) two lines take 0.3333, so the block still fits and is centred
    // with its top at 0.0302. Placed as one line it would start at 0.1135 and run past the bottom
    // of the cell.
    const double h = pack::FontLineHeight("Arial", 10);
    const double row = 10 * kMm;
    const struct {
        const char *what;
        const char *xml;
        const char *text;
        size_t printed;
    } cases[] = {
        {"detail title of a six-column A4 report",
         R"(<R Type="RvCustom"><Band Type="DataTitle"><Row Type="RvTitleDetail" Height="10"/></Band>
            <Band Type="DataView"><DataField Field="A" Title="本期实际发生金额（含税）" Visible="1" Length="30"/>
            <DataField Field="B" Title="编号" Visible="1" Length="30"/><DataField Field="C" Title="C" Visible="1" Length="30"/>
            <DataField Field="D" Title="D" Visible="1" Length="30"/><DataField Field="E" Title="E" Visible="1" Length="30"/>
            <DataField Field="F" Title="F" Visible="1" Length="30"/></Band></R>)",
         "本期实际发生金额（含税）", 2},
        {"a short title stays centred on one line",
         R"(<R Type="RvCustom"><Band Type="DataTitle"><Row Type="RvTitleDetail" Height="10"/></Band>
            <Band Type="DataView"><DataField Field="A" Title="本期实际发生金额（含税）" Visible="1" Length="30"/>
            <DataField Field="B" Title="编号" Visible="1" Length="30"/><DataField Field="C" Title="C" Visible="1" Length="30"/>
            <DataField Field="D" Title="D" Visible="1" Length="30"/><DataField Field="E" Title="E" Visible="1" Length="30"/>
            <DataField Field="F" Title="F" Visible="1" Length="30"/></Band></R>)",
         "编号", 1},
        {"spanning title over two narrow columns",
         R"(<R Type="RvCustom"><Band Type="DataTitle"><Row Type="RvTitleParent" Height="10"><TitleFiled BeginIndex="1" Count="2" Type="RvText">本年累计借方发生额（本位币）</TitleFiled></Row>
            <Row Type="RvTitleDetail" Height="8"/></Band>
            <Band Type="DataView"><DataField Field="A" Title="借方" Visible="1" Length="18"/><DataField Field="B" Title="贷方" Visible="1" Length="18"/>
            <DataField Field="C" Title="C" Visible="1" Length="150"/></Band></R>)",
         "本年累计借方发生额（本位币）", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Built b(c.xml);
        const pack::TRaveMemo *memo = nullptr;
        // The memo is found by its text because its position differs: the spanning title comes
        // before the detail titles, while the others stand among them. All tested cells lie in a
        // first row of 10 mm, so one formula serves every case.
        for (auto *m : b.Of<pack::TRaveMemo>(pack::ComponentKind::Memo))
            if (m->Text == c.text)
                memo = m;
        ASSERT_NE(memo, nullptr);
        // The premise: the estimate says one line.
        const double t = pack::TextWidthInches("Arial", 10, 0, memo->Text);
        ASSERT_LT(t, memo->Width + 0.05);
        // This pins the number of printed lines on its own, so a change in text measuring fails
        // here and not as an unexplained offset below.
        ASSERT_EQ(pack::PrintedLineCount(memo->Font, memo->Text, memo->Width), c.printed);
        const double n = static_cast<double>(c.printed);
        EXPECT_NEAR(memo->Top, (row - n * h) / 2, 1e-12);
        EXPECT_NEAR(memo->Height, (n * h + row) / 2 + 0.1, 1e-12);
    }
}

// Numbers are given out while walking the visible columns, so the third and fourth column print 2
// and 3, without a gap for the hidden one.
TEST(TitleRows, IndexNumbersVisibleColumnsOnly) {
    Built b(FourColumns(R"(<Row Type="RvTitleIndex" Height="6"/>)", "1011"));
    EXPECT_THAT(b.Texts(), ElementsAre("1", "2", "3"));
    auto memos = b.Of<pack::TRaveMemo>(pack::ComponentKind::Memo);
    // Index cells have no side inset, so the number of the third column starts exactly where the
    // first column ends; the hidden column between them is 0 wide.
    EXPECT_NEAR(memos[1]->Left, b.Col(0), 1e-12);
    EXPECT_EQ(memos[1]->FontJustify, pack::pjCenter);
    const double h = pack::FontLineHeight("Arial", 10);
    EXPECT_NEAR(memos[1]->Top, (6 * kMm - h) / 2, 1e-12);
}

// Cells of a text row are laid out by percentage of the region and ignore the column grid. The
// first cell takes 30 %, the second asks for 80 % but gets the 70 % left, and nothing remains for
// the third.
TEST(TitleRows, TextRowsShareTheRuleBetweenThem) {
    Built b(FourColumns(
        R"(<Row Type="RvTitleText" Height="6"><C Type="RvText" LengthBase="30%" Font="Font:宋体;Size:12;Style:Bold">左</C><C Type="RvText" LengthBase="80%" Align="Right">右</C><C Type="RvText">多余</C></Row>
           <Row Type="RvTitleText" Height="6"><C Type="RvParam" LengthBase="100%">'制表 '+Param.USER</C></Row>)"));
    const double w = b.env.state.RegionWidth;  // the columns fill the region
    // Two rows of two rules each would give five lines with the band's bottom. The second row
    // leaves out its top rule because the first row's bottom rule already stands at 6 mm, so there
    // are four.
    auto lines = b.Of<pack::TRaveHLine>(pack::ComponentKind::HLine);
    // Band bottom; first row top and bottom; second row bottom only.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_DOUBLE_EQ(lines[1]->Top, 0);
    EXPECT_NEAR(lines[2]->Top, 6 * kMm, 1e-12);
    EXPECT_NEAR(lines[3]->Top, 12 * kMm, 1e-12);
    // The second cell is cut to the remaining 70 %, the third is skipped.
    EXPECT_THAT(b.Texts(), ElementsAre("左", "右"));
    auto memos = b.Of<pack::TRaveMemo>(pack::ComponentKind::Memo);
    // Free cells are inset by 0.02 inch on each side, twice the inset of parent and detail titles,
    // which is why 0.04 comes off the width.
    EXPECT_NEAR(memos[1]->Left, 0.3 * w + 0.02, 1e-12);
    EXPECT_NEAR(memos[1]->Width, 0.7 * w - 0.04, 1e-12);
    EXPECT_EQ(memos[1]->FontJustify, pack::pjRight);
    // Free cells take their own font and centre one line in the row.
    EXPECT_EQ(memos[0]->Font.Name, "宋体");
    EXPECT_EQ(memos[0]->Font.Size, 12);
    EXPECT_EQ(memos[0]->Font.Style, pack::fsBold);
    EXPECT_EQ(memos[0]->FontJustify, pack::pjLeft);
    // The line height must come from the cell's own font. Using that of Arial 10 would put the
    // larger text off centre.
    const double h12 = pack::FontLineHeight("宋体", 12);
    EXPECT_NEAR(memos[0]->Top, (6 * kMm - h12) / 2, 1e-12);
    EXPECT_NEAR(memos[0]->Height, (h12 + 6 * kMm) / 2 + 0.1, 1e-12);
    EXPECT_NEAR(memos[0]->Left, 0.02, 1e-12);
    EXPECT_NEAR(memos[0]->Width, 0.3 * w - 0.04, 1e-12);
    // Each cell's right rule stands at its end; the skipped third cell has none.
    auto rules = b.Of<pack::TRaveVLine>(pack::ComponentKind::VLine);
    ASSERT_EQ(rules.size(), 4u);  // left border, two cells, the second row's cell
    EXPECT_NEAR(rules[1]->Left, 0.3 * w, 1e-12);
    EXPECT_NEAR(rules[2]->Left, w, 1e-12);
    // The rule of the second row starts at that row's top, 6 mm down, and not at the top of the
    // band.
    EXPECT_NEAR(rules[3]->Top, 6 * kMm, 1e-12);
    auto data = b.Of<pack::TRaveDataText>(pack::ComponentKind::DataText);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0]->DataField, "Param.MyParamPm89881 + Param.USER");
    EXPECT_EQ(*b.env.project.GetParam("MyParamPm89881"), "制表");
}

// An XML comment between the rows takes a row index of its own, with height 0 and id 0 in every
// column. The detail row therefore has index 1, but the titles do not move and print as usual.
TEST(TitleRows, CommentBetweenRowsIsARowWithoutType) {
    Built b(FourColumns(R"(<!-- titles --><Row Type="RvTitleDetail" Height="8"/>)"));
    const LayoutState &s = b.env.state;
    EXPECT_THAT(s.TitleRowHeights, ElementsAre(0, 8 * kMm));
    EXPECT_THAT(s.TitleCellIds[0], ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(b.Texts(), ElementsAre("T1", "T2", "T3", "T4"));
}

// An unknown row adds its 5 mm to the band, 13 mm in all, and contributes no text: the four memos
// are the detail titles.
TEST(TitleRows, UnknownTypeTakesHeightAndPrintsNothing) {
    Built b(FourColumns(
        R"(<Row Type="RvSomething" Height="5"/><Row Type="RvTitleDetail" Height="8"/>)"));
    EXPECT_NEAR(b.band->Height, 13 * kMm, 1e-12);
    auto memos = b.Of<pack::TRaveMemo>(pack::ComponentKind::Memo);
    ASSERT_EQ(memos.size(), 4u);
    // The detail cell starts at 5 mm and not at 0: it is not extended over the unknown row as it
    // would be over an uncovered column of a parent row.
    EXPECT_NEAR(GetTitleCellRect(b.env.state, 1, 0, 1).top, 5 * kMm, 1e-12);
}

}  // namespace
}  // namespace qrp::layout
