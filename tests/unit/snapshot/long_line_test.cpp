#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pack/snapshot/placement.h"
#include "pack/snapshot/stream.h"

// A line far longer than its page (a parameter of megabytes) keeps only the
// glyphs that can reach the paper, and those land where shaping the whole
// line puts them.

namespace qrp::pack::snapshot {
namespace {

constexpr double kPageWidth = 8.5, kPageHeight = 11;

Font MakeFont(std::string name, int size) {
    Font f;
    f.Name = std::move(name);
    f.Size = size;
    return f;
}

struct Drawn {
    char32_t ch;
    uint32_t face, glyph;
    double x;
};

// Every glyph the pieces of a placed line draw, with its origin.
std::vector<Drawn> Draw(const LineGlyphs &line, const Box &box, bool truncate) {
    std::vector<Drawn> out;
    PlaceLine(line, box, truncate, [&](size_t b, size_t e, double x, double) {
        for (size_t i = b; i < e; ++i) {
            const CharGlyph &c = line.text.chars[i];
            out.push_back(Drawn{c.ch, c.face, c.glyph, x});
            x += c.advance;
        }
    });
    return out;
}

// The glyphs whose origin lies on the paper.
std::vector<Drawn> OnPaper(const std::vector<Drawn> &drawn) {
    std::vector<Drawn> out;
    std::copy_if(drawn.begin(), drawn.end(), std::back_inserter(out),
                 [](const Drawn &d) { return d.x >= 0 && d.x <= kPageWidth; });
    return out;
}

std::string Repeat(std::string_view unit, size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes)
        out += unit;
    return out;
}

struct LongLineCase {
    const char *name;
    Justify justify;
    bool truncate;
    const char *unit;  // repeated up to `bytes`
    size_t bytes;
    bool whole;  // the line lies within the reach: every glyph stays
};

// "单号：" in a Latin face, as the sample's parameter prints: the Chinese
// characters come from the fallback face, so the line changes face.
const LongLineCase kCases[] = {
    {"FitsLeft", Justify::Left, false, "单号：SH-20240301-007", 20, true},
    {"FitsRight", Justify::Right, false, "单号：SH-20240301-007", 20, true},
    {"FitsCentre", Justify::Center, true, "单号：SH-20240301-007", 20, true},
    {"LongWithinReach", Justify::Left, false, "0123456789", 6000, true},
    {"HugeLeft", Justify::Left, false, "0123456789", 1 << 20, false},
    {"HugeRight", Justify::Right, false, "0123456789", 1 << 20, false},
    {"HugeCentre", Justify::Center, false, "0123456789", 1 << 20, false},
    {"HugeLeftTruncated", Justify::Left, true, "0123456789", 1 << 20, false},
    {"HugeRightTruncated", Justify::Right, true, "0123456789", 1 << 20, false},
    {"HugeCentreTruncated", Justify::Center, true, "0123456789", 1 << 20, false},
    {"HugeChineseRight", Justify::Right, false, "单号：SH-文字7", 1 << 20, false},
    {"HugeChineseCentreTruncated", Justify::Center, true, "单号：SH-文字7", 1 << 20, false},
};

class LongLine : public testing::TestWithParam<LongLineCase> {};

TEST_P(LongLine, KeepsWhatReachesThePaperWhereTheWholeLinePutsIt) {
    const LongLineCase &c = GetParam();
    FontManager &fonts = FontManager::Shared();
    const Font font = MakeFont("Arial", 10);
    const std::string text = Repeat(c.unit, c.bytes);
    const Box box{1, 1, 6, 0.2};

    // As the line was placed when it was shaped whole.
    LineGlyphs whole;
    fonts.Glyphs(font, text, whole.text);
    whole.x = LineStart(box, c.justify, whole.text.width);
    const std::vector<Drawn> expected = Draw(whole, box, c.truncate);

    LineGlyphs kept;
    const Reach reach = PaperReach(kPageWidth, kPageHeight);
    VisibleGlyphs(fonts, font, text, box, c.justify, c.truncate, reach, kept);
    const std::vector<Drawn> got = Draw(kept, box, c.truncate);

    const std::vector<Drawn> want = OnPaper(expected), shown = OnPaper(got);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(shown.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].ch, want[i].ch);
        EXPECT_EQ(shown[i].face, want[i].face);
        EXPECT_EQ(shown[i].glyph, want[i].glyph);
        EXPECT_NEAR(shown[i].x, want[i].x, 1e-9);
    }

    if (c.whole) {
        EXPECT_EQ(kept.text.chars.size(), whole.text.chars.size());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].x, expected[i].x) << i;  // the very same arithmetic
        return;
    }
    // What is kept spans the reach (the box, when truncated) and a glyph
    // either side, whatever the line's length.
    float narrowest = whole.text.chars[0].advance;
    for (const CharGlyph &g : whole.text.chars)
        narrowest = std::min(narrowest, g.advance);
    ASSERT_GT(narrowest, 0);
    const double span = c.truncate ? box.width : reach.right - reach.left;
    EXPECT_LE(static_cast<double>(kept.text.chars.size()), span / narrowest + 2);
    EXPECT_LT(kept.text.chars.size(), whole.text.chars.size() / 10);
}

INSTANTIATE_TEST_SUITE_P(Lines, LongLine, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The writer keeps a page's worth of a huge untruncated line, whatever its
// justification, and the page reads back with it.
TEST(LongLineOnAPage, HoldsABoundedNumberOfGlyphs) {
    const Font font = MakeFont("宋体", 9);
    const std::string unit = "单号：SH-20240301-007";
    const std::string text = Repeat(unit, 2 << 20);
    TextGlyphs shaped;
    FontManager::Shared().Glyphs(font, unit, shaped);
    float narrowest = shaped.chars[0].advance;
    for (const CharGlyph &g : shaped.chars)
        narrowest = std::min(narrowest, g.advance);
    ASSERT_GT(narrowest, 0);
    const Reach reach = PaperReach(kPageWidth, kPageHeight);
    for (Justify justify : {Justify::Left, Justify::Right, Justify::Center}) {
        SCOPED_TRACE(static_cast<int>(justify));
        StreamWriter w;
        w.BeginPage(kPageWidth, kPageHeight, 1);
        w.AddText(font, text, 1, 1, 6, 0.2, justify, false);
        w.EndPage();
        std::string error;
        auto reader = StreamReader::Open(w.Finish(), &error);
        ASSERT_TRUE(reader) << error;
        const Page page = reader->ReadPage(0);
        size_t glyphs = 0, onPaper = 0;
        for (const Op &op : page.ops) {
            const auto *run = std::get_if<TextRun>(&op);
            ASSERT_NE(run, nullptr);
            double x = run->x;
            for (float advance : run->advances) {
                glyphs += 1;
                onPaper += x >= 0 && x <= kPageWidth;
                x += advance;
            }
        }
        EXPECT_LE(static_cast<double>(glyphs), (reach.right - reach.left) / narrowest + 2);
        EXPECT_GT(onPaper, 60u);  // the paper is full across
    }
}

}  // namespace
}  // namespace qrp::pack::snapshot
