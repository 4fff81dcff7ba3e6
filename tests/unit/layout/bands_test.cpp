// Header and footer bands, the data band's typed fields and the totals band.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "layout/steps.h"
#include "layout_env.h"
#include "pack/fonts/font_manager.h"

namespace qrp::layout {
namespace {

using ::testing::ElementsAre;
using testing::Env;

// Inches per millimetre, as in the account tests: row heights and margins are written in
// millimetres and checked in inches.
constexpr double kMm = 1 / 25.4;

// Builds a whole report in its constructor and keeps the environment alive with it. The component
// pointers its helpers return belong to that environment, so they must not outlive this object. A
// failed build only clears ok, so each test checks that first.
struct Built {
    Env env;
    bool ok = false;
    std::string message;
    explicit Built(const std::string &xml) {
        ok = BuildCustomReport(env.context, env.Load(xml), message);
    }
    pack::TRaveBand *Band(const char *name) { return env.Get<pack::TRaveBand>(name); }
    // T and kind have to name the same component class, since the kind selects the children and T
    // is the type they are returned as.
    template <class T>
    std::vector<T *> Of(const pack::TRaveComponent *parent, pack::ComponentKind kind) const {
        return env.ChildrenOf<T>(parent, kind);
    }
};

std::string Header(const std::string &children) {
    return "<R Type=\"RvCustom\"><Band Type=\"Header\">" + children + "</Band></R>";
}

// The child is not a row, so the band has nothing to show. It is still created, as number 2 after
// the region, but hidden.
TEST(HeaderBand, EmptyBandIsInvisible) {
    Built b(Header("<Other/>"));
    ASSERT_TRUE(b.ok) << b.message;
    EXPECT_FALSE(b.Band("BandHeader2")->Visible);
}

TEST(HeaderBand, RowHeightAndItemPlacement) {
    // Measured from the font instead of written as a number, so the expectations follow the font
    // metrics in use.
    const double h10 = pack::FontLineHeight("Arial", 10);
    const struct {
        const char *what;
        const char *row;
        double top, left, widthLess, bandHeight;  // width = band width - widthLess
    } cases[] = {
        {"item at the bottom of a 10 mm row", R"(<Row Height="10"><I Type="RvText">x</I></Row>)",
         0.01 + 10 * kMm - h10, 0, 0, 0.01 + 10 * kMm},
        {"row without height takes the line height", R"(<Row><I Type="RvText">x</I></Row>)", 0.01,
         0, 0, 0.01 + h10},
        {"right-aligned item keeps its margin from the right edge",
         R"(<row ><I Type="RvParam" Align=" Right" Margin="5">Param.A</I></row >)", 0.01, 0,
         5 * kMm, 0.01 + h10},
        {"centred item keeps its margin from the left edge",
         R"(<Row><I Type="RvText" Align="Center" Margin="5">x</I></Row>)", 0.01, 5 * kMm, 5 * kMm,
         0.01 + h10},
    };
    // Every band starts with 0.01 above its first row. In the first case the item is pushed to the
    // bottom of the 10 mm row, hence the subtraction of its line height. The other rows take their
    // height from the line, so their items start at 0.01. The Align value may have spaces around
    // it, and the row element may be in lower case.
    for (const auto &c : cases) {
        Built b(Header(c.row));
        ASSERT_TRUE(b.ok) << c.what;
        auto *band = b.Band("BandHeader2");
        // The names are in order of creation: region, band, then the item. The cast also holds for
        // the RvParam item, as its component derives from TRaveText.
        auto *item = dynamic_cast<pack::TRaveText *>(b.env.Find(b.env.Names()[2]));
        ASSERT_NE(item, nullptr) << c.what;
        const double w = b.env.state.RegionWidth;
        EXPECT_NEAR(item->Top, c.top, 1e-12) << c.what;
        EXPECT_NEAR(item->Left, c.left, 1e-12) << c.what;
        EXPECT_NEAR(item->Width, w - c.widthLess, 1e-12) << c.what;
        EXPECT_NEAR(band->Height, c.bandHeight, 1e-12) << c.what;
        EXPECT_TRUE(band->Visible) << c.what;
    }
}

TEST(HeaderBand, TableCellsByPercent) {
    Built b(Header(
        R"(<RowTable Height="20"><TR Height="8">
             <C Type="RvText" LengthBase="30%">甲</C><C Type="RvParam" LengthBase="30%" Align="Center">Param.X</C>
             <C Type="RvText" LengthBase="50%">丙</C><C Type="RvText" LengthBase="10%">丁</C></TR>
           <TR Height="6"><C Type="RvNull" LengthBase="50%"/><C Type="RvText" LengthBase="20%" Height="12">戊</C></TR>
         </RowTable><RowTable Height="5"/>)"));
    ASSERT_TRUE(b.ok) << b.message;
    auto *band = b.Band("BandHeader2");
    const double w = b.env.state.RegionWidth;
    auto memos = b.Of<pack::TRaveMemo>(band, pack::ComponentKind::Memo);
    ASSERT_EQ(memos.size(), 3u);  // 丁 is skipped: the row is full
    EXPECT_EQ(memos[1]->Text, "丙");
    // The first two cells take 30% each, so this one starts at 60%. It asks for 50% but gets only
    // the 40% that is left, less the 0.02 inset on both sides.
    EXPECT_NEAR(memos[1]->Left, 0.6 * w + 0.02, 1e-12);
    EXPECT_NEAR(memos[1]->Width, 0.4 * w - 0.04, 1e-12);
    // The RvNull cell prints nothing but still takes its 50%, so the next cell starts in the
    // middle.
    EXPECT_NEAR(memos[2]->Left, 0.5 * w + 0.02, 1e-12);
    auto data = b.Of<pack::TRaveDataMemo>(band, pack::ComponentKind::DataMemo);
    ASSERT_EQ(data.size(), 1u);
    const double h = pack::FontLineHeight("Arial", 10);
    // One line of text is centred in the 8 mm row: the free height is split in two.
    EXPECT_NEAR(data[0]->Top, (8 * kMm - h) / 2, 1e-12);
    // The rest of the row below that top is 8 mm - (8 mm - h) / 2 = (h + 8 mm) / 2, and 0.1 is
    // added to it.
    EXPECT_NEAR(data[0]->Height, (h + 8 * kMm) / 2 + 0.1, 1e-12);
    // Parameter cells are named like plain text cells, so the name does not tell the two apart;
    // the kind does.
    EXPECT_EQ(data[0]->Name().rfind("RvMemo", 0), 0u);

    // Borders: per table top and left; per drawn cell right and bottom. The
    // RvNull cell draws none, the skipped cell none.
    auto h_lines = b.Of<pack::TRaveHLine>(band, pack::ComponentKind::HLine);
    auto v_lines = b.Of<pack::TRaveVLine>(band, pack::ComponentKind::VLine);
    // Two tables and four drawn cells: three in the first row and one in the second.
    EXPECT_EQ(h_lines.size(), 2u + 4u);
    EXPECT_EQ(v_lines.size(), 2u + 4u);
    // The first table opens the band at 0; the second starts at 20 mm + 0.01.
    EXPECT_DOUBLE_EQ(h_lines[0]->Top, 0);
    // The second table has no rows, so its top border is the last horizontal line made.
    EXPECT_NEAR(h_lines.back()->Top, 20 * kMm + 0.01, 1e-12);
    // The cell with its own height draws its bottom rule at that height.
    EXPECT_NEAR(h_lines[4]->Top, 8 * kMm + 12 * kMm, 1e-12);
    // The declared table heights count, 20 + 5 mm, not the 8 + 6 mm of the rows inside. A table
    // without rows takes its space too.
    EXPECT_NEAR(band->Height, 0.01 + 25 * kMm, 1e-12);
}

TEST(HeaderBand, LinesCellStacksItsItems) {
    Built b(Header(
        R"(<RowTable Height="12"><TR Height="12"><C Type="RvLines" LengthBase="50%">
             <L Type="RvText" Height="4">一</L><L Type="RvParam">Param.B</L></C></TR></RowTable>)"));
    ASSERT_TRUE(b.ok) << b.message;
    auto *band = b.Band("BandHeader2");
    auto data = b.Of<pack::TRaveDataMemo>(band, pack::ComponentKind::DataMemo);
    // Only the RvParam item becomes a data memo; the text item is of another kind and is not in
    // this list.
    ASSERT_EQ(data.size(), 1u);
    const double h = pack::FontLineHeight("Arial", 10);
    // The second item starts 4 mm down and is as high as the cell.
    EXPECT_NEAR(data[0]->Top, 4 * kMm + (12 * kMm - h) / 2, 1e-12);
    EXPECT_EQ(data[0]->Height, 0);
}

TEST(FooterBand, ControlledByTheDataBand) {
    Built b(R"(<R Type="RvCustom"><Band Type="DataView"><DataField Field="A" Visible="1"/></Band>
               <Band Type="Footer"><Row><I Type="RvText">F</I></Row></Band></R>)");
    ASSERT_TRUE(b.ok) << b.message;
    // Footer bands share the BandHeader name prefix, so a lookup by prefix finds both; the band
    // style tells them apart.
    auto *footer = b.Band("BandHeader7");
    EXPECT_EQ(footer->ControllerBand.get(), b.env.state.DataBand);
    EXPECT_EQ(footer->BandStyle, (pack::TRaveBandStyle{{pack::plBodyFooter}, {pack::poFirst}}));
}

TEST(DataBand, TypedFieldsAndCells) {
    Built b(R"(<R Type="RvCustom"><Band Type="DataView">
        <DataField Field="S" Visible="1" Type="rvstring" Format="ignored"/>
        <DataField Field="D" Visible="1" Type="RvDate" Format="yyyy-mm-dd"/>
        <DataField Field="H" Visible="0" Type="RvInt"/>
        <DataField Field="I" Visible="1" Type="RvInt" Format="0"/>
        <DataField Field="F" Visible="1" Type="RvFloat" Format="0.0"/>
        <DataField Field="X" Visible="1" Type="RvBlob" Font="Size:12"/>
      </Band></R>)");
    ASSERT_TRUE(b.ok) << b.message;
    std::vector<std::string> fields;
    for (const auto &f : b.env.state.ReportDataView->Fields())
        fields.push_back(std::string(f->ClassName()) + ":" + f->FieldName + ":" + f->DisplayFormat);
    // Four fields for six columns: the hidden H gets none, and neither does X with its unknown
    // type. Type names match in any case, and a string field drops its format.
    EXPECT_THAT(fields, ElementsAre("TRaveStringField:S:", "TRaveDateTimeField:D:yyyy-mm-dd",
                                    "TRaveIntegerField:I:0", "TRaveFloatField:F:0.0"));
    auto cells = b.Of<pack::TRaveDataText>(b.env.state.DataBand, pack::ComponentKind::DataText);
    ASSERT_EQ(cells.size(), 5u);  // the hidden column has no cell; X has one without a field
    EXPECT_EQ(cells[4]->DataField, "X");
    const double h12 = pack::FontLineHeight("Arial", 12);
    // The line is centred in the 0.25 row and then moved down by 0.04.
    EXPECT_NEAR(cells[4]->Top, (0.25 - h12) / 2 + 0.04, 1e-12);
    EXPECT_DOUBLE_EQ(cells[4]->Height, 0.15);
    // Visible columns sit side by side: each cell starts where the previous ended.
    const auto &w = b.env.state.ColumnWidths;
    EXPECT_NEAR(cells[2]->Left, w[0] + w[1] + 0.02, 1e-12);
}

// Each item takes the width of the columns it spans and starts where the previous item ended. In
// list order that is column C, then A with the hidden B, then B alone, then A again. BeginIndex
// counts from 1 and includes hidden columns.
TEST(TotalBand, ItemsTakeTheirSpanInListOrder) {
    Built b(R"(<R Type="RvCustom"><Band Type="DataView">
        <DataField Field=" A " Visible="1" Length="20" Format="0.0" Align="Right" Font="Size:9"/>
        <DataField Field="B" Visible="0" Length="20"/>
        <DataField Field="C" Visible="1" Length="30" Format="#,##0"/>
      </Band><Band Type="Total">
        <T BeginIndex="3" Type="RvMax"/>
        <T BeginIndex="1" Count="2" Type=" rvaverage " Format="0.00"/>
        <T BeginIndex="2" Type="RvTotal"/>
        <T BeginIndex="1" Type="Nothing"/>
      </Band></R>)");
    ASSERT_TRUE(b.ok) << b.message;
    pack::TRaveBand *total = nullptr;
    // Found by prefix, because the number in the name depends on how many components were made
    // before.
    for (const auto &c : b.env.context.Page->Components())
        if (c->Name().rfind("BandTotal", 0) == 0)
            total = static_cast<pack::TRaveBand *>(c.get());
    ASSERT_NE(total, nullptr);
    auto calcs = b.Of<pack::TRaveCalcText>(total, pack::ComponentKind::CalcText);
    // Three for four items: the one with the unknown type creates no component, but it still takes
    // its span.
    ASSERT_EQ(calcs.size(), 3u);
    const auto &w = b.env.state.ColumnWidths;
    EXPECT_EQ(calcs[0]->CalcType, pack::ctMax);
    EXPECT_EQ(calcs[0]->DataField, "C");
    // The item has no format of its own, so it takes that of column C. The next item does have
    // one, and its "0.00" wins over the column's "0.0".
    EXPECT_EQ(calcs[0]->DisplayFormat, "#,##0");
    EXPECT_NEAR(calcs[0]->Left, 0.02, 1e-12);  // list order, not column order
    EXPECT_EQ(calcs[1]->CalcType, pack::ctAverage);
    // The spaces around the field name in " A " are trimmed.
    EXPECT_EQ(calcs[1]->DataField, "A");
    EXPECT_EQ(calcs[1]->DisplayFormat, "0.00");
    EXPECT_EQ(calcs[1]->FontJustify, pack::pjRight);
    EXPECT_EQ(calcs[1]->Font.Size, 9);
    EXPECT_NEAR(calcs[1]->Width, w[0] - 0.04, 1e-12);  // the hidden position adds nothing
    EXPECT_NEAR(calcs[1]->Top, (0.25 - pack::FontLineHeight("Arial", 9)) / 2, 1e-12);
    // A hidden column is 0 wide, and the insets are subtracted all the same: 0 - 0.04.
    EXPECT_NEAR(calcs[2]->Width, -0.04, 1e-12);  // starts at a hidden column
    auto rules = b.Of<pack::TRaveVLine>(total, pack::ComponentKind::VLine);
    ASSERT_EQ(rules.size(), 5u);  // left edge and one per item
    // The third item is 0 wide, so its rule falls on the same place as the one before it.
    EXPECT_NEAR(rules[3]->Left, rules[2]->Left, 1e-12);
    EXPECT_NEAR(rules[4]->Left, w[2] + w[0] + w[0], 1e-12);  // the last item spans column 1
}

TEST(TotalBand, LastTotalBandAndColumnPositionsOfOtherChildren) {
    // The element between the columns takes position 2, so the sum over the
    // second column starts at position 3; only the second Total band counts.
    Built b(R"(<R Type="RvCustom"><Band Type="DataView">
        <DataField Field="A" Visible="1" Length="20" Font="Size:8"/>
        <Sep Field="S" Visible="1"/>
        <DataField Field="B" Visible="1" Length="30" Format="0.0" Align="Center" Font="Font:宋体;Size:12"/>
      </Band><Band Type="DataTitle"><Row Type="RvTitleIndex"/></Band>
      <Band Type="Total"><T Type="RvText">first</T></Band>
      <Band Type="Total"><T BeginIndex="1" Count="2" Type="RvText">合计</T><T BeginIndex="3" Type="RvTotal"/></Band>
      </R>)");
    ASSERT_TRUE(b.ok) << b.message;
    const auto &w = b.env.state.ColumnWidths;
    // The foreign element gets an entry as well, with width 0 although it says Visible="1". This
    // keeps the list in step with the column positions.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[1], 0);
    std::vector<pack::TRaveBand *> totals;
    for (const auto &c : b.env.context.Page->Components())
        if (c->Name().rfind("BandTotal", 0) == 0)
            totals.push_back(static_cast<pack::TRaveBand *>(c.get()));
    // Two Total elements, one band: the earlier element leaves nothing behind on the page.
    ASSERT_EQ(totals.size(), 1u);
    auto labels = b.Of<pack::TRaveText>(totals[0], pack::ComponentKind::Text);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->Text, "合计");
    EXPECT_EQ(labels[0]->Font.Size, 8);  // the font of the starting column
    EXPECT_EQ(labels[0]->FontJustify, pack::pjCenter);
    // The label spans positions 1 and 2, and the second adds no width.
    EXPECT_NEAR(labels[0]->Width, w[0] - 0.04, 1e-12);
    auto calcs = b.Of<pack::TRaveCalcText>(totals[0], pack::ComponentKind::CalcText);
    ASSERT_EQ(calcs.size(), 1u);
    // Position 3 is column B. Counting only the DataField elements would make B position 2 and
    // leave 3 without a column.
    EXPECT_EQ(calcs[0]->DataField, "B");
    EXPECT_EQ(calcs[0]->DisplayFormat, "0.0");
    EXPECT_EQ(calcs[0]->FontJustify, pack::pjCenter);
    EXPECT_EQ(calcs[0]->Font.Name, "宋体");
    EXPECT_EQ(calcs[0]->Font.Size, 12);
    // The sum starts where the label's span ends: w[0] plus the 0 of the foreign element, then the
    // inset.
    EXPECT_NEAR(calcs[0]->Left, w[0] + 0.02, 1e-12);
    EXPECT_NEAR(calcs[0]->Width, w[2] - 0.04, 1e-12);
    EXPECT_NEAR(calcs[0]->Top, (0.25 - pack::FontLineHeight("宋体", 12)) / 2, 1e-12);
    // The title numbers count visible columns, not positions.
    std::vector<std::string> numbers;
    // The title row is the only source of memos in this report, so collecting them all gives its
    // numbers. The kind is compared first, because static_cast does no check of its own.
    for (const auto &c : b.env.context.Page->Components())
        if (c->Kind() == pack::ComponentKind::Memo)
            numbers.push_back(static_cast<pack::TRaveMemo &>(*c).Text);
    EXPECT_THAT(numbers, ElementsAre("1", "2"));
}

// A Total element without items still gives a band of one line height, 0.25, with two horizontal
// rules and the data band as its controller.
TEST(TotalBand, EmptyBandIsARuledStrip) {
    Built b(R"(<R Type="RvCustom"><Band Type="DataView"><DataField Field="A" Visible="1"/></Band>
               <Band Type="Total"/></R>)");
    ASSERT_TRUE(b.ok) << b.message;
    auto *total = b.Band("BandTotal7");
    EXPECT_DOUBLE_EQ(total->Height, 0.25);
    EXPECT_EQ(b.Of<pack::TRaveHLine>(total, pack::ComponentKind::HLine).size(), 2u);
    EXPECT_EQ(total->ControllerBand.get(), b.env.state.DataBand);
}

}  // namespace
}  // namespace qrp::layout
