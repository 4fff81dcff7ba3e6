// The template file: round trip, empty projects, invalid files.
#include <gtest/gtest.h>

#include "pack/engine/project.h"

namespace qrp::pack {
namespace {

// Two checks work together here. Comparing the text of a second save with the first catches values
// the loader drops or alters, but a property left out of both saves would still compare equal. The
// lookups by name at the end therefore read some values straight from the loaded project.
TEST(TemplateFile, SavedProjectLoadsBackUnchanged) {
    TRvProject p;
    p.Open();
    // Markup characters and quotes inside a value must be escaped on saving and restored on
    // loading, next to multi-byte text.
    p.SetParam("MyParamPm89881", "第 <1> & \"页\"");
    TRaveDataView *view = p.AddDataView();
    view->ConnectionName = "Myrvds8988";
    auto *f = view->CreateField<TRaveBCDField>("Myrvds89881AMOUNT");
    f->FieldName = "AMOUNT";
    f->DisplayFormat = "#,##0.00";
    TRaveReport *r = p.AddReport();
    r->FullName = "销售";
    TRavePage *page = r->FirstPage();
    page->PageWidth = 8.27;
    auto *region = page->Create<TRaveRegion>(page, "Region1");
    region->Top = 0.4;
    // 10/3 has no finite decimal form, so the saved number must read back to a value that is
    // written the same way again.
    region->Height = 10.0 / 3;
    auto *data = page->Create<TRaveDataBand>(region, "BandData2");
    data->DataView = view;
    auto *band = page->Create<TRaveBand>(region, "BandTotal3");
    band->BandStyle = {{plBodyFooter}, {poFirst}};
    band->ControllerBand = data;
    auto *calc = page->Create<TRaveCalcText>(band, "DataCalcText4");
    calc->Controller = data;
    calc->DataField = "AMOUNT";
    calc->CalcType = ctAverage;
    calc->FontJustify = pjRight;
    calc->Font.Style = fsBold;
    auto *line = page->Create<TRaveVLine>(data, "VLine5");
    line->Anchor = 48;
    line->LineStyle = psDot;
    auto *box = page->Create<TRaveRectangle>(band, "Rect6");
    box->Filled = true;
    box->FillColor = 0xF0F0F0;
    box->LineWidth = 0;
    std::string saved = p.SaveToString();

    TRvProject q;
    std::string error;
    ASSERT_TRUE(q.LoadFromString(saved, &error)) << error;
    EXPECT_EQ(q.SaveToString(), saved);
    // The cast is unchecked and relies on the name belonging to a component of that type. A
    // missing component stays null through the cast, which the assertion then catches.
    auto *calc2 = static_cast<TRaveCalcText *>(q.FindComponent("DataCalcText4"));
    ASSERT_NE(calc2, nullptr);
    // Compares addresses within q: the reference has to be resolved to the band loaded into q, not
    // merely carry the right name.
    EXPECT_EQ(calc2->Controller.get(), q.FindComponent("BandData2"));
    EXPECT_EQ(*q.GetParam("MyParamPm89881"), "第 <1> & \"页\"");
    auto *box2 = static_cast<TRaveRectangle *>(q.FindComponent("Rect6"));
    ASSERT_NE(box2, nullptr);
    EXPECT_TRUE(box2->Filled);
    EXPECT_EQ(box2->FillColor, 0xF0F0F0u);
    EXPECT_EQ(box2->LineWidth, 0);
}

TEST(TemplateFile, EmptyAndInvalidFiles) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Empty text counts as an empty project, while a wrong root, an unclosed element, an unknown
    // element, a non-number or an unknown enum name fails the load. The numeric rows sit on both
    // sides of the limits: FontStyle takes 255 but not 256, and a line's Color takes 4294967295
    // but not 4294967296. A negative FontSize is valid, a negative colour is not.
    const Case cases[] = {
        {"", true},
        {"<ReportProject/>", true},
        {"<Other/>", false},
        {"<ReportProject><Report>", false},
        {"<ReportProject><Report><Page><Gizmo/></Page></Report></ReportProject>", false},
        {"<ReportProject><Report><Page><Text Left='x'/></Page></Report></ReportProject>", false},
        {"<ReportProject><Report><Page><Band "
         "PrintLoc='plNowhere'/></Page></Report></ReportProject>",
         false},
        // Whole numbers their fields cannot hold.
        {"<ReportProject><Report><Page><Text FontSize='1.4e117'/></Page></Report></ReportProject>",
         false},
        {"<ReportProject><Report><Page><Text FontSize='nan'/></Page></Report></ReportProject>",
         false},
        {"<ReportProject><Report><Page><Text FontStyle='256'/></Page></Report></ReportProject>",
         false},
        {"<ReportProject><Report><Page><Text FontColor='-1'/></Page></Report></ReportProject>",
         false},
        {"<ReportProject><Report><Page><Text Anchor='1e10'/></Page></Report></ReportProject>",
         false},
        {"<ReportProject><Report><Page><HLine Color='4294967296'/></Page></Report>"
         "</ReportProject>",
         false},
        {"<ReportProject><Report><Page><Rectangle FillColor='1e300'/></Page></Report>"
         "</ReportProject>",
         false},
        {"<ReportProject><Report><Page><Rectangle Color='-2'/></Page></Report>"
         "</ReportProject>",
         false},
        {"<ReportProject><Report><Page><VLine LineStyle='1e99'/></Page></Report>"
         "</ReportProject>",
         false},
        {"<ReportProject><Report><Page><Rectangle Color='255' FillColor='65535'/><VLine "
         "LineStyle='2'/></Page></Report></ReportProject>",
         true},
        {"<ReportProject><Report><Page><HLine Color='4294967295'/><Text FontSize='-3' "
         "FontStyle='255'/></Page></Report></ReportProject>",
         true},
    };
    for (const Case &c : cases) {
        // A fresh project for each case, so that nothing loaded earlier can influence the result.
        TRvProject p;
        std::string error;
        EXPECT_EQ(p.LoadFromString(c.text, &error), c.ok) << c.text;
        // Holds in both directions: a failed load must leave a message, and a successful one must
        // leave the string empty.
        EXPECT_EQ(c.ok, error.empty()) << c.text << ": " << error;
        // The closing bracket in the search text matters, since "<ReportProject/>" does not
        // contain "<Report>". The check thus covers just the accepted inputs that have no report.
        if (c.ok && c.text.find("<Report>") == std::string::npos) {
            EXPECT_TRUE(p.Reports().empty());
        }
    }
}

// A reference to a name that nothing in the project bears is no load error. It stays unresolved
// but keeps its name, so the name is still there to be reported or saved.
TEST(TemplateFile, MissingReferencesLoadAndStayNamed) {
    TRvProject p;
    ASSERT_TRUE(p.LoadFromString(
        "<ReportProject><Report Name='R'><Page><Region Height='5'>"
        "<DataBand Name='B' DataView='NoView'/></Region></Page></Report></ReportProject>",
        nullptr));
    // The report is called "R"; selecting it as "r" shows that the lookup ignores case.
    ASSERT_TRUE(p.SelectReport("r"));
    auto *band = static_cast<TRaveDataBand *>(p.FindComponent("B"));
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->DataView.Dangling());
    EXPECT_EQ(band->DataView.Name(), "NoView");
}

}  // namespace
}  // namespace qrp::pack

namespace qrp::pack {
namespace {

// A page with a name of its own does not also occupy "Page1", so a component on it may take that
// name.
TEST(TemplateFile, AFirstPageOfItsOwnNameFreesTheGeneratedOne) {
    TRvProject p;
    std::string error;
    EXPECT_TRUE(
        p.LoadFromString("<ReportProject><Report Name='R'><Page Name='Main'>"
                         "<Text Name='Page1'/></Page></Report></ReportProject>",
                         &error))
        << error;
    // "main" and "Main" count as the same name, so the text collides with its own page and the
    // load fails.
    EXPECT_FALSE(
        p.LoadFromString("<ReportProject><Report Name='R'><Page Name='Main'>"
                         "<Text Name='main'/></Page></Report></ReportProject>",
                         &error));
}

}  // namespace
}  // namespace qrp::pack
