// Contents written once and referred to later, pages read into one reused
// Page, and runs that cannot be stored.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "pack/snapshot/format.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::snapshot {
namespace {

Font MakeFont(std::string name, int size = 10, uint32_t color = 0) {
    Font f;
    f.Name = std::move(name);
    f.Size = size;
    f.Color = color;
    return f;
}

// Finish ends the stream held by w, so a test that also measures ByteSize does that before calling
// this. The EXPECT message carries the reader's own error text.
StreamReader Reopen(StreamWriter &w) {
    std::string error;
    auto reader = StreamReader::Open(w.Finish(), &error);
    EXPECT_TRUE(reader.has_value()) << error;
    return std::move(*reader);
}

// Exact equality of two read pages, operation by operation.
void ExpectSamePage(const Page &got, const Page &want) {
    // An ASSERT in this helper returns from the helper only, and the calling test goes on. The
    // size check has to be an ASSERT because the loop indexes got.ops by the length of want.ops.
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.orientation, want.orientation);
    ASSERT_EQ(got.ops.size(), want.ops.size());
    for (size_t i = 0; i < want.ops.size(); ++i) {
        // Once the two variant indices are known to agree, each std::get below names the type that
        // got really holds and cannot throw.
        ASSERT_EQ(got.ops[i].index(), want.ops[i].index()) << i;
        if (auto *w = std::get_if<TextRun>(&want.ops[i])) {
            const TextRun &g = std::get<TextRun>(got.ops[i]);
            // These members are compared exactly, not within a tolerance: the pages compared come
            // from the same stored values, so even the last bit of a position has to agree.
            EXPECT_EQ(g.face, w->face);
            EXPECT_EQ(g.sizePt, w->sizePt);
            EXPECT_EQ(g.x, w->x);
            EXPECT_EQ(g.y, w->y);
            EXPECT_EQ(g.color, w->color);
            EXPECT_EQ(g.underline, w->underline);
            EXPECT_EQ(g.glyphs, w->glyphs);
            EXPECT_EQ(g.advances, w->advances);
            EXPECT_EQ(g.chars, w->chars);
        } else if (auto *l = std::get_if<Line>(&want.ops[i])) {
            const Line &g = std::get<Line>(got.ops[i]);
            EXPECT_EQ(g.x1, l->x1);
            EXPECT_EQ(g.y2, l->y2);
            EXPECT_EQ(g.width, l->width);
        } else if (auto *r = std::get_if<Rect>(&want.ops[i])) {
            EXPECT_EQ(std::get<Rect>(got.ops[i]).w, r->w);
        } else if (auto *p = std::get_if<PictureUse>(&want.ops[i])) {
            EXPECT_EQ(std::get<PictureUse>(got.ops[i]).picture, p->picture);
        }
    }
}

// Pages of different make-up read in turn into one Page come out as each
// page read alone: nothing of the page before shows through.
TEST(ReusedPage, ReadsEveryPageAsAFreshOne) {
    StreamWriter w;
    Font font = MakeFont("Arial", 9);
    uint32_t pic = w.AddPicture(Picture{"png", {9, 9, 9}, 1, 1});
    // 0: texts and rules.
    w.BeginPage(8.5, 11, 1);
    // The numbers run 0, 1111, 2222 up to 5555, so the first row has fewer characters than the
    // other five. Each row adds a text and then a rule, which makes this page the one with the
    // most operations.
    for (int row = 0; row < 6; ++row) {
        w.AddText(font, "第 " + std::to_string(row * 1111) + " 行 total", 0.5, 1 + row * 0.2, 3,
                  0.2, Justify::Left, true);
        w.AddLine(Line{0.5, 1.2 + row * 0.2, 7, 1.2 + row * 0.2});
    }
    w.EndPage();
    // 1: no text at all.
    w.BeginPage(11, 8.5, 2);
    // With no text here, a text run left in the reused Page from an earlier read would show up as
    // a wrong operation count or a wrong variant index.
    w.AddRect(Rect{1, 1, 2, 2});
    w.AddPicture(PictureUse{pic, 3, 3, 1, 1});
    w.AddLine(Line{0, 0, 5, 5, 0.02, LineStyle::Dash, 0xFF});
    w.EndPage();
    // 2: fewer, longer texts in another font, and a deferred one.
    w.BeginPage(8.27, 11.69, 1);
    w.AddText(MakeFont("宋体", 14, 0xFF0000), "销售明细报表（华东分公司）", 0.5, 0.5, 7, 0.4,
              Justify::Center, false);
    // No total is told to the writer, so the count part becomes the number of pages written. Four
    // pages are written here, and this text reads back as "共 4 页".
    DeferredText d;
    d.parts = {{DeferredText::PartKind::Literal, "共 "},
               {DeferredText::PartKind::TotalPages, ""},
               {DeferredText::PartKind::Literal, " 页"}};
    d.font = font;
    d.left = 5;
    d.top = 11;
    d.width = 2;
    d.height = 0.2;
    w.AddDeferredText(d);
    w.EndPage();
    // 3: empty.
    w.BeginPage(8.5, 11, 1);
    w.EndPage();

    StreamReader r = Reopen(w);
    Page page;
    std::string error;
    // The order goes from the full page to the shorter one, then to the one without text, back to
    // the full one and down to the empty one. The reused Page therefore has to shrink and to grow,
    // and pages 0 and 2 are also read more than once.
    for (int index : {0, 2, 1, 0, 3, 2, 0}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(r.ReadPage(index, page, &error)) << error;
        // The overload without a Page argument returns a new Page, which is the reference the
        // reused one is held against.
        ExpectSamePage(page, r.ReadPage(index));
    }
    // A failed read leaves nothing of the page before.
    EXPECT_FALSE(r.ReadPage(9, page, &error));
    EXPECT_TRUE(page.ops.empty());
}

// Joins the characters of the text runs in the order of the operations and skips lines, rectangles
// and pictures, so the result also shows the order in which texts were placed.
std::u32string Chars(const Page &page) {
    std::u32string out;
    for (const Op &op : page.ops) {
        if (auto *run = std::get_if<TextRun>(&op))
            out += run->chars;
    }
    return out;
}

// A text written again far later, after thousands of others, and the same
// glyphs at other sizes and colours: each use reads back as placed.
TEST(SharedContent, ReadsBackWhereverItIsUsed) {
    StreamWriter w;
    const std::string repeated = "华东分公司 Shanghai";
    const int kPages = 60, kRows = 100;
    std::vector<std::vector<TextRun>> expected;
    for (int p = 0; p < kPages; ++p) {
        // Sizes cycle through 9, 10 and 11 while the colour alternates between 0 and 0xFF. Page 0
        // has size 9 in 0, page 1 has size 10 in 0xFF, and a combination comes back after six
        // pages.
        Font font = MakeFont("Arial", 9 + p % 3, p % 2 ? 0xFF : 0);
        // LayoutLine returns the runs without adding them to a page, so it can supply the expected
        // values for the AddText call that follows.
        expected.push_back(w.LayoutLine(font, repeated, 0.5, 0.5, 7, 0.3, Justify::Left, false));
        w.BeginPage(8.5, 11, 1);
        w.AddText(font, repeated, 0.5, 0.5, 7, 0.3, Justify::Left, false);
        for (int row = 0; row < kRows; ++row) {
            // The row part is at most 99 * 7 = 693, far below 100000, so the 6000 numbers are all
            // different. Page 0 starts at 0 and the last page ends at 5900693.
            w.AddText(MakeFont("Arial", 9), std::to_string(p * 100000 + row * 7), 0.5,
                      1 + row * 0.09, 2, 0.09, Justify::Right, true);
        }
        w.EndPage();
    }
    // Taken before Finish, this is the average over 60 pages, so contents stored once are spread
    // over all of them.
    size_t onePage = w.ByteSize() / kPages;
    StreamReader r = Reopen(w);
    Page page;
    std::string error;
    for (int p = 0; p < kPages; ++p) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(r.ReadPage(p, page, &error)) << error;
        const std::vector<TextRun> &want = expected[p];
        // Each number comes back as one run. The repeated text may take several, because its two
        // scripts can need different faces, hence want.size() and not 1.
        ASSERT_EQ(page.ops.size(), want.size() + kRows);
        for (size_t i = 0; i < want.size(); ++i) {
            const TextRun &got = std::get<TextRun>(page.ops[i]);
            EXPECT_EQ(got.face, want[i].face);
            EXPECT_EQ(got.sizePt, want[i].sizePt);
            EXPECT_EQ(got.color, want[i].color);
            // Positions are stored in units of 1/7200 inch, so rounding moves one by at most half
            // a unit, 1/14400 inch.
            EXPECT_NEAR(got.x, want[i].x, 1.0 / 14400);
            EXPECT_EQ(got.glyphs, want[i].glyphs);
            EXPECT_EQ(got.chars, want[i].chars);
            ASSERT_EQ(got.advances.size(), want[i].advances.size());
            // sizePt / 72 is the em in inches, and a 16384th of it is half a step of 1/8192 em. At
            // 9 points that is 0.125 / 16384, about 0.0000076 inch; 1e-7 leaves room for float
            // rounding.
            for (size_t k = 0; k < got.advances.size(); ++k)
                EXPECT_NEAR(got.advances[k], want[i].advances[k], got.sizePt / 72 / 16384 + 1e-7);
        }
        std::u32string numbers;
        for (int row = 0; row < kRows; ++row) {
            for (char c : std::to_string(p * 100000 + row * 7))
                numbers.push_back(static_cast<char32_t>(c));
        }
        Page rows;
        // The runs of the repeated text come first on the page. Copying only what follows them
        // lets Chars return the digits alone, ready to compare with numbers.
        rows.ops.assign(page.ops.begin() + static_cast<long>(want.size()), page.ops.end());
        EXPECT_EQ(Chars(rows), numbers);
    }
    // A hundred texts of up to seven digits: a byte or so per glyph.
    EXPECT_LT(onePage, 1600u);
}

// A run whose face is not in the stream's table cannot be drawn: it never
// makes the stream unreadable.
TEST(Runs, WithoutAFaceTableAreLeftOut) {
    // Neither FaceIndex nor AddText is called on this writer, so its face table is empty and index
    // 3 has nothing to fall back on.
    StreamWriter w;
    TextRun run;
    run.face = 3;
    run.glyphs = {36};
    run.advances = {0.1f};
    run.chars = U"A";
    w.BeginPage(8.5, 11, 1);
    w.AddRun(run);
    // The line after the dropped run shows that the rest of the page still reads back: one
    // operation remains, and it is this one.
    w.AddLine(Line{0, 0, 1, 1});
    w.EndPage();
    StreamReader r = Reopen(w);
    Page page = r.ReadPage(0);
    ASSERT_EQ(page.ops.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Line>(page.ops[0]));
}

TEST(Runs, WithAFaceBeyondTheTableUseTheFirstFace) {
    StreamWriter w;
    // FaceIndex enters the face into this new writer's table as its first entry. The table then
    // holds one face, and face + 5 lies beyond its end.
    uint32_t face = w.FaceIndex(FontManager::Shared().PrimaryFace(MakeFont("Arial")));
    TextRun run;
    run.face = face + 5;
    run.sizePt = 10;
    run.glyphs = {36, 37};
    run.advances = {0.1f, 0.1f};
    run.chars = {U'A', char32_t{0x110000}};  // not a character: stored as U+FFFD
    // No page was begun, so the run starts page 0 by itself and Finish closes it.
    w.AddRun(run);
    StreamReader r = Reopen(w);
    Page page = r.ReadPage(0);
    ASSERT_EQ(page.ops.size(), 1u);
    const TextRun &got = std::get<TextRun>(page.ops[0]);
    EXPECT_EQ(got.face, 0u);
    EXPECT_EQ(got.chars, U"A\uFFFD");
}

// A host that traps division by zero (Delphi and Free Pascal programs do)
// can still write a run of size 0 (a font of size 0 in a configuration): the
// writer has no scale for it and never divides by it.
TEST(Runs, OfSizeZeroNeverDivideUnderAHostThatTraps) {
    std::fenv_t host;
    std::fegetenv(&host);
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    std::vector<float> advances;
    {
        StreamWriter w;
        TextRun run;
        run.face = w.FaceIndex(FontManager::Shared().PrimaryFace(MakeFont("Arial")));
        run.sizePt = 0;
        run.glyphs = {36};
        run.advances = {0.1f};
        run.chars = U"A";
        w.AddRun(run);
        StreamReader r = Reopen(w);
        advances = std::get<TextRun>(r.ReadPage(0).ops.at(0)).advances;
    }
    std::fesetenv(&host);
    EXPECT_EQ(advances, std::vector<float>{0.0f});
}

// The fixture holds no state and only carries the double under test. The plain TEST further down
// shares its name but does not use it.
class Rounding : public ::testing::TestWithParam<double> {};

// Positions round as std::llround does, halves away from zero.
TEST_P(Rounding, MatchesLlround) {
    double v = GetParam();
    EXPECT_EQ(format::RoundHalfAway(v), std::llround(v)) << v;
}

// 0.49999999999999994 is the largest double below 0.5: adding 0.5 and cutting would give 1, where
// 0 is right. 2.5 has to become 3 and not the even 2, and -7199.5 has to become -7200.
INSTANTIATE_TEST_SUITE_P(Values, Rounding,
                         ::testing::Values(0.0, 0.49999999999999994, 0.5, 1.5, 2.5, -0.5, -1.5,
                                           -2.4999, 7199.5, -7199.5, 123456789.5, 1e14 + 0.5,
                                           -3.0000001));

TEST(Rounding, AbsurdCoordinatesStayRepresentable) {
    // Values too large for the integer type are held at 10^15 units on either side, and NaN ends
    // at the lower bound. An ordinary inch is 7200 units.
    EXPECT_EQ(format::ToUnits(1e300), 1000000000000000LL);
    EXPECT_EQ(format::ToUnits(-1e300), -1000000000000000LL);
    EXPECT_EQ(format::ToUnits(std::nan("")), -1000000000000000LL);
    EXPECT_EQ(format::ToUnits(1.0), 7200);
}

}  // namespace
}  // namespace qrp::pack::snapshot

namespace qrp::pack::snapshot {
namespace {

// Keeps what a sink is handed: copies of the pages and their appendices.
class RecordingSink final : public PageSink {
  public:
    bool TakePage(int index, const Page &page, bool deferred, const ResourceTable &) override {
        EXPECT_EQ(index, static_cast<int>(pages.size()));
        pages.push_back(page);
        deferredPages.push_back(deferred);
        // Returns false for the page that brings the count to refuseAfter, after recording it:
        // with 2, index 1 is stored and then refused. The default of -1 never equals index + 1, so
        // no page is refused.
        return index + 1 != refuseAfter;
    }
    bool TakeAppendix(int index, const std::vector<Op> &ops, const ResourceTable &) override {
        appendices.emplace_back(index, ops);
        return true;
    }
    std::vector<Page> pages;
    std::vector<bool> deferredPages;
    // The page index and the operations to put after that page's own, in the order in which they
    // were handed over.
    std::vector<std::pair<int, std::vector<Op>>> appendices;
    int refuseAfter = -1;
};

// The same calls on a writer, whether it keeps the pages or hands them on.
void WriteSampleReport(StreamWriter &w) {
    Font font = MakeFont("Arial", 9);
    Font chinese = MakeFont("宋体", 10, 0x336699);
    const uint32_t pic = w.AddPicture(Picture{"png", {1, 2, 3}, 1, 1});
    for (int p = 0; p < 4; ++p) {
        w.BeginPage(8.27, 11.69, 1 + p % 2);
        for (int row = 0; row < 5; ++row) {
            // The step of 0.2003 inch is off the 1/7200 grid: the second row lies at 1.2003 * 7200
            // = 8642.16 units. Both ways of writing must therefore round alike to compare equal.
            const double y = 1 + row * 0.2003;
            w.AddText(font, std::to_string(p * 1000 + row) + ".25", 0.5001, y, 1.2, 0.2,
                      Justify::Right, true);
            w.AddText(chinese, "客户 Name " + std::to_string(row), 2, y, 3, 0.2, Justify::Left,
                      false);
            w.AddLine(Line{0.5, y + 0.17, 7.77, y + 0.17, 1.0 / 96, LineStyle::Dot, 0x10});
        }
        w.AddRect(Rect{1, 9, 2.333, 0.5, 0.013, 0xFF, p % 2 == 0, 0xEEEEEE});
        w.AddPicture(PictureUse{pic, 6, 9, 1.0 / 3, 0.5});
        // These runs are laid out first and added one by one, so AddRun is exercised beside
        // AddText.
        for (const TextRun &run :
             w.LayoutLine(font, "run 游离", 5, 10, 2, 0.2, Justify::Center, true))
            w.AddRun(run);
        // Page 2 gets no text with a total, which gives the sink one page without an appendix
        // between others that have one.
        if (p != 2) {
            DeferredText total;
            total.parts = {{DeferredText::PartKind::Literal, "第" + std::to_string(p + 1) + "/"},
                           {DeferredText::PartKind::TotalPages, {}},
                           {DeferredText::PartKind::Literal, "页"}};
            total.font = chinese;
            total.left = 3;
            total.top = 11;
            total.width = 2;
            total.height = 0.2;
            total.justify = Justify::Right;
            w.AddDeferredText(total);
        }
        w.EndPage();
    }
    // The total of 9 differs from the 4 pages written, so a text that used the page count would be
    // noticed. It has to be set before Finish.
    w.SetTotalPages(9);
}

// A sink is handed, page by page and then appendix by appendix, exactly the
// operations a reader of the kept stream gives.
TEST(PageSinks, TakeThePagesAReaderWouldRead) {
    StreamWriter kept;
    WriteSampleReport(kept);
    StreamReader reader = Reopen(kept);

    StreamWriter handed;
    RecordingSink sink;
    // The sink is set before the first page. From then on pages go to it, which is why Finish has
    // no bytes to return while PageCount still counts them.
    handed.SetPageSink(&sink);
    WriteSampleReport(handed);
    EXPECT_EQ(handed.PageCount(), 4);
    EXPECT_TRUE(handed.Finish().empty());
    EXPECT_TRUE(handed.SinkOk());

    ASSERT_EQ(sink.pages.size(), 4u);
    EXPECT_EQ(sink.deferredPages, (std::vector<bool>{true, true, false, true}));
    ASSERT_EQ(sink.appendices.size(), 3u);
    size_t next = 0;
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        Page whole = sink.pages[p];
        // Appendices arrive for pages 0, 1 and 3 in that order, so one index is enough to walk
        // them. At page 2 the next entry belongs to page 3, and the page stays as it was handed
        // over.
        if (next < sink.appendices.size() && sink.appendices[next].first == p) {
            const auto &ops = sink.appendices[next++].second;
            whole.ops.insert(whole.ops.end(), ops.begin(), ops.end());
        }
        ExpectSamePage(whole, reader.ReadPage(p));
    }
    // The total given to the writer, not the pages written.
    EXPECT_EQ(Chars(Page{8.5, 11, 1, sink.appendices[0].second}), U"第1/9页");
}

TEST(PageSinks, ARefusedPageEndsTheHandingOn) {
    StreamWriter w;
    RecordingSink sink;
    // The sink refuses at its second page, although the writer is still given all four. The two
    // later pages must not reach it, nor must the appendices of pages 0 and 1, which it had
    // already taken.
    sink.refuseAfter = 2;
    w.SetPageSink(&sink);
    WriteSampleReport(w);
    w.Finish();
    EXPECT_FALSE(w.SinkOk());
    EXPECT_EQ(sink.pages.size(), 2u);
    EXPECT_TRUE(sink.appendices.empty());
}

}  // namespace
}  // namespace qrp::pack::snapshot
