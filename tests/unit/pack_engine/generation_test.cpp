// Generation of reports built in code, drawn into a recording sink with
// fixed text measures.
#include <gtest/gtest.h>

#include "engine_support.h"
#include "pack/engine/generator.h"

namespace qrp::pack {
namespace {

using testing::DrawnPage;
using testing::FixedMeasure;
using testing::MemRows;
using testing::RecordingSink;

// A list report: header band, one data band, a footer band, a page number
// region, over rows NAME (text "R<i>") and AMOUNT (i * 1.5).
struct ListReport {
    ConnectionRegistry registry;
    TRvDataSetConnection connection{registry};
    TRvProject project{&registry};
    std::deque<std::string> keep;
    MemRows rows{{"NAME", "AMOUNT"}};
    TRaveReport *report = nullptr;
    TRavePage *page = nullptr;
    TRaveRegion *region = nullptr;
    TRaveBand *header = nullptr;
    TRaveDataBand *data = nullptr;
    TRaveBand *footer = nullptr;
    TRaveDataView *view = nullptr;
    TRvNDRWriter writer;
    RecordingSink sink;
    FixedMeasure measure;

    explicit ListReport(int count, double regionHeight = 9.0) {
        connection.SetName("Myrvds8988");
        for (int i = 1; i <= count; ++i) {
            rows.Add({MemRows::Str(keep, "R" + std::to_string(i)), testing::Float(i * 1.5)});
        }
        connection.SetDataSet(&rows);
        project.Open();
        view = project.AddDataView();
        view->ConnectionName = "Myrvds8988";
        auto *amount = view->CreateField<TRaveFloatField>("Myrvds89881AMOUNT");
        amount->FieldName = "AMOUNT";
        amount->DisplayFormat = "0.0";
        report = project.AddReport();
        page = report->FirstPage();
        region = page->Create<TRaveRegion>(page, "Region1");
        region->Height = regionHeight;
        region->Width = 6;
        header = page->Create<TRaveBand>(region, "BandHeader2");
        header->Height = 0.25;
        header->BandStyle = {{plBodyHeader}, {poFirst, poNewPage}};
        Text(header, "标题");
        data = page->Create<TRaveDataBand>(region, "BandData3");
        data->Height = 0.25;
        data->DataView = view;
        header->ControllerBand = data;
        auto *name = page->Create<TRaveDataText>(data);
        name->DataView = view;
        name->DataField = "NAME";
        name->Width = 1;
        footer = page->Create<TRaveBand>(region, "BandTotal4");
        footer->Height = 0.25;
        footer->BandStyle = {{plBodyFooter}, {poFirst}};
        footer->ControllerBand = data;
        Text(footer, "合计");
    }

    TRaveText *Text(TRaveComponent *parent, std::string text) {
        auto *t = page->Create<TRaveText>(parent);
        t->Text = std::move(text);
        t->Width = 2;
        return t;
    }

    bool Run(std::string *error = nullptr) {
        Generator g(project, writer, sink, measure);
        return g.Run(*report, error);
    }
};

TEST(ListGeneration, HundredRowsOverThreePagesWithRepeatedHeaderAndOneFooter) {
    ListReport r(100);
    ASSERT_TRUE(r.Run());
    ASSERT_EQ(r.sink.pages.size(), 3u);
    int rowsSeen = 0;
    for (const DrawnPage &p : r.sink.pages) {
        EXPECT_EQ(p.Count("标题"), 1);
        // The header sits at the top of the region on every page.
        EXPECT_DOUBLE_EQ(p.texts.front().top, 0);
        for (const auto &t : p.texts)
            rowsSeen += t.text.starts_with("R");
    }
    EXPECT_EQ(rowsSeen, 100);
    // 35 rows fit under the header in 9 inches; the rest follow in order.
    EXPECT_TRUE(r.sink.pages[0].Has("R35"));
    EXPECT_FALSE(r.sink.pages[0].Has("R36"));
    EXPECT_EQ(r.sink.pages[1].texts[1].text, "R36");
    EXPECT_EQ(r.sink.pages[2].texts.back().text, "合计");
    EXPECT_FALSE(r.sink.pages[0].Has("合计") || r.sink.pages[1].Has("合计"));
}

TEST(ListGeneration, ProgressCallbackAndPageSizeAndOrientation) {
    ListReport r(40);
    r.page->PageWidth = 8.27;
    r.page->PageHeight = 11.69;
    r.writer.Orientation = poLandScape;
    std::vector<std::string> status;
    r.writer.StatusLabel = [&](const std::string &s) { status.push_back(s); };
    ASSERT_TRUE(r.Run());
    ASSERT_EQ(status, (std::vector<std::string>{"正在生成第 1 页", "正在生成第 2 页"}));
    EXPECT_DOUBLE_EQ(r.sink.pages[0].width, 11.69);
    EXPECT_DOUBLE_EQ(r.sink.pages[0].height, 8.27);
    EXPECT_EQ(r.sink.pages[0].orientation, 2);
}

TEST(ListGeneration, TotalsOfEveryKindWithFormats) {
    struct Case {
        TCalcType type;
        std::string format;
        std::string expected;
    };
    const Case cases[] = {
        {ctSum, "#,##0.00", "7,575.00"}, {ctCount, "", "100"},           {ctMin, "0.00", "1.50"},
        {ctMax, "#,##0.0", "150.0"},     {ctAverage, "0.000", "75.750"}, {ctSum, "", "7575"},
    };
    for (const Case &c : cases) {
        ListReport r(100);
        auto *calc = r.page->Create<TRaveCalcText>(r.footer);
        calc->Controller = r.data;
        calc->DataView = r.view;
        calc->DataField = " AMOUNT ";
        calc->CalcType = c.type;
        calc->DisplayFormat = c.format;
        calc->Left = 3;
        calc->Width = 1;
        ASSERT_TRUE(r.Run());
        const auto &last = r.sink.pages.back().texts.back();
        EXPECT_EQ(last.text, c.expected) << int(c.type) << " " << c.format;
    }
}

TEST(ListGeneration, PageNumbersFromCurrentAndTotalPages) {
    ListReport r(100);
    auto *footerRegion = r.page->Create<TRaveRegion>(r.page);
    footerRegion->Top = 9;
    footerRegion->Height = 0.2;
    auto *band = r.page->Create<TRaveBand>(footerRegion);
    band->Height = 0.2;
    band->BandStyle = {{plBodyHeader}, {poFirst, poNewPage}};
    r.project.SetParam("P1", "第");
    r.project.SetParam("P2", "/");
    auto *number = r.page->Create<TRaveDataText>(band);
    number->DataField = "Param.P1 + Report.CurrentPage + Param.P2 + Report.TotalPages + '页'";
    number->FontJustify = pjRight;
    number->Truncate = true;
    number->Width = 6;
    ASSERT_TRUE(r.Run());
    ASSERT_EQ(r.sink.pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto &d = r.sink.pages[i].deferred;
        ASSERT_EQ(d.size(), 1u);
        ASSERT_EQ(d[0].parts.size(), 3u);
        EXPECT_EQ(d[0].parts[0].text, "第" + std::to_string(i + 1) + "/");
        EXPECT_EQ(d[0].parts[1].kind, snapshot::DeferredText::PartKind::TotalPages);
        EXPECT_EQ(d[0].parts[2].text, "页");
        EXPECT_EQ(d[0].justify, snapshot::Justify::Right);
        EXPECT_TRUE(d[0].truncate);
        EXPECT_DOUBLE_EQ(d[0].top, 9);
    }
}

TEST(ListGeneration, StaticRegionPrintsOnEveryPage) {
    ListReport r(100);
    auto *side = r.page->Create<TRaveRegion>(r.page);
    side->Left = 7;
    side->Height = 1;
    auto *band = r.page->Create<TRaveBand>(side);
    band->Height = 0.3;
    band->BandStyle = {{plBodyHeader}, {poFirst, poNewPage}};
    r.Text(band, "静态");
    auto *once = r.page->Create<TRaveBand>(side);
    once->Height = 0.3;
    once->BandStyle = {{plBodyHeader}, {poFirst}};
    r.Text(once, "仅首页");
    ASSERT_TRUE(r.Run());
    ASSERT_EQ(r.sink.pages.size(), 3u);
    for (const DrawnPage &p : r.sink.pages)
        EXPECT_EQ(p.Count("静态"), 1);
    EXPECT_TRUE(r.sink.pages[0].Has("仅首页"));
    EXPECT_FALSE(r.sink.pages[1].Has("仅首页"));
}

TEST(ListGeneration, MissingFieldPrintsEmptyAndUnknownTermsVanish) {
    ListReport r(1);
    auto *t = r.page->Create<TRaveDataText>(r.data);
    t->DataView = r.view;
    t->DataField = "'<' + NOPE + Param.Missing + Report.Whatever + NAME + '>'";
    auto *empty = r.page->Create<TRaveDataText>(r.data);
    empty->DataView = r.view;
    empty->DataField = "NOPE";
    auto *formatted = r.page->Create<TRaveDataText>(r.data);
    formatted->DataView = r.view;
    formatted->DataField = "AMOUNT";
    ASSERT_TRUE(r.Run());
    const auto &texts = r.sink.pages[0].texts;
    EXPECT_TRUE(r.sink.pages[0].Has("<R1>"));
    EXPECT_TRUE(r.sink.pages[0].Has("1.5"));  // the typed field's format "0.0"
    // header, row name, the three data texts (one of them empty: not drawn), footer
    EXPECT_EQ(texts.size(), 5u);
}

TEST(ListGeneration, InvisibleBandsPrintNothingAndTallBandsEnd) {
    ListReport r(5, 0.5);
    r.header->Visible = false;
    r.data->Height = 2;  // taller than the region
    ASSERT_TRUE(r.Run());
    EXPECT_EQ(r.sink.pages.size(), 6u);  // one row per page, the footer on its own
    for (const DrawnPage &p : r.sink.pages)
        EXPECT_FALSE(p.Has("标题"));
}

TEST(ListGeneration, JustifyAndTruncatePassThrough) {
    ListReport r(1);
    auto *t = r.Text(r.data, "x");
    t->FontJustify = pjCenter;
    t->Truncate = true;
    ASSERT_TRUE(r.Run());
    const auto &texts = r.sink.pages[0].texts;
    auto it = std::find_if(texts.begin(), texts.end(), [](auto &d) { return d.text == "x"; });
    ASSERT_NE(it, texts.end());
    EXPECT_EQ(it->justify, snapshot::Justify::Center);
    EXPECT_TRUE(it->truncate);
}

TEST(MemoGeneration, WrapsChineseAnywhereAndLatinAtBlanks) {
    struct Case {
        std::string text;
        double width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"一二三四五六七八九十甲乙", 1.0, {"一二三四五", "六七八九十", "甲乙"}},
        {"aaa bbb ccc", 0.75, {"aaa bbb", "ccc"}},
        {"abcdefgh", 0.5, {"abcde", "fgh"}},
        {"ab\ncd", 5, {"ab", "cd"}},
        {"ab中文字", 0.6, {"ab中", "文字"}},
    };
    FixedMeasure m;
    for (const Case &c : cases) {
        EXPECT_EQ(WrapText(m, Font{}, c.text, c.width), c.lines) << c.text;
    }
}

TEST(MemoGeneration, MemoGrowsItsBandAndAnchoredLinesFollow) {
    ListReport r(1);
    auto *memo = r.page->Create<TRaveDataMemo>(r.data);
    memo->DataView = r.view;
    memo->DataField = "'一二三四五六七八九十甲乙'";
    memo->Width = 1.0;
    memo->Height = 0.2;
    auto *left = r.page->Create<TRaveVLine>(r.data);
    left->Height = 0.25;
    left->Anchor = MakeAnchor(anStretch, anMin);
    auto *bottom = r.page->Create<TRaveHLine>(r.data);
    bottom->Top = 0.25;
    bottom->Width = 6;
    bottom->Anchor = MakeAnchor(anSpread, anMin);
    ASSERT_TRUE(r.Run());
    const DrawnPage &p = r.sink.pages[0];
    EXPECT_TRUE(p.Has("一二三四五") && p.Has("六七八九十") && p.Has("甲乙"));
    ASSERT_EQ(p.lines.size(), 2u);
    // Three lines of 0.2 inch: the band is 0.6 high, starting at 0.25.
    EXPECT_NEAR(p.lines[0].y2, 0.25 + 0.6, 1e-9);
    EXPECT_NEAR(p.lines[1].y1, 0.25 + 0.6, 1e-9);
    // The footer follows the grown band.
    EXPECT_NEAR(p.texts.back().top, 0.85, 1e-9);
}

TEST(GenerationErrors, MissingReferencesAreReported) {
    struct Case {
        const char *name;
        std::function<void(ListReport &)> spoil;
        std::string expected;
    };
    const Case cases[] = {
        {"data view", [](ListReport &r) { r.data->DataView.SetUnresolved("Gone"); }, "Gone"},
        {"no data view", [](ListReport &r) { r.data->DataView = nullptr; }, "BandData3"},
        {"controller band", [](ListReport &r) { r.header->ControllerBand.SetUnresolved("BandX"); },
         "BandX"},
        {"calc controller",
         [](ListReport &r) {
             auto *c = r.page->Create<TRaveCalcText>(r.footer, "Calc9");
             c->DataField = "AMOUNT";
         },
         "Calc9"},
        {"connection", [](ListReport &r) { r.view->ConnectionName = "Nobody"; }, "Nobody"},
    };
    for (const Case &c : cases) {
        ListReport r(3);
        c.spoil(r);
        std::string error;
        EXPECT_FALSE(r.Run(&error)) << c.name;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(r.sink.pages.empty()) << c.name;
    }
}

}  // namespace
}  // namespace qrp::pack
