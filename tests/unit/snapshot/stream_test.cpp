/*
 * Builds report pages with StreamWriter, finishes the stream and checks what StreamReader gives
 * back: operations, pictures, titles, page counts and text positions. Most tests go through
 * Reopen, which finishes the writer, so whatever belongs to the stream, such as its title or a
 * told page total, has to be set before that call. Expected text positions come from LayoutLine or
 * from widths and ascents measured by the shared FontManager, so the results depend on the fonts
 * it finds. Some tests call LayoutLine directly and need no stream. Stored positions are compared
 * within kPos, half a storage step, while laid-out runs that were never stored get tighter limits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "pack/fonts/utf8.h"
#include "pack/snapshot/placement.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::snapshot {
namespace {

// Positions are kept to 1/7200 inch.
constexpr double kPos = 1.0 / 14400 + 1e-12;

Font MakeFont(std::string name, int size = 10, uint8_t style = 0, uint32_t color = 0) {
    Font f;
    f.Name = std::move(name);
    f.Size = size;
    f.Style = style;
    f.Color = color;
    return f;
}

// Finishes the writer as a side effect, so anything measured on the unfinished stream, such as
// ByteSize, has to be taken first. The check is an EXPECT because gtest's ASSERT macros return
// without a value and cannot be used in a function that returns one.
StreamReader Reopen(StreamWriter &w) {
    std::string error;
    auto reader = StreamReader::Open(w.Finish(), &error);
    EXPECT_TRUE(reader.has_value()) << error;
    return std::move(*reader);
}

// Joins the characters of the text runs in page order and passes over other operations. A text
// split into several runs by a change of face therefore compares as one string.
std::u32string Chars(const Page &page) {
    std::u32string out;
    for (const Op &op : page.ops) {
        if (auto *run = std::get_if<TextRun>(&op))
            out += run->chars;
    }
    return out;
}

// Glyphs, characters, colours and flags must match exactly; only positions, advances and the point
// size get a tolerance. The size check before the loop is an ASSERT so that the indexing never
// runs past the shorter list, but it leaves this helper only, and the calling test goes on.
void ExpectSameRun(const TextRun &got, const TextRun &want) {
    EXPECT_EQ(got.face, want.face);
    EXPECT_FLOAT_EQ(got.sizePt, want.sizePt);
    EXPECT_NEAR(got.x, want.x, kPos);
    EXPECT_NEAR(got.y, want.y, kPos);
    EXPECT_EQ(got.color, want.color);
    EXPECT_EQ(got.underline, want.underline);
    EXPECT_EQ(got.strikeOut, want.strikeOut);
    EXPECT_EQ(got.glyphs, want.glyphs);
    EXPECT_EQ(got.chars, want.chars);
    ASSERT_EQ(got.advances.size(), want.advances.size());
    // The limit is half a step, converted to inches. At 9 pt an em is 9/72 = 0.125 inch, so half
    // of 1/8192 em is about 0.0000076 inch; the extra 1e-7 leaves room for float arithmetic.
    for (size_t i = 0; i < got.advances.size(); ++i) {
        // Advances are kept to 1/8192 em.
        EXPECT_NEAR(got.advances[i], want.advances[i], want.sizePt / 72 / 16384 + 1e-7);
    }
}

// Every kind of operation, written alone on a page and read back.
TEST(SnapshotStream, EveryOperationRoundTrips) {
    StreamWriter w;
    // The face has to be entered in the writer's table before a run can refer to it; the index
    // returned is looked up again in the reader's Faces() below.
    uint32_t face = w.FaceIndex(FontManager::Shared().PrimaryFace(MakeFont("Arial")));
    TextRun run;
    run.face = face;
    run.sizePt = 9;
    run.x = 1.25;
    run.y = 2.5;
    run.color = 0x123456;
    run.underline = true;
    run.strikeOut = true;
    // The three lists run in parallel: entry i of each gives a glyph, its advance and its
    // character.
    run.glyphs = {36, 37, 1200};
    run.advances = {0.0834f, 0.07f, 0.125f};
    run.chars = U"AB合";
    Line dotted{0.5, 1, 7.5, 1, 2.0 / 96, LineStyle::Dot, 0xFF0000};
    // Runs from the bottom up, so storing the ends in sorted order would fail the y1 and y2
    // checks.
    Line dashed{3, 9.75, 3, 0.25, 0.01, LineStyle::Dash, 0};
    // Edge values: a negative start, coordinates of zero and a width of zero all have to survive
    // storage.
    Line solid{-0.1, 0, 0, 0, 0, LineStyle::Solid, 0xABCDEF};
    // The fill colour is compared even though filled is false, so the stream has to carry it for
    // unfilled rectangles too.
    Rect framed{1, 1, 6.5, 2.25, 1.0 / 72, 0x00FF00, false, 0xFFFFFF};
    Rect filled{0, 10, 8.5, 1, 0, 0, true, 0xE0E0E0};
    uint32_t pic = w.AddPicture(Picture{"png", {1, 2, 3, 4}, 2, 2});
    PictureUse use{pic, 0.75, 0.5, 1.5, 0.8};

    // Each operation gets a page of its own, so ops[i] is also what page i is expected to hold.
    const std::vector<Op> ops = {run, dotted, dashed, solid, framed, filled, use};
    for (const Op &op : ops) {
        w.BeginPage(8.27, 11.69, 2);
        std::visit(
            [&](const auto &o) {
                using T = std::decay_t<decltype(o)>;
                // These have to be if constexpr rather than plain if: the lambda is instantiated
                // for each kind of operation, and a call such as AddLine with a TextRun would not
                // compile unless its branch were discarded.
                if constexpr (std::is_same_v<T, TextRun>)
                    w.AddRun(o);
                if constexpr (std::is_same_v<T, Line>)
                    w.AddLine(o);
                if constexpr (std::is_same_v<T, Rect>)
                    w.AddRect(o);
                if constexpr (std::is_same_v<T, PictureUse>)
                    w.AddPicture(o);
            },
            op);
        w.EndPage();
    }
    w.SetTitle("销售日报");
    StreamReader r = Reopen(w);
    ASSERT_EQ(r.PageCount(), static_cast<int>(ops.size()));
    EXPECT_EQ(r.Title(), "销售日报");
    ASSERT_EQ(r.PictureCount(), 1u);
    EXPECT_EQ(r.GetPicture(pic).data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(r.GetPicture(pic).format, "png");
    EXPECT_EQ(r.GetPicture(pic).pixelWidth, 2);
    ASSERT_GT(r.Faces().size(), face);
    // Arial is expected to resolve to the Liberation Sans file, so the test needs that font where
    // it runs.
    EXPECT_TRUE(r.Faces()[face].file.ends_with("LiberationSans-Regular.ttf"));

    // Read from the last page back: access is random.
    for (int i = r.PageCount() - 1; i >= 0; --i) {
        SCOPED_TRACE(i);
        Page page;
        std::string error;
        ASSERT_TRUE(r.ReadPage(i, page, &error)) << error;
        EXPECT_DOUBLE_EQ(page.width, 8.27);
        EXPECT_DOUBLE_EQ(page.height, 11.69);
        EXPECT_EQ(page.orientation, 2);
        ASSERT_EQ(page.ops.size(), 1u);
        // Once the kinds are known to agree, the std::get calls on ops[i] below cannot throw. The
        // ASSERT stops the test before they are reached otherwise.
        ASSERT_EQ(page.ops[0].index(), ops[i].index());
        if (auto *got = std::get_if<TextRun>(&page.ops[0]))
            ExpectSameRun(*got, run);
        if (auto *got = std::get_if<Line>(&page.ops[0])) {
            const Line &want = std::get<Line>(ops[i]);
            EXPECT_NEAR(got->x1, want.x1, kPos);
            EXPECT_NEAR(got->y1, want.y1, kPos);
            EXPECT_NEAR(got->x2, want.x2, kPos);
            EXPECT_NEAR(got->y2, want.y2, kPos);
            // Line widths get gtest's tight double comparison, within 4 units in the last place,
            // not the half step allowed for positions.
            EXPECT_DOUBLE_EQ(got->width, want.width);
            EXPECT_EQ(got->style, want.style);
            EXPECT_EQ(got->color, want.color);
        }
        if (auto *got = std::get_if<Rect>(&page.ops[0])) {
            const Rect &want = std::get<Rect>(ops[i]);
            EXPECT_NEAR(got->x, want.x, kPos);
            EXPECT_NEAR(got->y, want.y, kPos);
            EXPECT_NEAR(got->w, want.w, kPos);
            EXPECT_NEAR(got->h, want.h, kPos);
            EXPECT_DOUBLE_EQ(got->lineWidth, want.lineWidth);
            EXPECT_EQ(got->stroke, want.stroke);
            EXPECT_EQ(got->filled, want.filled);
            EXPECT_EQ(got->fill, want.fill);
        }
        if (auto *got = std::get_if<PictureUse>(&page.ops[0])) {
            EXPECT_EQ(got->picture, use.picture);
            EXPECT_NEAR(got->x, use.x, kPos);
            EXPECT_NEAR(got->y, use.y, kPos);
            EXPECT_NEAR(got->w, use.w, kPos);
            EXPECT_NEAR(got->h, use.h, kPos);
        }
    }
    // Out of range: an error, an empty page.
    std::string error;
    Page page;
    // Pages count from 0, so ops.size(), here 7, is one past the last. The -1 below goes through
    // the form that returns the page, which must give an empty page without being handed an error
    // string.
    EXPECT_FALSE(r.ReadPage(ops.size(), page, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(r.ReadPage(-1).ops.empty());
}

// Alternates red underlined text with black rules, so a colour carried over from one operation to
// the next would show. Each text is expected to come out as a single run, which puts row n's text
// at 2n and its rule at 2n + 1, 60 operations in all.
TEST(SnapshotStream, OperationsKeepTheirOrderAndStateAcrossAPage) {
    StreamWriter w;
    w.BeginPage(8.5, 11, 1);
    Font red = MakeFont("宋体", 12, fsUnderline, 0xFF0000);
    for (int row = 0; row < 30; ++row) {
        double y = 1 + row * 0.2;
        w.AddText(red, "合计 " + std::to_string(row), 1, y, 2, 0.2, Justify::Left, false);
        w.AddLine(Line{1, y + 0.2, 7, y + 0.2, 1.0 / 96, LineStyle::Solid, 0});
    }
    w.EndPage();
    StreamReader r = Reopen(w);
    Page page = r.ReadPage(0);
    ASSERT_EQ(page.ops.size(), 60u);
    for (int row = 0; row < 30; ++row) {
        const auto &run = std::get<TextRun>(page.ops[2 * row]);
        const auto &line = std::get<Line>(page.ops[2 * row + 1]);
        EXPECT_EQ(run.color, 0xFF0000u);
        EXPECT_TRUE(run.underline);
        EXPECT_FLOAT_EQ(run.sizePt, 12);
        EXPECT_NEAR(line.y1, 1 + row * 0.2 + 0.2, kPos);
        EXPECT_EQ(line.color, 0u);
    }
    // Four characters, not bytes: two Chinese characters, a space and the digit of row 0.
    EXPECT_EQ(Chars(page).substr(0, 4), U"合计 0");
}

// Pictures are matched by content: equal bytes give the same index, and a difference in the last
// byte alone gives a new one. Sharing does not merge uses, so the page still holds two operations
// for the one picture it draws twice.
TEST(SnapshotStream, PicturesAreStoredOnce) {
    StreamWriter w;
    uint32_t a = w.AddPicture(Picture{"jpeg", {9, 9, 9}, 1, 1});
    uint32_t b = w.AddPicture(Picture{"jpeg", {9, 9, 9}, 1, 1});
    uint32_t c = w.AddPicture(Picture{"jpeg", {9, 9, 8}, 1, 1});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    w.BeginPage(8.5, 11, 1);
    w.AddPicture(PictureUse{a, 0, 0, 1, 1});
    w.AddPicture(PictureUse{b, 1, 1, 1, 1});
    w.EndPage();
    StreamReader r = Reopen(w);
    EXPECT_EQ(r.PictureCount(), 2u);
    EXPECT_EQ(r.ReadPage(0).ops.size(), 2u);
}

TEST(SnapshotStream, ReportsEachFinishedPageWithItsStatus) {
    struct Case {
        const char *format;
        std::vector<std::string> status;
    };
    // A null format leaves the writer's default in place. Both %P and %p become the page number
    // counted from 1, while a percent sign followed by anything else, or by nothing, stays as
    // written.
    const Case cases[] = {
        {nullptr, {"正在生成第 1 页", "正在生成第 2 页", "正在生成第 3 页"}},
        {"Page %P (%p)", {"Page 1 (1)", "Page 2 (2)", "Page 3 (3)"}},
        {"100% done %", {"100% done %", "100% done %", "100% done %"}},
    };
    for (const Case &c : cases) {
        StreamWriter w;
        if (c.format)
            w.SetStatusFormat(c.format);
        std::vector<int> pages;
        std::vector<std::string> status;
        w.SetPageCallback([&](int page, const std::string &s) {
            pages.push_back(page);
            status.push_back(s);
        });
        for (int i = 0; i < 3; ++i) {
            w.BeginPage(8.5, 11, 1);
            w.AddLine(Line{});
            w.EndPage();
        }
        // Finish has not been called, so the reports must already have arrived by the time the
        // last EndPage returns.
        EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(w.PageCount(), 3);
    }
}

TEST(SnapshotStream, TextOutsideAPageStartsOneAndFinishClosesIt) {
    StreamWriter w;
    w.AddText(MakeFont("Arial"), "loose", 0, 0, 1, 0.2, Justify::Left, false);
    StreamReader r = Reopen(w);
    ASSERT_EQ(r.PageCount(), 1);
    EXPECT_EQ(Chars(r.ReadPage(0)), U"loose");
}

// One text and the width of its box in inches; the box's left, top and height are fixed in the
// test.
struct PlacementCase {
    Justify justify;
    bool truncate;
    const char *text;
    double boxWidth;
};

class TextPlacement : public ::testing::TestWithParam<PlacementCase> {};

// Direct and deferred texts place alike, as LayoutLine says.
TEST_P(TextPlacement, HangsFromTheBoxTopAndJustifies) {
    const PlacementCase &c = GetParam();
    FontManager &fonts = FontManager::Shared();
    Font font = MakeFont("Arial", 10, fsStrikeOut, 0x0000FF);
    const double left = 1, top = 2, height = 0.3;
    // Measured apart from the layout, so that the expected start and baseline below are worked out
    // independently of LayoutLine.
    double width = fonts.Width(font, c.text);
    double ascent = fonts.Ascent(font);

    StreamWriter w;
    w.BeginPage(8.5, 11, 1);
    w.AddText(font, c.text, left, top, c.boxWidth, height, c.justify, c.truncate);
    // A deferred text with a single literal part resolves to the same string as the direct call,
    // so any difference in the runs must come from placement.
    DeferredText d;
    d.parts = {{DeferredText::PartKind::Literal, c.text}};
    d.font = font;
    d.left = left;
    d.top = top;
    d.width = c.boxWidth;
    d.height = height;
    d.justify = c.justify;
    d.truncate = c.truncate;
    w.AddDeferredText(d);
    // LayoutLine returns runs without adding them to the open page. The page must therefore hold
    // exactly twice their number: the direct runs first, then the deferred ones.
    std::vector<TextRun> laid =
        w.LayoutLine(font, c.text, left, top, c.boxWidth, height, c.justify, c.truncate);
    w.EndPage();
    StreamReader r = Reopen(w);
    Page page = r.ReadPage(0);
    ASSERT_EQ(page.ops.size(), 2 * laid.size());
    for (size_t i = 0; i < laid.size(); ++i) {
        ExpectSameRun(std::get<TextRun>(page.ops[i]), laid[i]);
        ExpectSameRun(std::get<TextRun>(page.ops[laid.size() + i]), laid[i]);
    }

    ASSERT_FALSE(laid.empty());
    const TextRun &first = laid.front();
    // A run's y is its baseline, the box top plus the font's ascent; the box height plays no part.
    EXPECT_DOUBLE_EQ(first.y, top + ascent);
    EXPECT_TRUE(first.strikeOut);
    EXPECT_FALSE(first.underline);
    EXPECT_EQ(first.color, 0x0000FFu);
    // The end of the line is the origin of the last run plus that run's advances, since each run
    // carries its own x.
    double start = first.x, end = laid.back().x;
    for (float a : laid.back().advances)
        end += a;
    size_t kept = 0;
    for (const TextRun &run : laid)
        kept += run.chars.size();

    bool fits = width <= c.boxWidth;
    if (fits || !c.truncate) {
        // Characters are counted after decoding, because the UTF-8 length would be wrong: "Total
        // 合计" is 8 characters but 12 bytes.
        EXPECT_EQ(kept, DecodeUtf8(c.text).size());
        const double spare = c.boxWidth - width;
        // Right-justified text gives up at most kRightInset of its spare room. When the text is
        // too wide, spare is negative and the clamp yields 0, so its end sits on the box's right
        // edge. With a width of 2 in a box of 0.5 starting at 1, spare is -1.5, the start is -0.5
        // and the end is 1.5.
        double expectedStart = c.justify == Justify::Left ? left
                               : c.justify == Justify::Right
                                   ? left + spare - std::clamp(spare, 0.0, kRightInset)
                                   : left + spare / 2;
        EXPECT_NEAR(start, expectedStart, 1e-9);
        EXPECT_NEAR(end - start, width, 1e-6);
    } else {
        // Cut: nothing crosses the box's edges, and something was left out.
        EXPECT_GE(start, left - 1e-9);
        EXPECT_LE(end, left + c.boxWidth + 1e-6);
        EXPECT_LT(end - start, width);
    }
}

// The first three texts fit, so truncation must leave them whole. The next three are cut, and the
// last two run over the box uncut.
INSTANTIATE_TEST_SUITE_P(
    Boxes, TextPlacement,
    ::testing::Values(PlacementCase{Justify::Left, true, "Total 合计", 3},
                      PlacementCase{Justify::Center, true, "Total 合计", 3},
                      PlacementCase{Justify::Right, true, "Total 合计", 3},
                      PlacementCase{Justify::Left, true, "A rather long text for its box", 0.5},
                      PlacementCase{Justify::Right, true, "A rather long text for its box", 0.5},
                      PlacementCase{Justify::Center, true, "A rather long text for its box", 0.5},
                      PlacementCase{Justify::Left, false, "A rather long text for its box", 0.5},
                      PlacementCase{Justify::Right, false, "A rather long text for its box", 0.5}));

// A right-justified amount keeps off the rule at its box's edge when the
// box has room, and a text that just fills its box loses no glyph to it.
TEST(SnapshotStream, RightJustifiedTextKeepsOffTheEdgeOnlyWithRoomToSpare) {
    Font font = MakeFont("Arial");
    const std::string text = "1,849,739,229.89";
    const double w = FontManager::Shared().Width(font, text);
    // The expected end is the box width less the spare room clamped to 0..kRightInset. With 0.1 to
    // spare the full inset applies. With half an inset to spare, all of it goes to the gap, so the
    // text starts at 0 and ends at w. With none, it fills the box.
    const struct {
        double box, end;
    } cases[] = {{w + 0.1, w + 0.1 - kRightInset}, {w + kRightInset / 2, w}, {w, w}};
    for (const auto &c : cases) {
        auto runs =
            LayoutLine(FontManager::Shared(), font, text, 0, 0, c.box, 1, Justify::Right, true);
        ASSERT_FALSE(runs.empty());
        double end = runs.back().x;
        for (float a : runs.back().advances)
            end += a;
        size_t kept = 0;
        for (const TextRun &run : runs)
            kept += run.chars.size();
        // Truncation is on, so an inset that pushed the text past the left edge would show up here
        // as a missing character.
        EXPECT_EQ(kept, text.size()) << c.box;
        EXPECT_NEAR(end, c.end, 1e-6) << c.box;
    }
}

// The expected strings rely on the ten digits having equal advances: half the full width then
// holds exactly five, and the glyph that just reaches the edge must be kept. Left justification
// drops the end of the text, right justification its beginning.
TEST(SnapshotStream, TruncationCutsAtTheEdgeTheTextRunsOver) {
    Font font = MakeFont("Arial");
    const std::string text = "0123456789";
    double w = FontManager::Shared().Width(font, text);
    auto laidLeft =
        LayoutLine(FontManager::Shared(), font, text, 0, 0, w / 2, 1, Justify::Left, true);
    auto laidRight =
        LayoutLine(FontManager::Shared(), font, text, 0, 0, w / 2, 1, Justify::Right, true);
    ASSERT_EQ(laidLeft.size(), 1u);
    ASSERT_EQ(laidRight.size(), 1u);
    EXPECT_EQ(laidLeft[0].chars, U"01234");
    EXPECT_EQ(laidRight[0].chars, U"56789");
}

TEST(SnapshotStream, AHugeTruncatedTextShowsWhatItsFirstCharactersShow) {
    // A cell of megabytes in a narrow column: what shows is the same as for
    // its first characters, the right-justified tail the same as for its last.
    Font font = MakeFont("宋体", 9);
    std::string huge;
    for (int i = 0; huge.size() < (2u << 20); ++i)
        huge += "文字" + std::to_string(i % 10);
    // Each unit is 7 bytes, two characters of 3 and a digit. 300 bytes are 42 units and 6 bytes,
    // so the head ends between characters. The tail begins one byte into a unit, inside a
    // character, but that broken start lies some 10 inches left of the box's right edge and never
    // shows in a width of 1.5.
    const std::string head = huge.substr(0, 300), tail = huge.substr(huge.size() - 300);
    auto runs = [&](const std::string &text, Justify justify) {
        auto laid = LayoutLine(FontManager::Shared(), font, text, 0.5, 0, 1.5, 0.2, justify, true);
        std::vector<std::pair<double, std::u32string>> out;
        for (const TextRun &r : laid)
            out.emplace_back(r.x, r.chars);
        return out;
    };
    // Pointers in the tuples keep the text of megabytes from being copied into the list.
    for (auto [text, part, justify] :
         {std::tuple{&huge, &head, Justify::Left}, std::tuple{&huge, &tail, Justify::Right}}) {
        const auto whole = runs(*text, justify), expected = runs(*part, justify);
        ASSERT_EQ(whole.size(), expected.size());
        ASSERT_FALSE(whole.empty());
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(whole[i].second, expected[i].second);
            EXPECT_NEAR(whole[i].first, expected[i].first, 1e-6);
        }
    }
}

TEST(SnapshotStream, TotalPagesAreResolvedWhenFinished) {
    FontManager &fonts = FontManager::Shared();
    Font font = MakeFont("宋体", 9);
    const double left = 5, width = 2.5, right = left + width;
    StreamWriter w;
    for (int page = 1; page <= 3; ++page) {
        w.BeginPage(8.5, 11, 1);
        DeferredText d;
        d.parts = {{DeferredText::PartKind::Literal, "第" + std::to_string(page) + "/"},
                   {DeferredText::PartKind::TotalPages, ""},
                   {DeferredText::PartKind::Literal, "页"}};
        d.font = font;
        d.left = left;
        d.top = 10.5;
        d.width = width;
        d.height = 0.2;
        d.justify = Justify::Right;
        w.AddDeferredText(d);
        w.AddLine(Line{0.5, 10.4, 8, 10.4});
        w.EndPage();
    }
    StreamReader r = Reopen(w);
    ASSERT_EQ(r.PageCount(), 3);
    for (int page = 0; page < 3; ++page) {
        Page p = r.ReadPage(page);
        std::string expected = "第" + std::to_string(page + 1) + "/3页";
        // Builds the page number from one digit, which holds only while there are fewer than ten
        // pages.
        EXPECT_EQ(Chars(p), U"第" + std::u32string(1, U'1' + page) + U"/3页");
        // The line was written first; the deferred text follows it.
        ASSERT_EQ(p.ops.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<Line>(p.ops[0]));
        const auto &run = std::get<TextRun>(p.ops[1]);
        double end = run.x;
        for (float a : run.advances)
            end += a;
        EXPECT_NEAR(end, right - kRightInset, 1e-4);
        // The start depends on the width of the resolved text, so justification has to happen
        // after the total is filled in. The limit is wider than kPos because stored advances are
        // rounded as well as positions.
        EXPECT_NEAR(run.x, right - kRightInset - fonts.Width(font, expected), 1e-4);
    }
}

TEST(SnapshotStream, ATotalToldBeforeFinishReplacesThePagesWritten) {
    // told: the count SetTotalPages gets (none: not called); a finished
    // writer forgets it.
    struct Case {
        std::optional<int> told;
        std::u32string expected;
    };
    // Zero is a total like any other and is printed, whereas -1 falls back to the number of pages
    // written, as if nothing had been told.
    const Case cases[] = {{std::nullopt, U"共2页"}, {7, U"共7页"}, {0, U"共0页"}, {-1, U"共2页"}};
    // One writer serves all the cases, so finishing must leave it ready for a new stream: a count
    // that ran on would fail the check for two pages in the second case.
    StreamWriter w;
    for (const Case &c : cases) {
        for (int page = 0; page < 2; ++page) {
            w.BeginPage(8.5, 11, 1);
            DeferredText d;
            d.parts = {{DeferredText::PartKind::Literal, "共"},
                       {DeferredText::PartKind::TotalPages, ""},
                       {DeferredText::PartKind::Literal, "页"}};
            d.font = MakeFont("宋体", 9);
            d.width = 3;
            d.height = 0.2;
            w.AddDeferredText(d);
            w.EndPage();
        }
        if (c.told)
            w.SetTotalPages(*c.told);
        StreamReader r = Reopen(w);
        ASSERT_EQ(r.PageCount(), 2);
        for (int page = 0; page < 2; ++page)
            EXPECT_EQ(Chars(r.ReadPage(page)), c.expected) << c.told.value_or(-99);
    }
}

// The 40 titles on a page all differ, so the first page has to store each of them, and the second
// page repeats every one. The sizes are taken as the growth of ByteSize after each page, before
// the writer is finished.
TEST(SnapshotStream, RepeatedTextsCostLittle) {
    StreamWriter w;
    Font font = MakeFont("Arial", 9);
    auto page = [&] {
        w.BeginPage(8.5, 11, 1);
        for (int row = 0; row < 40; ++row) {
            w.AddText(font, "Repeated column title " + std::to_string(row), 0.5, 0.5 + row * 0.25,
                      3, 0.25, Justify::Left, true);
        }
        w.EndPage();
    };
    page();
    size_t first = w.ByteSize();
    page();
    size_t second = w.ByteSize() - first;
    EXPECT_LT(second * 3, first);  // glyphs stored once, the second page only places them
    StreamReader r = Reopen(w);
    EXPECT_EQ(Chars(r.ReadPage(0)), Chars(r.ReadPage(1)));
}

TEST(SnapshotStream, FileStreamsRoundTrip) {
    // The process id keeps test processes running at the same time from writing to the same file.
    std::string path =
        (std::filesystem::temp_directory_path() / ("qrp-snapshot-" + std::to_string(getpid())))
            .string();
    StreamWriter w;
    w.BeginPage(11.69, 8.27, 2);
    w.AddText(MakeFont("黑体"), "报表", 1, 1, 2, 0.3, Justify::Center, true);
    w.EndPage();
    std::string error;
    ASSERT_TRUE(w.FinishToFile(path, &error)) << error;
    auto r = StreamReader::OpenFile(path, &error);
    // Removed before the assertion, so that a failed open leaves no file behind. The pages are
    // read after this, so the reader must not need the path again.
    std::filesystem::remove(path);
    ASSERT_TRUE(r.has_value()) << error;
    EXPECT_EQ(r->PageCount(), 1);
    EXPECT_EQ(r->ReadPage(0).orientation, 2);
    EXPECT_EQ(Chars(r->ReadPage(0)), U"报表");

    EXPECT_FALSE(StreamReader::OpenFile(path + ".missing", &error).has_value());
    EXPECT_THAT(error, ::testing::HasSubstr(".missing"));
    StreamWriter none;
    // The directory does not exist, so writing must report failure through the return value.
    EXPECT_FALSE(none.FinishToFile("/nonexistent-dir/x.snap", &error));
}

// A writer that was given nothing still finishes into a stream that opens, with no pages and an
// empty title.
TEST(SnapshotStream, EmptyStreamHasNoPages) {
    StreamWriter w;
    StreamReader r = Reopen(w);
    EXPECT_EQ(r.PageCount(), 0);
    EXPECT_TRUE(r.Title().empty());
}

}  // namespace
}  // namespace qrp::pack::snapshot
