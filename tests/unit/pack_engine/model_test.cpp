// The component model: names, look-ups, ownership, connections.
#include <gtest/gtest.h>

#include "pack/engine/errors.h"
#include "pack/engine/project.h"

namespace qrp::pack {
namespace {

TEST(Project, TemplateFileNameGetsRavWithoutDot) {
    const std::pair<std::string, std::string> cases[] = {
        {"sales", "sales.rav"}, {"sales.xml", "sales.xml"}, {"", ""}, {"./dir/x", "./dir/x"}};
    for (const auto &[in, out] : cases) {
        TRvProject p;
        p.SetProjectFile(in);
        EXPECT_EQ(p.ProjectFile(), out);
    }
}

TEST(Project, ReportsAreNamedUniquelyFoundIgnoringCaseAndDiscardedOnClose) {
    TRvProject p;
    ASSERT_TRUE(p.Open());
    TRaveReport *a = p.AddReport();
    TRaveReport *b = p.AddReport();
    EXPECT_NE(a->Name(), b->Name());
    ASSERT_NE(a->FirstPage(), nullptr);
    b->FullName = "销售报表";
    EXPECT_EQ(p.FindReport("REPORT1"), a);
    EXPECT_EQ(p.FindReport("销售报表"), b);
    EXPECT_TRUE(p.SelectReport("report2"));
    EXPECT_EQ(p.SelectedReport(), b);
    p.SetParam("X", "1");
    p.Close();
    EXPECT_FALSE(p.Active());
    EXPECT_TRUE(p.Reports().empty());
    EXPECT_EQ(p.GetParam("X"), nullptr);
    EXPECT_EQ(p.SelectedReport(), nullptr);
}

TEST(Project, FindComponentFromARootAndDuplicateNamesFail) {
    TRvProject p;
    p.Open();
    TRaveReport *r = p.AddReport();
    TRavePage *page = r->FirstPage();
    auto *region = page->Create<TRaveRegion>(page, "Region1");
    auto *bitmap = page->Create<TRaveBitmap>(region, "Logo");
    auto *view = p.AddDataView();
    EXPECT_EQ(p.FindComponent("logo", page), bitmap);
    EXPECT_EQ(p.FindComponent("LOGO"), bitmap);
    EXPECT_EQ(p.FindComponent(view->Name()), view);
    EXPECT_EQ(p.FindComponent(view->Name(), page), nullptr);
    EXPECT_EQ(bitmap->Parent(), region);
    EXPECT_EQ(bitmap->Owner(), page);
    EXPECT_EQ(bitmap->ClassName(), "TRaveBitmap");
    EXPECT_THROW(page->Create<TRaveText>(page, "logo"), EngineError);
    // A generated name never collides with a given one.
    page->Create<TRaveText>(page, "Text4");
    EXPECT_NE(page->Create<TRaveText>(page)->Name(), "Text4");
}

TEST(Connection, NameIsTakenWhileItsConnectionLives) {
    ConnectionRegistry app;
    auto first = std::make_unique<TRvDataSetConnection>(app);
    ASSERT_TRUE(first->SetName("Myrvds8988"));
    {
        TRvDataSetConnection second(app);
        std::string error;
        EXPECT_FALSE(second.SetName("myrvds8988", &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(app.Find("MYRVDS8988"), first.get());
    first.reset();
    EXPECT_EQ(app.Find("Myrvds8988"), nullptr);
    TRvDataSetConnection third(app);
    EXPECT_TRUE(third.SetName("Myrvds8988"));
}

}  // namespace
}  // namespace qrp::pack
