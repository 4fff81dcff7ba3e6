// The component model: names, look-ups, ownership, connections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/engine/errors.h"
#include "pack/engine/project.h"

namespace qrp::pack {
namespace {

TEST(Project, TemplateFileNameGetsRavWithoutDot) {
    // A dot anywhere in the string stops the extension from being added, not only one in the last
    // part of the path: "./dir/x" stays as it is because of its leading dot. An empty name stays
    // empty instead of becoming ".rav".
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
    // No project file is set: Open then succeeds and gives an active project that can be filled by
    // code.
    ASSERT_TRUE(p.Open());
    TRaveReport *a = p.AddReport();
    TRaveReport *b = p.AddReport();
    EXPECT_NE(a->Name(), b->Name());
    ASSERT_NE(a->FirstPage(), nullptr);
    // FullName is a second key for look-ups beside the component name, so the same report is found
    // by either.
    b->FullName = "销售报表";
    EXPECT_EQ(p.FindReport("REPORT1"), a);
    EXPECT_EQ(p.FindReport("销售报表"), b);
    EXPECT_TRUE(p.SelectReport("report2"));
    EXPECT_EQ(p.SelectedReport(), b);
    p.SetParam("X", "1");
    // Close discards the reports, so a and b must not be used from here on. Parameters and the
    // selection go as well.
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
    // The page on which Create is called becomes the owner, while the first argument becomes the
    // parent. Here they differ: the region holds the bitmap, the page owns it.
    auto *bitmap = page->Create<TRaveBitmap>(region, "Logo");
    auto *view = p.AddDataView();
    // With a root, the search goes down through nested children, so the bitmap inside the region
    // is found from the page. Without one it covers the whole project.
    EXPECT_EQ(p.FindComponent("logo", page), bitmap);
    EXPECT_EQ(p.FindComponent("LOGO"), bitmap);
    EXPECT_EQ(p.FindComponent(view->Name()), view);
    // The data view belongs to the project and not to the page, so a search rooted at the page
    // must miss it.
    EXPECT_EQ(p.FindComponent(view->Name(), page), nullptr);
    EXPECT_EQ(bitmap->Parent(), region);
    EXPECT_EQ(bitmap->Owner(), page);
    EXPECT_EQ(bitmap->ClassName(), "TRaveBitmap");
    // The clash counts although the two differ in case and in parent: "Logo" sits in the region,
    // the new text would sit directly on the page.
    EXPECT_THROW(page->Create<TRaveText>(page, "logo"), EngineError);
    // A generated name never collides with a given one.
    page->Create<TRaveText>(page, "Text4");
    EXPECT_NE(page->Create<TRaveText>(page)->Name(), "Text4");
}

TEST(Project, FieldNamesAreUniqueAcrossTheWholeProject) {
    TRvProject p;
    p.Open();
    TRaveReport *r = p.AddReport();
    TRavePage *page = r->FirstPage();
    page->Create<TRaveRegion>(page, "Region1");
    TRaveDataView *view = p.AddDataView("Orders");
    view->CreateField<TRaveStringField>("OrdersNAME");
    // Every kind of component holds its name against a new field.
    for (const char *taken : {"REPORT1", "page1", "region1", "ORDERS", "ordersname"}) {
        // Both ways of naming something are tried against each taken name: a new field in the view
        // and a new data view. The list varies the case of the names, since the comparison ignores
        // it.
        EXPECT_THROW(view->CreateField<TRaveFloatField>(taken), EngineError) << taken;
        EXPECT_THROW(p.AddDataView(taken), EngineError) << taken;
    }
    // The refused attempts above must leave the view usable, so a free name still works.
    EXPECT_NE(view->CreateField<TRaveFloatField>("OrdersAMOUNT"), nullptr);
    // Generated field names skip the taken ones.
    view->CreateField<TRaveIntegerField>("OrdersField4");
    const std::string generated = view->CreateField<TRaveIntegerField>()->Name();
    EXPECT_NE(generated, "OrdersField4");
    // A generated name is registered like a given one and blocks later uses.
    EXPECT_TRUE(p.NameUsed(generated));
    // A closed project frees them all.
    p.Close();
    for (const char *freed : {"Report1", "Page1", "Region1", "Orders", "OrdersNAME"})
        EXPECT_FALSE(p.NameUsed(freed)) << freed;
    // The same project object can be opened again after Close, and the freed name is granted
    // unchanged.
    p.Open();
    EXPECT_EQ(p.AddDataView("Orders")->Name(), "Orders");
}

TEST(Project, LoadedNamesReplaceTheGeneratedOnes) {
    TRvProject source;
    source.Open();
    TRaveReport *r = source.AddReport();
    source.AddDataView("Orders")->CreateField<TRaveStringField>("OrdersNAME");
    r->FirstPage()->Create<TRaveText>(r->FirstPage(), "Title");
    // Renaming must do two things to the name register: release the old name and enter the new
    // one. The checks below look at both.
    ComponentAccess::Rename(*r, "Sales");
    ComponentAccess::Rename(*r->FirstPage(), "Main");
    EXPECT_FALSE(source.NameUsed("Report1"));
    EXPECT_TRUE(source.NameUsed("sales"));
    EXPECT_TRUE(source.NameUsed("MAIN"));
    TRvProject loaded;
    std::string error;
    // A round trip through text into a project that was never opened beforehand. The names stored
    // in the text must end up registered, with no leftover "Report1" from a generated name.
    ASSERT_TRUE(loaded.LoadFromString(source.SaveToString(), &error)) << error;
    for (const char *name : {"Sales", "Main", "Title", "Orders", "OrdersNAME"})
        EXPECT_TRUE(loaded.NameUsed(name)) << name;
    EXPECT_FALSE(loaded.NameUsed("Report1"));
    // The loaded page is called "Main", so a field differing only in case is refused, just as in a
    // project built by hand.
    EXPECT_THROW(loaded.DataViews()[0]->CreateField<TRaveStringField>("main"), EngineError);
}

TEST(Project, ChildrenKeepTheirOrderWhenOneMovesOrGoes) {
    TRvProject p;
    p.Open();
    TRavePage *page = p.AddReport()->FirstPage();
    auto *a = page->Create<TRaveRegion>(page, "A");
    auto *b = page->Create<TRaveRegion>(page, "B");
    std::vector<TRaveText *> texts;
    // All five start in A in creation order, 0 to 4.
    for (int i = 0; i < 5; ++i)
        texts.push_back(page->Create<TRaveText>(a));
    texts[1]->SetParent(b);  // from the middle
    texts[4]->SetParent(b);  // from the end
    texts[0]->SetParent(b);  // from the front
    texts[1]->SetParent(b);  // already there: nothing changes
    const std::vector<TRaveComponent *> inA{texts[2], texts[3]};
    // B lists the children in order of arrival: 1, 4, 0. Had the repeated move of text 1 removed
    // and appended it again, B would read 4, 0, 1. A keeps 2 and 3 in their original order.
    const std::vector<TRaveComponent *> inB{texts[1], texts[4], texts[0]};
    EXPECT_EQ(a->Children(), inA);
    EXPECT_EQ(b->Children(), inB);
    // A null parent only detaches the text; the page still owns it, so the object can be read
    // afterwards.
    texts[3]->SetParent(nullptr);
    EXPECT_EQ(a->Children(), std::vector<TRaveComponent *>{texts[2]});
    EXPECT_EQ(texts[3]->Parent(), nullptr);
}

TEST(Connection, NameIsTakenWhileItsConnectionLives) {
    ConnectionRegistry app;
    // Held by pointer so that the test can end this connection's life at a chosen moment, while
    // the registry lives on.
    auto first = std::make_unique<TRvDataSetConnection>(app);
    ASSERT_TRUE(first->SetName("Myrvds8988"));
    {
        // The inner scope destroys the refused connection before the next look-up. Its end must
        // not remove the entry of the first one, whose name it failed to take.
        TRvDataSetConnection second(app);
        std::string error;
        EXPECT_FALSE(second.SetName("myrvds8988", &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(app.Find("MYRVDS8988"), first.get());
    // Destroying the connection takes its name out of the registry, so the look-up gives null and
    // a later connection may take the name.
    first.reset();
    EXPECT_EQ(app.Find("Myrvds8988"), nullptr);
    TRvDataSetConnection third(app);
    EXPECT_TRUE(third.SetName("Myrvds8988"));
}

}  // namespace
}  // namespace qrp::pack
