// Generation of reports built in code, checked on the page snapshot stream
// as a StreamReader reads it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine_support.h"
#include "pack/fonts/font_manager.h"
#include "pack/snapshot/placement.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack {
namespace {

using testing::FixedMeasure;
using testing::MemRows;
using testing::ReadPage;
using testing::ReadStream;

// Expected widths, ascents and line spacings in these tests come from this shared manager, so the
// position checks hold only while generation measures text with the same fonts.
FontManager &Fonts() {
    return FontManager::Shared();
}

// A list report: header band, one data band, a footer band, over rows NAME
// (text "R<i>") and AMOUNT (i * 1.5).
struct ListReport {
    // Members are built in this order and destroyed in reverse. The registry must stay first,
    // because the connection and the project are both handed a reference or pointer to it.
    ConnectionRegistry registry;
    TRvDataSetConnection connection{registry};
    TRvProject project{&registry};
    // Str is given this deque along with each row name. Adding at the end of a deque leaves
    // references to its existing strings valid, which a growing vector would not, and it is
    // declared before rows so that it outlives them.
    std::deque<std::string> keep;
    MemRows rows{{"NAME", "AMOUNT"}};
    TRaveReport *report = nullptr;
    TRavePage *page = nullptr;
    TRaveRegion *region = nullptr;
    TRaveBand *header = nullptr;
    TRaveDataBand *data = nullptr;
    TRaveBand *footer = nullptr;
    TRaveDataView *view = nullptr;
    // Kept as a member so that a test can set it up before Run and afterwards look at the raw
    // Stream as well as at the pages read back.
    TRvNDRWriter writer;
    ReadStream stream;

    // Rows are numbered from 1, so count = 100 gives R1 to R100 with amounts 1.5 to 150. The
    // region height decides how many 0.25 inch bands share a page: 9 inches hold 36.
    explicit ListReport(int count, double regionHeight = 9.0) {
        connection.SetName("Myrvds8988");
        for (int i = 1; i <= count; ++i) {
            std::string name = "R";
            name += std::to_string(i);
            rows.Add({MemRows::Str(keep, std::move(name)), testing::Float(i * 1.5)});
        }
        connection.SetDataSet(&rows);
        project.Open();
        view = project.AddDataView();
        // This must be the name given to the connection above; a name that no connection has makes
        // Generate fail.
        view->ConnectionName = "Myrvds8988";
        // Nothing in the basic report prints this field. Tests that add a text for AMOUNT get its
        // "0.0" format through it, while NAME has no typed field and prints as it is.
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
        // poFirst together with poNewPage makes the header print at the start and again on each
        // further page; the footer below has poFirst alone and prints once, after the last row.
        header->BandStyle = {{plBodyHeader}, {poFirst, poNewPage}};
        Text(header, "标题");
        data = page->Create<TRaveDataBand>(region, "BandData3");
        data->Height = 0.25;
        data->DataView = view;
        // Set only now because the data band has to exist first. The header belongs to the rows of
        // this band, and a controller that cannot be resolved is a generation error.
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

    // The new text sits at the parent's left and top edge until the caller moves it. The width of
    // 2 is only a starting value, which some tests replace through the returned pointer.
    TRaveText *Text(TRaveComponent *parent, std::string text) {
        auto *t = page->Create<TRaveText>(parent);
        t->Text = std::move(text);
        t->Width = 2;
        return t;
    }

    // Generates the report and reads the stream back.
    bool Run(std::string *error = nullptr) {
        // The checks in here are EXPECT and not ASSERT, because a failing ASSERT returns without a
        // value and so cannot be used in a function that returns bool.
        EXPECT_TRUE(project.SelectReport(report->Name()));
        // On failure the stream member stays as it was, so Pages() is still empty after a first
        // Run that fails. Tests that want the message pass error.
        if (!project.Generate(writer, error))
            return false;
        EXPECT_TRUE(writer.Stream);
        stream = testing::ReadBack(*writer.Stream);
        return true;
    }
    const std::vector<ReadPage> &Pages() const { return stream.pages; }
};

// Each page holds 36 bands, one of them the header, so the rows split 35 + 35 + 30. The last page
// then has header, R71 to R100 and footer, 32 bands or 8 inches, and the footer needs no fourth
// page.
TEST(ListGeneration, HundredRowsOverThreePagesWithRepeatedHeaderAndOneFooter) {
    ListReport r(100);
    ASSERT_TRUE(r.Run());
    ASSERT_EQ(r.Pages().size(), 3u);
    EXPECT_EQ(r.writer.PageCount(), 3);
    int rowsSeen = 0, footers = 0;
    for (const ReadPage &p : r.Pages()) {
        EXPECT_EQ(p.Count("标题"), 1);
        // The header hangs from the top of the region on every page.
        ASSERT_FALSE(p.texts.empty());
        EXPECT_EQ(p.texts.front().text, "标题");
        // Region and band both start at the page's top, so the first baseline lies exactly one
        // font ascent down.
        EXPECT_NEAR(p.texts.front().baseline, Fonts().Ascent(Font{}), 1e-3);
        // Neither the header's nor the footer's text starts with "R", so this counts row names
        // only.
        for (const auto &t : p.texts)
            rowsSeen += t.text.starts_with("R");
        footers += p.Count("合计");
    }
    EXPECT_EQ(rowsSeen, 100);
    EXPECT_EQ(footers, 1);
    // 35 rows fit under the header in 9 inches; the rest follow in order.
    EXPECT_TRUE(r.Pages()[0].Has("R35"));
    EXPECT_FALSE(r.Pages()[0].Has("R36"));
    // Index 0 is the repeated header, which makes index 1 the first row of the page.
    EXPECT_EQ(r.Pages()[1].texts[1].text, "R36");
    EXPECT_EQ(r.Pages()[2].texts.back().text, "合计");
}

TEST(ListGeneration, StatusPerPageTitleAndPageShape) {
    struct Case {
        double width, height;
        TOrientation orientation;
        std::string format;
        double pageW, pageH;
        int pageO;
        std::vector<std::string> status;
    };
    // Both %p and %P become the number of the page being generated, so "第%P页/%p" gives "第2页/2" on
    // page two. An unknown letter after % and a lone % at the end stay as written.
    const Case cases[] = {
        {8.27,
         11.69,
         poPortrait,
         "正在生成第 %p 页",
         8.27,
         11.69,
         1,
         {"正在生成第 1 页", "正在生成第 2 页"}},
        // A landscape writer turns a portrait-shaped page ...
        {8.27, 11.69, poLandScape, "第%P页/%p", 11.69, 8.27, 2, {"第1页/1", "第2页/2"}},
        // ... but not a page that already is landscape-shaped.
        {11.69, 8.27, poLandScape, "%x %", 11.69, 8.27, 2, {"%x %", "%x %"}},
    };
    for (const Case &c : cases) {
        // Forty rows are more than the 35 that fit under one header, so a second page, and with it
        // a second status text, is needed in each case.
        ListReport r(40);
        r.page->PageWidth = c.width;
        r.page->PageHeight = c.height;
        r.writer.Orientation = c.orientation;
        r.writer.StatusFormat = c.format;
        r.writer.Title = "销售明细";
        std::vector<std::string> status;
        // The callback keeps a reference to the local status, so it may only be called while this
        // pass of the loop lasts, which Run does.
        r.writer.StatusLabel = [&](const std::string &s) { status.push_back(s); };
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(status, c.status) << c.format;
        EXPECT_EQ(r.stream.title, "销售明细");
        ASSERT_EQ(r.Pages().size(), 2u);
        for (const ReadPage &p : r.Pages()) {
            EXPECT_DOUBLE_EQ(p.width, c.pageW) << c.format;
            EXPECT_DOUBLE_EQ(p.height, c.pageH) << c.format;
            EXPECT_EQ(p.orientation, c.pageO) << c.format;
        }
    }
}

TEST(ListGeneration, ScaleAndCopiesLeaveTheStreamAsDesigned) {
    ListReport plain(40);
    ASSERT_TRUE(plain.Run());
    ListReport scaled(40);
    scaled.writer.ScaleX = 50;
    scaled.writer.ScaleY = 75;
    scaled.writer.Copies = 3;
    ASSERT_TRUE(scaled.Run());
    // Comparing the raw bytes also catches differences that ReadBack does not show. It relies on
    // two runs over equal data giving identical streams, so nothing that varies from run to run
    // may be written into one.
    EXPECT_EQ(*scaled.writer.Stream, *plain.writer.Stream);
    // Generation must not reset these settings either; they are still there for whoever uses the
    // writer next.
    EXPECT_EQ(scaled.writer.ScaleX, 50);
    EXPECT_EQ(scaled.writer.Copies, 3);
}

TEST(ListGeneration, TotalsOfEveryKindWithFormats) {
    struct Case {
        TCalcType type;
        std::string format;
        std::string expected;
    };
    // The amounts are 1.5 times 1 to 100: their sum is 1.5 * 5050 = 7575 and their average 75.75.
    // With an empty format the sum prints as "7575" and not "7575.0", so the field's own "0.0"
    // format is not applied to a total.
    const Case cases[] = {
        {ctSum, "#,##0.00", "7,575.00"}, {ctCount, "", "100"},           {ctMin, "0.00", "1.50"},
        {ctMax, "#,##0.0", "150.0"},     {ctAverage, "0.000", "75.750"}, {ctSum, "", "7575"},
    };
    for (const Case &c : cases) {
        ListReport r(100);
        auto *calc = r.page->Create<TRaveCalcText>(r.footer);
        // The controller is the band whose rows are totalled. A calc text without one makes
        // generation fail, as the error test at the end shows.
        calc->Controller = r.data;
        calc->DataView = r.view;
        // The blanks are deliberate: the name has to be trimmed before the field is looked up.
        calc->DataField = " AMOUNT ";
        calc->CalcType = c.type;
        calc->DisplayFormat = c.format;
        calc->Left = 3;
        calc->Width = 1;
        ASSERT_TRUE(r.Run());
        // The calc text was created after the footer's own label, so it is drawn last on the last
        // page.
        const auto &last = r.Pages().back().texts.back();
        EXPECT_EQ(last.text, c.expected) << int(c.type) << " " << c.format;
        EXPECT_NEAR(last.x, 3, 1e-3);
    }
}

// The total is known only once the last page is laid out, yet page one already has to read
// "第1/3页". The number must also be right-justified by its final width and not by that of a
// placeholder.
TEST(ListGeneration, PageNumbersResolveTheTotalOnEveryPage) {
    ListReport r(100);
    auto *footerRegion = r.page->Create<TRaveRegion>(r.page);
    // The main region covers 0 to 9 inches, so this one starts right below it and takes no room
    // from the rows. Its band has no controller and repeats through poNewPage.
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
    ASSERT_EQ(r.Pages().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        std::string expected = "第";
        expected += std::to_string(i + 1);
        expected += "/3页";
        // Find sees the text in one piece only if its runs join without a gap, so this also checks
        // that the total was placed exactly where the text before it ends.
        const testing::ReadText *t = r.Pages()[i].Find(expected);
        ASSERT_NE(t, nullptr) << expected;
        EXPECT_EQ(r.Pages()[i].Count(expected), 1);
        // Right-justified text ends kRightInset short of the box edge, not on the edge itself.
        EXPECT_NEAR(t->end, 6 - snapshot::kRightInset, 1e-4);  // right-justified in its 6 inches
        EXPECT_NEAR(t->baseline, 9 + Fonts().Ascent(Font{}), 1e-3);
    }
}

// A footer region with a page number text "<P1><page><P2><total>页".
TRaveDataText *AddPageNumber(ListReport &r) {
    // Unlike in the test above, the number is left-justified and not truncated.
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
    number->Width = 6;
    // Callers can reach the footer band through the text's Parent() and add more to it.
    return number;
}

TEST(ListGeneration, APageRangeStillCountsEveryPageLaidOut) {
    struct Case {
        int first, last;
        std::vector<std::string> numbers;  // page numbers of the pages written
    };
    // The range picks which pages are written, not how they are numbered: 2 to 9999 writes two
    // pages that still read 2/3 and 3/3. A last page beyond the end is simply not reached.
    const Case cases[] = {
        {2, 9999, {"第2/3页", "第3/3页"}},
        {3, 3, {"第3/3页"}},
        {1, 2, {"第1/3页", "第2/3页"}},
    };
    for (const Case &c : cases) {
        ListReport r(100);
        AddPageNumber(r);
        r.writer.FirstPage = c.first;
        r.writer.LastPage = c.last;
        ASSERT_TRUE(r.Run());
        ASSERT_EQ(r.Pages().size(), c.numbers.size()) << c.first << "-" << c.last;
        // PageCount counts the pages written, not the three laid out.
        EXPECT_EQ(r.writer.PageCount(), static_cast<int>(c.numbers.size()));
        for (size_t i = 0; i < c.numbers.size(); ++i)
            EXPECT_EQ(r.Pages()[i].Count(c.numbers[i]), 1) << c.numbers[i];
    }
}

TEST(MemoGeneration, TotalPagesInADataMemoResolveOnEveryLine) {
    ListReport r(100);
    auto *band = AddPageNumber(r)->Parent();
    // Room for the band the memo grows to, so it repeats on every page.
    static_cast<TRaveRegion *>(band->Parent())->Height = 1;
    auto *memo = r.page->Create<TRaveDataMemo>(band);
    memo->Top = 0;
    memo->Left = 0;
    // Two lines: the second one opens with the total itself.
    memo->DataField = "'共' + Report.TotalPages + '页' + '\n' + Report.TotalPages + '页止'";
    // Wide enough that neither line wraps, so the only line break is the one in the expression.
    memo->Width = 3;
    memo->Height = 0.2;
    ASSERT_TRUE(r.Run());
    ASSERT_EQ(r.Pages().size(), 3u);
    for (const ReadPage &p : r.Pages()) {
        EXPECT_EQ(p.Count("共3页"), 1);
        ASSERT_TRUE(p.Has("3页止"));
        // The second line must sit one line spacing lower, although both lines wait for the page
        // count before their text is complete.
        EXPECT_NEAR(p.Find("3页止")->baseline - p.Find("共3页")->baseline,
                    Fonts().LineSpacing(memo->Font), 1e-3);
    }
}

TEST(ListGeneration, StaticRegionPrintsOnEveryPage) {
    ListReport r(100);
    auto *side = r.page->Create<TRaveRegion>(r.page);
    // Places the region to the right of the 6 inch wide main region. It has no rows of its own and
    // must not change the page count of three.
    side->Left = 7;
    side->Height = 1;
    auto *band = r.page->Create<TRaveBand>(side);
    band->Height = 0.3;
    band->BandStyle = {{plBodyHeader}, {poFirst, poNewPage}};
    r.Text(band, "静态");
    auto *once = r.page->Create<TRaveBand>(side);
    once->Height = 0.3;
    // Without poNewPage the band prints on the first page only, even though its region takes part
    // in the later ones.
    once->BandStyle = {{plBodyHeader}, {poFirst}};
    r.Text(once, "仅首页");
    ASSERT_TRUE(r.Run());
    ASSERT_EQ(r.Pages().size(), 3u);
    for (const ReadPage &p : r.Pages()) {
        EXPECT_EQ(p.Count("静态"), 1);
        EXPECT_NEAR(p.Find("静态")->x, 7, 1e-3);
    }
    EXPECT_TRUE(r.Pages()[0].Has("仅首页"));
    EXPECT_FALSE(r.Pages()[1].Has("仅首页"));
}

TEST(ListGeneration, MissingFieldPrintsEmptyAndUnknownTermsVanish) {
    ListReport r(1);
    auto *t = r.page->Create<TRaveDataText>(r.data);
    t->DataView = r.view;
    // An unknown field, a missing parameter and an unknown report item each add nothing and raise
    // no error, which leaves '<' + "R1" + '>'.
    t->DataField = "'<' + NOPE + Param.Missing + Report.Whatever + NAME + '>'";
    t->Left = 1;
    auto *empty = r.page->Create<TRaveDataText>(r.data);
    empty->DataView = r.view;
    empty->DataField = "NOPE";
    auto *formatted = r.page->Create<TRaveDataText>(r.data);
    formatted->DataView = r.view;
    formatted->DataField = "AMOUNT";
    formatted->Left = 3;
    ASSERT_TRUE(r.Run());
    const ReadPage &p = r.Pages()[0];
    EXPECT_TRUE(p.Has("<R1>"));
    EXPECT_TRUE(p.Has("1.5"));  // the typed field's format "0.0"
    // header, row name, two of the three data texts (the empty one draws nothing), footer
    EXPECT_EQ(p.texts.size(), 5u);
}

TEST(ListGeneration, InvisibleBandsPrintNothingAndTallBandsEnd) {
    ListReport r(5, 0.5);
    r.header->Visible = false;
    // A band that fits on no page must still be printed rather than moved on for ever. Each 2 inch
    // row overfills the 0.5 inch region and takes a page of its own, and the footer then finds no
    // room after the fifth.
    r.data->Height = 2;  // taller than the region
    ASSERT_TRUE(r.Run());
    EXPECT_EQ(r.Pages().size(), 6u);  // one row per page, the footer on its own
    for (const ReadPage &p : r.Pages())
        EXPECT_FALSE(p.Has("标题"));
}

TEST(ListGeneration, TextsJustifyInTheirBoxAndCutAtItsEdges) {
    struct Case {
        TPrintJustify justify;
        bool truncate;
        std::string text;
        double width;
    };
    const Case cases[] = {
        {pjLeft, false, "left", 2},
        {pjCenter, false, "centre", 2},
        {pjRight, false, "right", 2},
        {pjLeft, true, "a long text that does not fit", 0.5},
        {pjRight, true, "一段放不下的中文文字", 0.5},
        {pjLeft, false, "a long text that overflows", 0.5},
    };
    for (const Case &c : cases) {
        ListReport r(1);
        auto *t = r.Text(r.data, c.text);
        t->Left = 1;
        t->Width = c.width;
        t->FontJustify = c.justify;
        t->Truncate = c.truncate;
        ASSERT_TRUE(r.Run());
        const ReadPage &p = r.Pages()[0];
        ASSERT_GE(p.texts.size(), 4u);
        // Texts come back in the order they were drawn, and this one was created in the data band
        // after the row name.
        const testing::ReadText &drawn = p.texts[2];  // header, row name, this text
        double full = Fonts().Width(t->Font, c.text);
        if (!c.truncate) {
            EXPECT_EQ(drawn.text, c.text);
            // The inset is limited to the free space in the box: a right-justified text with less
            // room than kRightInset moves left only by what is free, and one that fills or
            // overflows the box does not move at all.
            double expectedX =
                c.justify == pjLeft ? 1
                : c.justify == pjCenter
                    ? 1 + (c.width - full) / 2
                    : 1 + c.width - full - std::clamp(c.width - full, 0.0, snapshot::kRightInset);
            EXPECT_NEAR(drawn.x, expectedX, 1e-3) << c.text;
            continue;
        }
        // Cut: only glyphs inside the box, a part of the text.
        EXPECT_LT(drawn.text.size(), c.text.size()) << c.text;
        EXPECT_FALSE(drawn.text.empty()) << c.text;
        // The remaining part may lie anywhere in the text, since the cut need not fall at the same
        // end for left and right justification.
        EXPECT_NE(c.text.find(drawn.text), std::string::npos) << drawn.text;
        EXPECT_GE(drawn.x, 1 - 1e-3) << c.text;
        EXPECT_LE(drawn.end, 1 + c.width + 1e-3) << c.text;
    }
}

TEST(MemoGeneration, WrapsChineseAnywhereAndLatinAtBlanks) {
    struct Case {
        std::string text;
        double width;
        std::vector<std::string> lines;
    };
    // For example "一二三四，五六" at 0.8 inch: four characters of 0.2 fill the line, but the comma would
    // then open the next one, so 四 moves down with it. A blank at a break is dropped, and a word
    // without blanks, such as "abcdefgh", is cut between letters.
    const Case cases[] = {
        {"一二三四五六七八九十甲乙", 1.0, {"一二三四五", "六七八九十", "甲乙"}},
        {"aaa bbb ccc", 0.75, {"aaa bbb", "ccc"}},
        {"abcdefgh", 0.5, {"abcde", "fgh"}},
        {"ab\ncd", 5, {"ab", "cd"}},
        {"ab中文字", 0.6, {"ab中", "文字"}},
        // No line starts with closing punctuation nor ends with opening one:
        // the character before moves along.
        {"一二三四，五六", 0.8, {"一二三", "四，五六"}},
        {"一二三四。」五", 0.8, {"一二三", "四。」五"}},
        {"一二三（四五", 0.8, {"一二三", "（四五"}},
        {"一二三《四》", 0.8, {"一二三", "《四》"}},
        {"甲，乙，丙，丁", 0.4, {"甲，", "乙，", "丙，", "丁"}},
        // With no other place to break, the punctuation stays on its line.
        {"一，", 0.2, {"一，"}},
        {"一。」\n二", 0.2, {"一。」", "二"}},
        {"abcd，ef", 0.4, {"abc", "d，", "ef"}},
    };
    // Fixed advances keep the expected breaks independent of the fonts at hand; WrapText is called
    // directly, without generating a report.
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
    // Room for five characters but not for six, so the twelve wrap as 5 + 5 + 2 into three lines.
    // The 0.01 keeps rounding from pushing the fifth one out.
    memo->Width = Fonts().Width(memo->Font, "一二三四五") + 0.01;
    memo->Height = 0.2;
    auto *left = r.page->Create<TRaveVLine>(r.data);
    left->Height = 0.25;
    // The line is as tall as the band was designed. Stretched, it keeps its top and its lower end
    // follows the band's bottom edge.
    left->Anchor = MakeAnchor(anStretch, anMin);
    auto *bottom = r.page->Create<TRaveHLine>(r.data);
    bottom->Top = 0.25;
    bottom->Width = 6;
    // This line lies on the band's designed bottom edge and has to move down as a whole when the
    // band grows.
    bottom->Anchor = MakeAnchor(anSpread, anMin);
    ASSERT_TRUE(r.Run());
    const ReadPage &p = r.Pages()[0];
    EXPECT_TRUE(p.Has("一二三四五") && p.Has("六七八九十") && p.Has("甲乙"));
    ASSERT_EQ(p.lines.size(), 2u);
    double spacing = Fonts().LineSpacing(memo->Font);
    double grown = std::max(0.25, 3 * spacing);
    ASSERT_GT(3 * spacing, 0.25);  // the memo really grows the band
    // The data band starts under the 0.25 inch header.
    EXPECT_NEAR(p.lines[0].y2, 0.25 + grown, 1e-3);
    EXPECT_NEAR(p.lines[1].y1, 0.25 + grown, 1e-3);
    EXPECT_NEAR(p.Find("六七八九十")->baseline - p.Find("一二三四五")->baseline, spacing, 1e-3);
    // The footer follows the grown band.
    EXPECT_NEAR(p.texts.back().baseline, 0.25 + grown + Fonts().Ascent(Font{}), 1e-3);
}

TEST(PictureGeneration, FilesLoadThroughThePictureLoader) {
    struct Case {
        const char *file;
        bool loads;
        int width, height;
        const char *format;
    };
    const Case cases[] = {
        {"red.gif", true, 1, 1, "gif"},
        {"blue-3x2.png", true, 3, 2, "png"},
        {"not-a-picture.png", false, 0, 0, ""},
        {"missing.jpg", false, 0, 0, ""},
    };
    for (const Case &c : cases) {
        TRaveBitmap bitmap;
        // Each case starts with an image already loaded, so a failing load has something to drop.
        ASSERT_TRUE(bitmap.LoadFromFile(QRP_FIXTURES "/pack_engine/red.gif"));
        // A failed load drops the image loaded before.
        std::string path = QRP_FIXTURES "/pack_engine/";
        path += c.file;
        EXPECT_EQ(bitmap.LoadFromFile(path), c.loads) << c.file;
        if (!c.loads) {
            EXPECT_EQ(bitmap.Image(), nullptr) << c.file;
            // The file name must go together with the image, or the bitmap would name a file it
            // does not show.
            EXPECT_TRUE(bitmap.FileName().empty()) << c.file;
            continue;
        }
        ASSERT_NE(bitmap.Image(), nullptr);
        EXPECT_EQ(bitmap.Image()->pixelWidth, c.width) << c.file;
        EXPECT_EQ(bitmap.Image()->pixelHeight, c.height) << c.file;
        EXPECT_EQ(bitmap.Image()->format, c.format) << c.file;
    }
}

TEST(PictureGeneration, APictureOnEveryPageIsStoredOnce) {
    ListReport r(100);
    auto *logo = r.page->Create<TRaveBitmap>(r.header);
    ASSERT_TRUE(logo->LoadFromFile(QRP_FIXTURES "/pack_engine/blue-3x2.png"));
    logo->Left = 4;
    logo->Top = 0.05;
    logo->Width = 0.6;
    logo->Height = 0.2;
    auto *empty = r.page->Create<TRaveBitmap>(r.header);  // no image: prints nothing
    empty->Width = 1;
    empty->Height = 1;
    auto *zero = r.page->Create<TRaveBitmap>(r.header);  // no size: prints nothing
    ASSERT_TRUE(zero->LoadFromFile(QRP_FIXTURES "/pack_engine/red.gif"));
    ASSERT_TRUE(r.Run());
    ASSERT_EQ(r.Pages().size(), 3u);
    // One stored picture for three pages, and the red.gif of the bitmap without a size is not
    // stored either. That is why each use below refers to picture 0.
    EXPECT_EQ(r.stream.pictureCount, 1u);
    for (const ReadPage &p : r.Pages()) {
        ASSERT_EQ(p.pictures.size(), 1u);
        EXPECT_EQ(p.pictures[0].picture, 0u);
        EXPECT_NEAR(p.pictures[0].x, 4, 1e-3);
        EXPECT_NEAR(p.pictures[0].y, 0.05, 1e-3);
        EXPECT_NEAR(p.pictures[0].w, 0.6, 1e-3);
        EXPECT_NEAR(p.pictures[0].h, 0.2, 1e-3);
    }
}

TEST(RectangleGeneration, BordersFillsAndAnchorsFollowTheBand) {
    ListReport r(1);
    auto *memo = r.page->Create<TRaveMemo>(r.data);
    memo->Text = "一二三四五六七八九十甲乙";
    // As in the memo test, this gives three lines, here with a fixed text instead of an
    // expression.
    memo->Width = Fonts().Width(memo->Font, "一二三四五") + 0.01;
    auto *frame = r.page->Create<TRaveRectangle>(r.data);
    frame->Left = 2;
    frame->Width = 1;
    frame->Height = 0.25;
    frame->Anchor = MakeAnchor(anStretch, anMin);
    frame->Color = 0x336699;
    auto *shade = r.page->Create<TRaveRectangle>(r.data);
    shade->Left = 3;
    shade->Width = 1;
    shade->Height = 0.25;
    // A line width of 0 means no border, so this rectangle consists of its fill alone.
    shade->LineWidth = 0;
    shade->Filled = true;
    shade->FillColor = 0xEEEEEE;
    auto *nothing = r.page->Create<TRaveRectangle>(r.data);  // no border, no fill
    nothing->LineWidth = 0;
    nothing->Width = 1;
    ASSERT_TRUE(r.Run());

    std::string error;
    // ReadPage in the test helpers keeps no rectangles, so the stream is opened directly and its
    // operations are searched for them, in drawing order.
    auto reader = snapshot::StreamReader::Open(*r.writer.Stream, &error);
    ASSERT_TRUE(reader) << error;
    std::vector<snapshot::Rect> rects;
    for (const auto &op : reader->ReadPage(0).ops) {
        if (const auto *rect = std::get_if<snapshot::Rect>(&op))
            rects.push_back(*rect);
    }
    // Three rectangles were created; the one with neither border nor fill leaves no operation.
    ASSERT_EQ(rects.size(), 2u);
    double grown = 3 * Fonts().LineSpacing(memo->Font);
    ASSERT_GT(grown, 0.25);
    EXPECT_NEAR(rects[0].x, 2, 1e-3);
    EXPECT_NEAR(rects[0].y, 0.25, 1e-3);  // under the header
    EXPECT_NEAR(rects[0].h, grown, 1e-3);
    EXPECT_EQ(rects[0].stroke, 0x336699u);
    EXPECT_FALSE(rects[0].filled);
    EXPECT_GT(rects[0].lineWidth, 0);
    EXPECT_NEAR(rects[1].h, 0.25, 1e-3);  // anchored to the top: keeps its height
    EXPECT_TRUE(rects[1].filled);
    EXPECT_EQ(rects[1].fill, 0xEEEEEEu);
    EXPECT_EQ(rects[1].lineWidth, 0);
}

TEST(GenerationErrors, MissingReferencesAreReported) {
    struct Case {
        const char *name;
        std::function<void(ListReport &)> spoil;
        std::string expected;
    };
    // An unresolved reference is reported by the name that was not found, such as "Gone". A
    // reference that was never set has no such name, so the message gives the component that lacks
    // it, as with BandData3 and Calc9.
    const Case cases[] = {
        {"data view", [](ListReport &r) { r.data->DataView.SetUnresolved("Gone"); }, "Gone"},
        {"no data view", [](ListReport &r) { r.data->DataView = nullptr; }, "BandData3"},
        {"controller band", [](ListReport &r) { r.header->ControllerBand.SetUnresolved("BandX"); },
         "BandX"},
        {"calc controller",
         [](ListReport &r) {
             // Only the controller is left out; the calc text does have a field to total.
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
        // Only the name has to appear in the message, so its wording may change freely.
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
        // A failed run must leave no stream behind, not even a partial one.
        EXPECT_FALSE(r.writer.Stream) << c.name;
    }
}

}  // namespace
}  // namespace qrp::pack
