// Account reports (record blocks that wrap at the region width) and position
// reports (items at fixed places on a user-sized page).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "layout/steps.h"
#include "layout_env.h"

namespace qrp::layout {
namespace {

using ::testing::ElementsAreArray;
using testing::Env;
using testing::kA4Width;

// Configurations give millimetres and the engine works in inches.
constexpr double kMm = 1 / 25.4;

// All components draw on one counter. The three data fields take numbers 2 to 4 between Region1
// and BandData5, which is why the first field is named with a 2 before NAME. A cell makes a label,
// a value and four border lines, and each block line opens with a VLine.
TEST(AccountReport, ExampleWrapsTheThirdCell) {
    Env env;
    std::string message = "old";
    ASSERT_TRUE(BuildAccountReport(env.context, env.LoadFixture("account.xml"), message));
    EXPECT_EQ(message, "");
    EXPECT_THAT(
        env.Names(),
        ElementsAreArray({"Region1",     "BandData5", "VLine6",      "RvMemo7",   "DataField8",
                          "HLineT9",     "HLineB10",  "HLineR11",    "HLineBB12", "RvMemo13",
                          "DataField14", "HLineT15",  "HLineB16",    "HLineR17",  "HLineBB18",
                          "VLine19",     "RvMemo20",  "DataField21", "HLineT22",  "HLineB23",
                          "HLineR24",    "HLineBB25", "HLine26"}));
    const LayoutState &s = env.state;
    EXPECT_EQ(s.ScalePercent, 100);
    EXPECT_NEAR(s.RegionWidth, kA4Width - 0.6, 1e-12);
    auto *band = env.Get<pack::TRaveDataBand>("BandData5");
    // Two block lines of 0.5 inch and a gap of half a line give 1.25 inches.
    EXPECT_DOUBLE_EQ(band->Height, 2 * 0.5 + 0.25);
    EXPECT_EQ(band->DataView.get(), s.ReportDataView);
    EXPECT_EQ(s.ReportDataView->Fields().size(), 3u);
    EXPECT_EQ(s.ReportDataView->Fields()[0]->Name(), "Myrvds89882NAME");

    auto *name = env.Get<pack::TRaveText>("RvMemo7");
    EXPECT_EQ(name->Text, "客户名称");
    EXPECT_EQ(name->Font.Name, "宋体");
    EXPECT_EQ(name->Font.Size, 12);
    // The text keeps 0.02 inch from both sides of its 80 mm cell.
    EXPECT_NEAR(name->Width, 80 * kMm - 0.04, 1e-12);
    EXPECT_NEAR(name->Height, 0.15, 1e-12);
    auto *value = env.Get<pack::TRaveDataText>("DataField8");
    EXPECT_EQ(value->Font, name->Font);
    EXPECT_EQ(value->DataField, "NAME");
    // The value sits in the lower half of the block line: 0.25 + 0.02.
    EXPECT_NEAR(value->Top, 0.27, 1e-12);
    auto *phone = env.Get<pack::TRaveText>("RvMemo13");
    // Blocks start 0.1 inch into the region, so the second cell begins at 0.1 inch plus the first
    // cell's 80 mm, and its text 0.02 further in.
    EXPECT_NEAR(phone->Left, 0.1 + 80 * kMm + 0.02, 1e-12);
    EXPECT_EQ(phone->FontJustify, pack::pjCenter);
    // The balance starts the second block line.
    auto *balance = env.Get<pack::TRaveText>("RvMemo20");
    EXPECT_NEAR(balance->Top, 0.52, 1e-12);
    EXPECT_NEAR(balance->Left, 0.12, 1e-12);
    EXPECT_NEAR(env.Get<pack::TRaveVLine>("VLine19")->Top, 0.5, 1e-12);
    auto *right = env.Get<pack::TRaveHLine>("HLineR24");
    EXPECT_NEAR(right->Left, 0.1 + 80 * kMm, 1e-12);
    // An HLine with no width and the height of a block line serves as the cell's vertical right
    // edge.
    EXPECT_DOUBLE_EQ(right->Width, 0);
    EXPECT_DOUBLE_EQ(right->Height, 0.5);
    EXPECT_NEAR(env.Get<pack::TRaveHLine>("HLineBB25")->Left, 0.11, 1e-12);
    auto *separator = env.Get<pack::TRaveHLine>("HLine26");
    EXPECT_EQ(separator->LineStyle, pack::psDot);
    // The dotted line between records lies 0.1 inch below the two block lines, inside the 0.25
    // inch gap.
    EXPECT_NEAR(separator->Top, 1.1, 1e-12);
    EXPECT_NEAR(separator->Width, s.RegionWidth, 1e-12);
}

// A block line takes two row heights, label and value, and the band adds one more as a gap, so n
// lines need 2n + 1 rows. At 0.25 inch one line gives 0.75 and two give 1.25. The 300 mm column
// gives 1.25 because it moves to a new line even though the first one is still empty.
TEST(AccountReport, LineHeightAndWideColumns) {
    const struct {
        const char *what;
        const char *view;
        double bandHeight;
        size_t values;
    } cases[] = {
        {"10 mm lines",
         R"(<Band Type="DataView" Height="10"><DataField Field="A" Visible="1" Length="50"/></Band>)",
         3 * 10 * kMm, 1},
        {"low lines count as 6.35 mm",
         R"(<Band Type="DataView" Height="3"><DataField Field="A" Visible="1" Length="50"/></Band>)",
         0.75, 1},
        {"a column wider than the region starts a new line",
         R"(<Band Type="DataView"><DataField Field="A" Visible="1" Length="300"/></Band>)", 1.25,
         1},
        {"a visible column without length does not print",
         R"(<Band Type="DataView"><DataField Field="A" Visible="1"/><DataField Field="B" Visible="1" Length="20"/></Band>)",
         0.75, 1},
    };
    for (const auto &c : cases) {
        // A fresh environment for each case, so no counter or band of an earlier build remains.
        Env env;
        std::string message;
        ASSERT_TRUE(BuildAccountReport(
            env.context, env.Load(std::string("<R Type=\"RvAccount\">") + c.view + "</R>"),
            message))
            << c.what;
        // Checked before use, since a build without visible columns succeeds and leaves this null.
        ASSERT_NE(env.state.DataBand, nullptr) << c.what;
        EXPECT_NEAR(env.state.DataBand->Height, c.bandHeight, 1e-12) << c.what;
        EXPECT_EQ(
            env.ChildrenOf<pack::TRaveDataText>(env.state.DataBand, pack::ComponentKind::DataText)
                .size(),
            c.values)
            << c.what;
    }
}

// Nothing to print is no error: the build succeeds with the region alone.
TEST(AccountReport, NoVisibleColumnsBuildsAnEmptyRegion) {
    Env env;
    std::string message;
    ASSERT_TRUE(BuildAccountReport(env.context, env.Load(R"(<R Type="RvAccount"/>)"), message));
    EXPECT_THAT(env.Names(), ElementsAreArray({"Region1"}));
    EXPECT_EQ(env.state.DataBand, nullptr);
}

TEST(PositionReport, ExamplePageAndPaper) {
    device::ScriptedPrinter printer = testing::A4Printer();
    // Tenths of a millimetre: 127 on the left is 0.5 inch and 254 at the top is 1.0 inch.
    for (device::Paper &paper : printer.caps.papers)
        paper.margins = {127, 254, 0, 0};
    Env env({printer});
    // A leftover scale from an automatic fit. The build must set it back to 100, since fixed
    // positions are not fitted to the paper.
    env.state.ScalePercent = 67;
    std::string message = "old";
    ASSERT_TRUE(BuildPositionReport(env.context, env.LoadFixture("position.xml"), message));
    EXPECT_EQ(message, "");
    // The named picture uses its BitName and takes no number, so the unnamed one after it
    // continues with 7 behind DataMemo6.
    EXPECT_THAT(env.Names(), ElementsAreArray({"Region1", "PositionBand2", "Text3", "RvMemo4",
                                               "DataText5", "DataMemo6", "Logo", "Bitmap7"}));
    // The Band's size becomes the paper size, and the print settings are changed to match it.
    EXPECT_EQ(env.config.Paper, "custom");
    EXPECT_DOUBLE_EQ(env.config.PaperLength, 297);
    EXPECT_DOUBLE_EQ(env.config.PaperWidth, 210);
    EXPECT_NEAR(env.context.Page->PageWidth, 210 * kMm, 1e-12);
    EXPECT_NEAR(env.context.Page->PageHeight, 297 * kMm, 1e-12);
    EXPECT_EQ(env.state.ScalePercent, 100);
    // The margins are the printable offsets alone.
    EXPECT_NEAR(env.state.LeftMargin, 0.5, 1e-9);
    EXPECT_NEAR(env.state.TopMargin, 1.0, 1e-9);
    auto *region = env.Get<pack::TRaveRegion>("Region1");
    EXPECT_NEAR(region->Left, 0.5, 1e-9);
    // The full paper height, with nothing taken off for the margins.
    EXPECT_NEAR(region->Height, 297 * kMm, 1e-12);
    EXPECT_NEAR(env.Get<pack::TRaveBand>("PositionBand2")->Height, 297 * kMm, 1e-12);

    auto *title = env.Get<pack::TRaveText>("Text3");
    // The leading blank is kept, since blanks may be used to place a text.
    EXPECT_EQ(title->Text, " 送货单");
    EXPECT_EQ(title->Font.Name, "黑体");
    EXPECT_NEAR(title->Left, 20 * kMm, 1e-12);
    // A plain text has no fixed height and is not cut, while the memo below has a height of 20 mm
    // and is.
    EXPECT_EQ(title->Height, 0);
    EXPECT_FALSE(title->Truncate);
    auto *memo = env.Get<pack::TRaveMemo>("RvMemo4");
    EXPECT_NEAR(memo->Height, 20 * kMm, 1e-12);
    EXPECT_TRUE(memo->Truncate);
    auto *number = env.Get<pack::TRaveDataText>("DataText5");
    EXPECT_EQ(number->DataField, "Param.MyParamPm89881 + Param.NO");
    EXPECT_EQ(number->FontJustify, pack::pjRight);
    // The number uses parameters alone, so it needs no data view and the project ends up with
    // none.
    EXPECT_EQ(number->DataView.get(), nullptr);
    EXPECT_NEAR(env.Get<pack::TRaveDataMemo>("DataMemo6")->Height, 30 * kMm, 1e-12);
    auto *logo = env.Get<pack::TRaveBitmap>("Logo");
    EXPECT_NEAR(logo->Width, 30 * kMm, 1e-12);
    EXPECT_NEAR(logo->Height, 15 * kMm, 1e-12);
    EXPECT_TRUE(env.project.DataViews().empty());
}

// A failed build keeps what it had made so far, and the names show where it stopped. With two
// pictures of one name the paper is already custom and the first picture exists. Without a usable
// Band only the region does, and the paper is untouched.
TEST(PositionReport, EdgeCases) {
    const struct {
        const char *what;
        const char *xml;
        bool ok;
        const char *paper;
        // The line item makes no component and takes no number, so the parameter after Text3 is
        // DataText4. IsMemo with the value 2 still gives a plain text.
        std::vector<std::string> names;
    } cases[] = {
        {"two pictures of one name",
         R"(<R Type="RvPosition"><Band Width="100" Height="50"><I Type="RaveBitmap" BitName="Logo"/><I Type="RaveBitmap" BitName="logo"/></Band></R>)",
         false,
         "custom",
         {"Region1", "PositionBand2", "Logo"}},
        {"no Band",
         R"(<R Type="RvPosition"><Item Type="RvText">x</Item></R>)",
         false,
         "",
         {"Region1"}},
        {"the Band element is named exactly",
         R"(<R Type="RvPosition"><band Width="100" Height="50"/></R>)",
         false,
         "",
         {"Region1"}},
        {"items of any element name, Type trimmed and in any case",
         R"(<R Type="RvPosition"><x/><Band Width="100" Height="50"><A Type=" rvtext ">a</A><!-- c --><B Type="RvLine"/><C Type="RVPARAM">Param.X</C></Band></R>)",
         true,
         "custom",
         {"Region1", "PositionBand2", "Text3", "DataText4"}},
        {"Band without Width keeps the paper",
         R"(<R Type="RvPosition"><Band Height="50"><I Type="RvText" IsMemo="2">x</I></Band></R>)",
         true,
         "",
         {"Region1", "PositionBand2", "Text3"}},
    };
    for (const auto &c : cases) {
        Env env;
        std::string message;
        EXPECT_EQ(BuildPositionReport(env.context, env.Load(c.xml), message), c.ok) << c.what;
        // Each failing case reports the same general message, and a success leaves it empty.
        EXPECT_EQ(message, c.ok ? "" : "初始化报表过程中出错！") << c.what;
        EXPECT_EQ(env.config.Paper, c.paper) << c.what;
        EXPECT_EQ(env.Names(), c.names) << c.what;
    }
}

}  // namespace
}  // namespace qrp::layout
