// A list report built from the configuration example: components, names,
// geometry of the region and columns, automatic scale, page numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "layout/shared.h"
#include "layout/steps.h"
#include "layout_env.h"
#include "pack/fonts/font_manager.h"

namespace qrp::layout {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Env;
using testing::kA4Height;
using testing::kA4Width;

// Builds the example once for each test. The result is kept in ok instead of being asserted here,
// and each test asserts it first because the look-ups by name need a complete build.
class ListExample : public ::testing::Test {
  protected:
    void SetUp() override {
        root = env.LoadFixture("list.xml");
        ok = BuildCustomReport(env.context, root, message);
    }
    // Owns the loaded document that root points into, so it is declared first and destroyed last.
    Env env;
    xml::Node root;
    std::string message = "old";
    bool ok = false;
};

TEST_F(ListExample, BuildsEveryComponentInOrder) {
    ASSERT_TRUE(ok) << message;
    EXPECT_EQ(message, "");
    // The build hands back the name of the report it added, which is the newest one in the
    // project.
    EXPECT_EQ(env.reportName, env.project.Reports().back()->Name());
    // The number in a name is a single counter over all kinds of component, so one component more
    // or less in the middle shifts each name after it.
    EXPECT_THAT(
        env.Names(),
        ElementsAreArray(
            {"Region1",     "BandHeader2",  "Text3",          "DataText4",      "BandTitle5",
             "VLine6",      "HLine7",       "HLine8",         "RvMemo9",        "VLine10",
             "HLine11",     "RvMemo12",     "VLine13",        "RvMemo14",       "VLine15",
             "RvMemo16",    "VLine17",      "BandData21",     "VLine22",        "HLine23",
             "DataField24", "VLine25",      "DataField26",    "VLine27",        "DataField28",
             "VLine29",     "BandTotal30",  "VLine31",        "HLine32",        "HLine33",
             "DataField34", "VLine35",      "DataCalcText36", "VLine37",        "DataCalcText38",
             "VLine39",     "BandHeader40", "Text41",         "RegionFooter42", "BandHeader43",
             "RvDataText44"}));
    // The typed fields of the three visible columns took numbers 18 to 20.
    ASSERT_NE(env.state.ReportDataView, nullptr);
    // Each entry joins name, class and display format. The text column ends in a bare colon
    // because it has no format, while the two amounts share one.
    std::vector<std::string> fields;
    for (const auto &f : env.state.ReportDataView->Fields())
        fields.push_back(f->Name() + ":" + std::string(f->ClassName()) + ":" + f->DisplayFormat);
    EXPECT_THAT(fields, ElementsAre("Myrvds898818CODE:TRaveStringField:",
                                    "Myrvds898819AMOUNT:TRaveBCDField:#,##0.00",
                                    "Myrvds898820YEARSUM:TRaveBCDField:#,##0.00"));
    EXPECT_EQ(env.state.ReportDataView->ConnectionName, "Myrvds8988");
}

TEST_F(ListExample, ColumnsFitAndStretchToThePaper) {
    ASSERT_TRUE(ok) << message;
    const LayoutState &s = env.state;
    EXPECT_EQ(s.ScalePercent, 100);
    EXPECT_DOUBLE_EQ(s.PageWidth, kA4Width);
    // The hidden column counts here and keeps an entry of width 0 below, so an index means the
    // same column in the configuration and in ColumnWidths.
    EXPECT_EQ(s.ColumnCount, 4);
    EXPECT_EQ(s.VisibleColumnCount, 3);
    const double region = kA4Width - 0.6;
    EXPECT_NEAR(s.RegionWidth, region, 1e-12);
    EXPECT_NEAR(s.ColumnsWidth, region, 1e-12);
    ASSERT_EQ(s.ColumnWidths.size(), 4u);
    // The configured lengths of 25, 35 and 35 mm add up to 95 and act as shares of the region. The
    // first column gets 25 / 95 of about 7.67 inches, roughly 2.02 inches.
    EXPECT_NEAR(s.ColumnWidths[0], region * 25 / 95, 1e-12);
    EXPECT_NEAR(s.ColumnWidths[1], region * 35 / 95, 1e-12);
    EXPECT_NEAR(s.ColumnWidths[2], region * 35 / 95, 1e-12);
    EXPECT_EQ(s.ColumnWidths[3], 0);

    auto *main = env.Get<pack::TRaveRegion>("Region1");
    EXPECT_DOUBLE_EQ(main->Left, 0.3);
    EXPECT_DOUBLE_EQ(main->Top, 0.4);
    EXPECT_NEAR(main->Width, region, 1e-12);
    // The region starts 0.4 inch down and is 0.9 shorter than the page, which leaves 0.5 below it:
    // 0.2 for the page number and 0.3 free.
    EXPECT_NEAR(main->Height, kA4Height - 0.9, 1e-12);
    EXPECT_EQ(s.MainRegion, main);
}

TEST_F(ListExample, BandsAreControlledByTheDataBand) {
    ASSERT_TRUE(ok) << message;
    auto *data = env.Get<pack::TRaveDataBand>("BandData21");
    EXPECT_EQ(env.state.DataBand, data);
    EXPECT_EQ(data->DataView.get(), env.state.ReportDataView);
    // Headers print at the start of the body and again on each new page, while footers print once
    // after it.
    const pack::TRaveBandStyle header{{pack::plBodyHeader}, {pack::poFirst, pack::poNewPage}};
    const pack::TRaveBandStyle footer{{pack::plBodyFooter}, {pack::poFirst}};
    const struct {
        const char *band;
        pack::TRaveBandStyle style;
        bool controlled;
    } cases[] = {{"BandHeader2", header, true},
                 {"BandTitle5", header, true},
                 {"BandTotal30", footer, true},
                 {"BandHeader40", footer, true},
                 {"BandHeader43", header, false}};
    // The style does not follow from the name: BandHeader40 comes from the footer and has the
    // footer style. BandHeader43 sits in the page-number region and has no controlling band, so it
    // does not depend on the data.
    for (const auto &c : cases) {
        auto *band = env.Get<pack::TRaveBand>(c.band);
        EXPECT_EQ(band->BandStyle, c.style) << c.band;
        EXPECT_EQ(band->ControllerBand.get(), c.controlled ? data : nullptr) << c.band;
    }
}

TEST_F(ListExample, PageNumberUnderTheMainRegion) {
    ASSERT_TRUE(ok) << message;
    auto *main = env.Get<pack::TRaveRegion>("Region1");
    auto *footer = env.Get<pack::TRaveRegion>("RegionFooter42");
    // The footer region starts exactly where the main region ends, so a change to the main height
    // moves the page number too.
    EXPECT_DOUBLE_EQ(footer->Top, main->Top + main->Height);
    EXPECT_DOUBLE_EQ(footer->Height, 0.2);
    EXPECT_DOUBLE_EQ(footer->Width, main->Width);
    auto *text = env.Get<pack::TRaveDataText>("RvDataText44");
    // The header's page text used parameters 1 and 2.
    EXPECT_EQ(text->DataField,
              "Param.MyParamPm89883 + Report.CurrentPage + Param.MyParamPm89884 + "
              "Report.TotalPages + Param.MyParamPm89885");
    EXPECT_EQ(*env.project.GetParam("MyParamPm89883"), "第");
    EXPECT_EQ(*env.project.GetParam("MyParamPm89885"), "页");
    EXPECT_EQ(text->FontJustify, pack::pjRight);
    EXPECT_EQ(text->Font.Size, 11);
    EXPECT_TRUE(text->Truncate);
    // Centres one line of the font in the region's 0.2 inch.
    EXPECT_NEAR(text->Top, (0.2 - pack::FontLineHeight("Arial", 11)) / 2, 1e-12);
    EXPECT_DOUBLE_EQ(text->Width, footer->Width);
}

TEST_F(ListExample, DataCellsAndTotals) {
    ASSERT_TRUE(ok) << message;
    const LayoutState &s = env.state;
    auto *amount = env.Get<pack::TRaveDataText>("DataField26");
    EXPECT_EQ(amount->DataField, "AMOUNT");
    EXPECT_EQ(amount->FontJustify, pack::pjRight);
    // A cell's text starts 0.02 inch inside its column and is 0.04 narrower than it, so it touches
    // neither border line.
    EXPECT_NEAR(amount->Left, s.ColumnWidths[0] + 0.02, 1e-12);
    EXPECT_NEAR(amount->Width, s.ColumnWidths[1] - 0.04, 1e-12);
    // Half of the height left over in the 0.25 inch row, plus 0.04: about 0.0417 + 0.04 = 0.0817
    // inch.
    EXPECT_NEAR(amount->Top, (0.25 - 13 / 78.0) / 2 + 0.04, 1e-12);
    EXPECT_DOUBLE_EQ(amount->Height, 0.15);
    auto *bottom = env.Get<pack::TRaveHLine>("HLine23");
    EXPECT_EQ(bottom->Anchor, 80);
    EXPECT_NEAR(bottom->Width, s.ColumnsWidth, 1e-12);
    EXPECT_EQ(env.Get<pack::TRaveVLine>("VLine25")->Anchor, 48);

    // The label in the first column is a plain text although its name begins like that of a data
    // cell.
    auto *label = env.Get<pack::TRaveText>("DataField34");
    EXPECT_EQ(label->Text, "合计");
    EXPECT_EQ(label->FontJustify, pack::pjCenter);
    auto *sum = env.Get<pack::TRaveCalcText>("DataCalcText38");
    EXPECT_EQ(sum->DataField, "YEARSUM");
    EXPECT_EQ(sum->CalcType, pack::ctSum);
    EXPECT_EQ(sum->DisplayFormat, "#,##0.00");
    EXPECT_EQ(sum->FontJustify, pack::pjRight);
    // The sum runs over the rows of this band, so the band must exist before the total is built.
    EXPECT_EQ(sum->Controller.get(), s.DataBand);
    // The third column starts after the widths of the first two, so the sum stands under the
    // values it adds up.
    EXPECT_NEAR(sum->Left, s.ColumnWidths[0] + s.ColumnWidths[1] + 0.02, 1e-12);
}

TEST_F(ListExample, HeaderItemsSitOnTheirRows) {
    ASSERT_TRUE(ok) << message;
    auto *title = env.Get<pack::TRaveText>("Text3");
    const double h16 = pack::FontLineHeight("宋体", 16);
    EXPECT_EQ(title->Font.Name, "宋体");
    EXPECT_EQ(title->Font.Style, pack::fsBold);
    // Items stand on the bottom of their row: the 12 mm row ends at 0.01 + 12 / 25.4, and the
    // font's line height is taken off that.
    EXPECT_NEAR(title->Top, 0.01 + 12 / 25.4 - h16, 1e-12);
    auto *page = env.Get<pack::TRaveDataText>("DataText4");
    EXPECT_EQ(page->FontJustify, pack::pjRight);
    EXPECT_DOUBLE_EQ(page->Left, 0);
    // A right-aligned item starts at 0 and is made narrower by its 5 mm margin, so its right edge
    // carries the margin.
    EXPECT_NEAR(page->Width, env.state.RegionWidth - 5 / 25.4, 1e-12);
    // The second row is 6 mm high, so its bottom lies 18 mm below the 0.01 inch start. That is
    // also the height of the band.
    EXPECT_NEAR(page->Top, 0.01 + 12 / 25.4 + 6 / 25.4 - 13 / 78.0, 1e-12);
    EXPECT_NEAR(env.Get<pack::TRaveBand>("BandHeader2")->Height, 0.01 + 18 / 25.4, 1e-12);
}

// Columns wider than the paper are kept as configured, and the whole report is printed smaller
// instead.
TEST(ListScale, WideColumnsScaleDown) {
    Env env;
    xml::Node root = env.Load(
        R"(<R Type="RvCustom"><Band Type="DataView">
             <DataField Field="A" Visible="1" Length="100"/>
             <DataField Field="B" Visible="1" Length="100"/>
             <DataField Field="C" Visible="1" Length="100"/>
           </Band></R>)");
    std::string message;
    ASSERT_TRUE(BuildCustomReport(env.context, root, message)) << message;
    const double columns = 300 / 25.4;
    // 300 mm are 11.81 inches, and with both margins 12.41. The page's 8.27 inches are 66.6
    // percent of that, rounded to 67.
    const double scale = std::nearbyint(100 * kA4Width / (columns + 0.6));
    EXPECT_EQ(env.state.ScalePercent, scale);
    EXPECT_EQ(scale, 67);
    EXPECT_NEAR(env.state.RegionWidth, columns, 1e-12);
    // Columns keep their configured widths.
    EXPECT_NEAR(env.state.ColumnWidths[1], 100 / 25.4, 1e-12);
    // Sizes are in page coordinates before scaling, so the region grows by 100 / 67 to fill the
    // same height on paper.
    EXPECT_NEAR(env.Get<pack::TRaveRegion>("Region1")->Height, (kA4Height - 0.9) * 100 / scale,
                1e-9);
}

// The region and the page number are sized for the scale the report prints
// at: the stored manual scale when ScaleType is 1, else the automatic one.
TEST(ListScale, TheRegionFollowsThePrintScaleActuallyUsed) {
    // The page height without the 0.9 inch that the margins and the page number take.
    const double usable = kA4Height - 0.9;
    const double onPaper100 = kA4Width - 0.6;
    // The page number stays 5 mm inside the paper (the scripted printer
    // tells no border) once printed at the scale: the region under it ends
    // that far above the bottom edge.
    const double border = 5 / 25.4;
    // The largest main region that keeps the page number off the border, in coordinates before
    // scaling. At 1.5 this is 11.50 / 1.5 - 0.6 = 7.06 inches, less than the 7.20 of the usable
    // height divided by 1.5, so this limit wins. At 80 percent it would allow 13.77, and the
    // usable height with 13.49 wins.
    auto inside_bottom = [&](double k) { return (kA4Height - border) / k - 0.4 - 0.2; };
    const struct {
        // A scale_type of 0 ignores the stored scale, so the first case is laid out at the
        // automatic 67 and not at 100.
        int scale_type, scale;
        double height;      // of the main region
        // For the first case this is 8.07 / 0.67 - 0.3 = 11.75 inches, slightly less than the
        // 11.81 of the columns.
        double page_width;  // of the page-number region
    } cases[] = {
        // At 67 % the 300 mm region would end 3.9 mm from the right edge.
        {0, 100, usable * 100 / 67, (kA4Width - border) / 0.67 - 0.3},
        {1, 100, usable, onPaper100},
        // At 50 % the region's 0.3 inch margin prints as 3.8 mm.
        {1, 50, usable * 2, 0.3 + 300 / 25.4 - border / 0.5},
        {1, 80, usable * 100 / 80, kA4Width * 100 / 80 - 0.6},
        // At 150 % the page number under a region of the usable height
        // would print on the paper's very edge.
        {1, 150, inside_bottom(1.5), kA4Width * 100 / 150 - 0.6},
    };
    for (const auto &c : cases) {
        Env env;
        env.config.ScaleType = c.scale_type;
        env.config.Scale = c.scale;
        xml::Node root = env.Load(
            R"(<R Type="RvCustom"><Band Type="DataView">
                 <DataField Field="A" Visible="1" Length="150"/>
                 <DataField Field="B" Visible="1" Length="150"/>
               </Band></R>)");
        std::string message;
        ASSERT_TRUE(BuildCustomReport(env.context, root, message)) << message;
        const std::string what = std::to_string(c.scale_type) + "/" + std::to_string(c.scale);
        EXPECT_EQ(env.state.ScalePercent, 67) << what;  // the automatic scale stays
        EXPECT_NEAR(env.Get<pack::TRaveRegion>("Region1")->Height, c.height, 1e-9) << what;
        // Looks a control up by the start of its name, so the test does not depend on the number.
        // The first match in creation order is returned.
        auto named = [&](const std::string &prefix) -> const pack::TRaveControl * {
            for (const auto &component : env.context.Page->Components())
                if (component->Name().rfind(prefix, 0) == 0)
                    return static_cast<const pack::TRaveControl *>(component.get());
            ADD_FAILURE() << prefix;
            return nullptr;
        };
        const pack::TRaveControl *footer = named("RegionFooter");
        const pack::TRaveControl *number = named("RvDataText");
        // Both are dereferenced below, so a missing one ends the test here.
        ASSERT_TRUE(footer && number);
        EXPECT_NEAR(footer->Width, c.page_width, 1e-9) << what;
        EXPECT_NEAR(number->Width, c.page_width, 1e-9) << what;
    }
}

// Page sizes are divided by the scale, so a manual scale of 0 has no layout. It is refused with a
// message instead of falling back to the automatic scale.
TEST(ListScale, AManualScaleOfZeroIsASettingsError) {
    Env env;
    env.config.ScaleType = 1;
    env.config.Scale = 0;
    std::string message;
    EXPECT_FALSE(BuildCustomReport(
        env.context,
        env.Load(
            R"(<R Type="RvCustom"><Band Type="DataView"><DataField Visible="1" Length="50"/></Band></R>)"),
        message));
    EXPECT_EQ(message, "打印设置错误，请检查！");
}

// When the columns fit, their lengths are only weights and the table fills the region. In the
// third case three columns count as one inch and 50.8 mm as two, which makes five shares. In the
// last one 30 and 10 mm give three quarters and one quarter.
TEST(ListScale, ColumnsThatFitShareTheRegionByLength) {
    const double region = kA4Width - 0.6;
    const struct {
        const char *what;
        const char *columns;
        // One entry for each element below the band, so the Sep element and the column that is not
        // visible hold a 0 and keep the later indexes in place.
        std::vector<double> widths;
    } cases[] = {
        {"three columns of 50 mm",
         R"(<DataField Field="A" Visible="1" Length="50"/>
            <DataField Field="B" Visible="1" Length="50"/><DataField Field="C" Visible="1" Length="50"/>)",
         {region / 3, region / 3, region / 3}},
        {"two columns of length 0 get equal shares",
         R"(<DataField Field="A" Visible="1" Length="0"/><DataField Field="B" Visible="1" Length="0"/>)",
         {region / 2, region / 2}},
        {"absent, unreadable and negative lengths count as one inch against 2 inches",
         R"(<DataField Field="A" Visible="1"/><DataField Field="B" Visible="1" Length="abc"/>
            <DataField Field="C" Visible="1" Length="-3"/><DataField Field="D" Visible="1" Length="50.8"/>)",
         {region / 5, region / 5, region / 5, region * 2 / 5}},
        {"hidden columns and other elements take no width",
         R"(<DataField Field="A" Visible="1" Length="30"/><Sep Visible="1" Length="30"/>
            <DataField Field="B" Visible="yes" Length="30"/><DataField Field="C" Visible="1" Length="10"/>)",
         {region * 3 / 4, 0, 0, region / 4}},
    };
    for (const auto &c : cases) {
        Env env;
        std::string message;
        ASSERT_TRUE(
            BuildCustomReport(env.context,
                              env.Load(std::string(R"(<R Type="RvCustom"><Band Type="DataView">)") +
                                       c.columns + "</Band><Band Type=\"Total\"/></R>"),
                              message))
            << c.what;
        // Lengths that fit must not enlarge the report: it stays at 100 and the columns widen
        // instead.
        EXPECT_EQ(env.state.ScalePercent, 100) << c.what;
        EXPECT_NEAR(env.state.ColumnsWidth, region, 1e-12) << c.what;
        // The loop below indexes both lists, so a different length has to end the test first.
        ASSERT_EQ(env.state.ColumnWidths.size(), c.widths.size()) << c.what;
        for (size_t j = 0; j < c.widths.size(); ++j)
            EXPECT_NEAR(env.state.ColumnWidths[j], c.widths[j], 1e-12) << c.what << " column " << j;
    }
}

// 495.3 mm are 19.5 inches, and 850 / 20 = 42.5 becomes 42. Rounding halves up would give 43.
// 368.3 mm are 14.5 inches and give 56.67, so 57. 203.2 mm are 8 inches, which fit exactly.
TEST(ListScale, HalfPercentGoesToTheEvenNeighbour) {
    // Letter width (no paper names), margins of 0.25 inch: 850 / (0.5 + width).
    const struct {
        const char *length;
        double scale;
    } cases[] = {{"495.3", 42}, {"368.3", 57}, {"203.2", 100}};  // 42.5, 56.67, exactly 100
    for (const auto &c : cases) {
        device::ScriptedPrinter printer = testing::A4Printer();
        // Without a paper list there is no size to look up, and the measurement falls back to a
        // width of 8.5 inches.
        printer.caps.papers.clear();
        Env env({printer});
        // Set by hand because only the columns are measured here, without the page step that would
        // set the margin. It counts on both sides, hence the 0.5.
        env.state.LeftMargin = 0.25;
        xml::Node view =
            env.Load(std::string(R"(<Band Type="DataView"><DataField Visible="1" Length=")") +
                     c.length + "\"/></Band>");
        MeasureListColumns(env.context, view);
        EXPECT_EQ(env.state.ScalePercent, c.scale) << c.length;
        // The region takes the width of the columns, also in the case that fits exactly.
        EXPECT_NEAR(env.state.RegionWidth, std::stod(c.length) / 25.4, 1e-12) << c.length;
    }
}

// 250 mm are 9.84 inches, too wide for the 7.67 of upright A4 but not for the 11.09 of the turned
// page. Testing the fit before the swap would shrink the report for no reason.
TEST(ListScale, LandscapeSwapsBeforeTheFitTest) {
    Env env;
    env.device.Mode()->orientation = device::kLandscape;
    xml::Node root = env.Load(
        R"(<R Type="RvCustom"><Band Type="DataView">
             <DataField Field="A" Visible="1" Length="250"/></Band></R>)");
    std::string message;
    ASSERT_TRUE(BuildCustomReport(env.context, root, message)) << message;
    EXPECT_EQ(env.state.ScalePercent, 100);
    EXPECT_NEAR(env.state.RegionWidth, kA4Height - 0.6, 1e-12);
}

// Where a region's contents print inside the paper's printable area: the
// border the printer tells (5 mm when it tells none), in the page's own
// coordinates at the scale used and before the fine offsets move regions.
TEST(PrintableFrame, TheBorderAtTheScaleAndOffsetsUsed) {
    // The expected frame is the border divided by the scale, minus the offset. The offset is taken
    // off because the regions move by it later, so that both together end at the printable edge.
    const double mm = 1 / 25.4;
    const struct {
        const char *what;
        // A border of 0 means that the printer tells none and counts as 5 mm. The narrow case
        // shows that 3 mm are used as told and not raised to 5.
        int margin;  // tenths of a millimetre, every side
        int scale;   // manual
        double offset_x, offset_y;
        double border, k, dx, dy;
    } cases[] = {
        {"a printer that tells no border", 0, 100, 0, 0, 5 * mm, 1, 0, 0},
        {"a printer's own border", 80, 100, 0, 0, 8 * mm, 1, 0, 0},
        {"a narrow border it tells", 30, 100, 0, 0, 3 * mm, 1, 0, 0},
        {"at half size", 80, 50, 0, 0, 8 * mm, 0.5, 0, 0},
        {"at 150 % with offsets", 80, 150, 10, 5, 8 * mm, 1.5, 10 * mm, 5 * mm},
    };
    for (const auto &c : cases) {
        device::ScriptedPrinter printer = testing::A4Printer();
        for (device::Paper &paper : printer.caps.papers)
            paper.margins = {c.margin, c.margin, c.margin, c.margin};
        Env env({printer});
        env.config.ScaleType = 1;
        env.config.Scale = c.scale;
        env.config.OffSetX = c.offset_x;
        env.config.OffSetY = c.offset_y;
        // Has to come first: it puts the page size into the state, from which the frame is
        // calculated.
        MeasurePage(env.device, env.state);
        const PrintableFrame f = MeasurePrintableFrame(env.context);
        // With an 8 mm border, 150 percent and 10 mm of offset this is 0.210 - 0.394 = -0.184
        // inch. A negative edge is valid, since the offset moves the region back to the right.
        EXPECT_NEAR(f.left, c.border / c.k - c.dx, 1e-12) << c.what;
        EXPECT_NEAR(f.top, c.border / c.k - c.dy, 1e-12) << c.what;
        EXPECT_NEAR(f.right, (kA4Width - c.border) / c.k - c.dx, 1e-12) << c.what;
        EXPECT_NEAR(f.bottom, (kA4Height - c.border) / c.k - c.dy, 1e-12) << c.what;
    }
}

// At 120 % a header's right-aligned page number and its table end where the
// paper's printable area does, not past the paper's edge; at 100 % nothing
// moves.
TEST(PrintableFrame, HeaderRowsAndTablesStayInsideAtAnEnlargement) {
    // The smaller scale is the control: there the region itself is the limit, while at 120 the
    // printable edge is.
    for (int scale : {100, 120}) {
        Env env;
        env.config.ScaleType = 1;
        env.config.Scale = scale;
        xml::Node root = env.Load(
            R"(<R Type="RvCustom"><Band Type="Header">
                 <Row Height="6"><I Type="RvParam" Align="Right" Margin="5">'第'+Report.CurrentPage+'页'</I></Row>
                 <RowTable Height="6"><Row Height="6"><C Type="RvText" LengthBase="100%">编制单位</C></Row></RowTable>
               </Band><Band Type="DataView"><DataField Field="A" Visible="1" Length="100"/></Band></R>)");
        std::string message;
        ASSERT_TRUE(BuildCustomReport(env.context, root, message)) << message;
        const double k = scale / 100.0;
        const double region_left = env.state.LeftMargin;
        // Measured from the region's left edge. At 100 the printable area would allow 7.77 inches,
        // so the region's 7.67 count. At 120 it is 8.07 / 1.2 - 0.3 = 6.43 inches, which is less
        // than the region.
        const double room =
            std::min(env.state.RegionWidth, (kA4Width - 5 / 25.4) / k - region_left);
        auto *number = env.Get<pack::TRaveDataText>("DataText3");
        auto *memo = env.Get<pack::TRaveMemo>("RvMemo6");
        ASSERT_TRUE(number && memo);
        // The configured margin of 5 mm is kept inside the reduced room as well.
        EXPECT_NEAR(number->Left + number->Width, room - 5 / 25.4, 1e-12) << scale;
        // A cell of 100 percent ends at the limit, and its text 0.02 inch before it.
        EXPECT_NEAR(memo->Left + memo->Width, room - 0.02, 1e-12) << scale;
        if (scale == 100) {
            EXPECT_NEAR(room, env.state.RegionWidth, 1e-12);
        }
    }
}

// Title, data and total bands need at least one visible column and are left out without one. The
// header, the footer and the page number do not depend on columns and are still built.
TEST(ListVariants, MissingAndHiddenBands) {
    const struct {
        const char *what;
        const char *xml;
        std::vector<std::string> names;
    } cases[] = {
        {"no DataView band",
         R"(<R Type="RvCustom"><Band Type="Header"><Row Height="5"><I Type="RvText">T</I></Row></Band>
            <Band Type="DataTitle"><Row Type="RvTitleDetail"/></Band>
            <Band Type="Footer"><Row><I Type="RvText">F</I></Row></Band></R>)",
         {"Region1", "BandHeader2", "Text3", "BandHeader4", "Text5", "RegionFooter6", "BandHeader7",
          "RvDataText8"}},
        {"all columns hidden",
         R"(<R Type="RvCustom"><Band Type="DataTitle"><Row Type="RvTitleDetail"/></Band>
            <Band Type="DataView"><DataField Field="A" Length="20"/><DataField Field="B" Visible="0"/></Band>
            <Band Type="Total"><I Type="RvText">x</I></Band></R>)",
         {"Region1", "RegionFooter2", "BandHeader3", "RvDataText4"}},
        {"DataView spelled in lower case",
         R"(<R Type="RvCustom"><Band Type="dataview"><DataField Field="A" Visible="1"/></Band></R>)",
         {"Region1", "RegionFooter2", "BandHeader3", "RvDataText4"}},
    };
    for (const auto &c : cases) {
        Env env;
        std::string message;
        ASSERT_TRUE(BuildCustomReport(env.context, env.Load(c.xml), message)) << c.what;
        EXPECT_EQ(env.Names(), c.names) << c.what;
        EXPECT_EQ(env.state.DataBand, nullptr) << c.what;
        // Without columns there is nothing to fit, and the region takes the full width between the
        // margins.
        EXPECT_NEAR(env.state.RegionWidth, kA4Width - 0.6, 1e-12) << c.what;
    }
}

// Two things have to be cleared between builds: closing the project drops its components and
// parameters, and Reset sets the counters back. With either left out, names would clash or start
// above 1.
TEST(ListVariants, SecondBuildStartsAfterReset) {
    Env env;
    xml::Node root = env.LoadFixture("list.xml");
    std::string message;
    ASSERT_TRUE(BuildCustomReport(env.context, root, message));
    const std::string first = env.reportName;
    env.project.Close();
    env.project.Open();
    env.state.Reset();
    ASSERT_TRUE(BuildCustomReport(env.context, root, message)) << message;
    EXPECT_EQ(env.Names().front(), "Region1");
    // The last name of the first build turns up again, so the numbering ran identically to its
    // end.
    EXPECT_NE(env.Find("RvDataText44"), nullptr);
    // Two parameters from the header and three from the page number. A counter that was not reset
    // would stand at 10.
    EXPECT_EQ(env.state.ParamCounter, 5);
}

TEST(ListVariants, DatasetGoesToTheConnection) {
    Env env;
    // Uses the registry inside env, so it is declared after env and destroyed before it.
    pack::TRvDataSetConnection connection(env.registry);
    connection.SetName("Myrvds8988");
    // A source without fields or rows is enough, because the test looks only at which source is
    // attached and the build needs no data.
    struct NoRows : pack::RowSource {
        size_t FieldCount() const override { return 0; }
        std::string_view FieldName(size_t) const override { return {}; }
        size_t RowCount() const override { return 0; }
        pack::FieldValue Value(size_t, size_t) const override { return {}; }
    } rows;
    // Both are null in the other tests here, so a report can be built without a connection.
    env.context.Connection = &connection;
    env.context.Rows = &rows;
    std::string message;
    ASSERT_TRUE(BuildCustomReport(env.context, env.LoadFixture("list.xml"), message));
    // Compares addresses: the connection refers to the caller's rows and holds no copy, so they
    // have to outlive its use.
    EXPECT_EQ(connection.DataSet(), &rows);
}

}  // namespace
}  // namespace qrp::layout
