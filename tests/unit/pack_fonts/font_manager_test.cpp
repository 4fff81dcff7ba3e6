/*
 * Checks how a font manager turns a requested name, size and style into a face, glyph spans,
 * widths and line metrics, with figures read straight from the font files through FreeType as an
 * independent reference. Many tests go through one shared manager, so faces and cached runs stay
 * with it from test to test; those that need another configuration or untouched caches build their
 * own. The configuration is chosen by an environment variable that has to be set while a manager
 * is constructed. Two further paths, glyphs placed without the cache and managers layered on
 * another manager for threads, are held to the same answers.
 */
#include "pack/fonts/font_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ft_reference.h"

namespace qrp::pack {
namespace {

using testing::FtFace;

const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/";
const std::string kUming = "/usr/share/fonts/truetype/arphic/uming.ttc";

// Sets name, size and style alone; the size goes through unchanged, a negative one included, as
// the NegativeSize case below needs.
Font MakeFont(std::string name, int size = 10, uint8_t style = 0) {
    Font f;
    f.Name = std::move(name);
    f.Size = size;
    f.Style = style;
    return f;
}

// The cache test compares addresses of results from separate calls, which works only if each call
// reaches the same manager.
FontManager &Fonts() {
    return FontManager::Shared();
}

TEST(FontManager, FindsTheProjectConfiguration) {
    // A substring is enough, as the directory in front of the name depends on where the project
    // lies.
    EXPECT_NE(Fonts().ConfigFile().find("fonts.conf"), std::string::npos);
}

struct MappingCase {
    const char *name;
    const char *family;
};

class FaceMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(FaceMapping, ResolvesToTheInstalledFamily) {
    // PrimaryFace gives an index and Face turns it into a description. The family in it is that of
    // the face found, not the name asked for: a request for Arial reports Liberation Sans.
    const FaceInfo &face = Fonts().Face(Fonts().PrimaryFace(MakeFont(GetParam().name)));
    EXPECT_EQ(face.family, GetParam().family) << GetParam().name;
}

// The pairs "Arial" and "arial", and "宋体" and "SimSun", show that letter case and the choice
// between a face's Chinese and Latin name do not change the result.
INSTANTIATE_TEST_SUITE_P(
    ReportFaces, FaceMapping,
    ::testing::Values(
        MappingCase{"Arial", "Liberation Sans"}, MappingCase{"arial", "Liberation Sans"},
        MappingCase{"Microsoft Sans Serif", "Liberation Sans"},
        MappingCase{"Tahoma", "Liberation Sans"},
        MappingCase{"Times New Roman", "Liberation Serif"},
        MappingCase{"Courier New", "Liberation Mono"}, MappingCase{"宋体", "AR PL UMing CN"},
        MappingCase{"SimSun", "AR PL UMing CN"}, MappingCase{"新宋体", "AR PL UMing CN"},
        MappingCase{"仿宋", "AR PL UMing CN"}, MappingCase{"楷体", "AR PL UKai CN"},
        MappingCase{"黑体", "WenQuanYi Zen Hei"}, MappingCase{"SimHei", "WenQuanYi Zen Hei"},
        MappingCase{"微软雅黑", "WenQuanYi Zen Hei"},
        // A name that maps to nothing takes the fallback face.
        MappingCase{"No Such Face 123", "AR PL UMing CN"}, MappingCase{"", "AR PL UMing CN"}));

struct StyleCase {
    const char *name;
    uint8_t style;
    const char *file;  // file name ending
    // The two flags are expected only where the chosen file lacks the style: 宋体 in bold stays on
    // uming.ttc with syntheticBold set, while Arial in bold has a file of its own and leaves it
    // clear.
    bool syntheticBold;
    bool syntheticItalic;
};

class FaceStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(FaceStyles, UseRealFacesOrSynthesise) {
    const StyleCase &c = GetParam();
    const FaceInfo &face = Fonts().Face(Fonts().PrimaryFace(MakeFont(c.name, 10, c.style)));
    EXPECT_TRUE(face.file.ends_with(c.file)) << face.file;
    EXPECT_EQ(face.syntheticBold, c.syntheticBold);
    EXPECT_EQ(face.syntheticItalic, c.syntheticItalic);
}

// The third Arial row adds fsUnderline to bold and italic and must still land on the BoldItalic
// file, so decoration bits may not take part in choosing the face.
INSTANTIATE_TEST_SUITE_P(
    BoldItalic, FaceStyles,
    ::testing::Values(StyleCase{"Arial", 0, "LiberationSans-Regular.ttf", false, false},
                      StyleCase{"Arial", fsBold, "LiberationSans-Bold.ttf", false, false},
                      StyleCase{"Arial", fsItalic, "LiberationSans-Italic.ttf", false, false},
                      StyleCase{"Arial", fsBold | fsItalic | fsUnderline,
                                "LiberationSans-BoldItalic.ttf", false, false},
                      StyleCase{"宋体", fsBold, "uming.ttc", true, false},
                      StyleCase{"黑体", fsItalic, "wqy-zenhei.ttc", false, true},
                      StyleCase{"楷体", fsBold | fsItalic, "ukai.ttc", true, true}));

TEST(FontManager, UnderlineAndStrikeOutShareTheFaceAndRuns) {
    Font plain = MakeFont("Arial");
    Font decorated = MakeFont("Arial", 10, fsUnderline | fsStrikeOut);
    EXPECT_EQ(Fonts().PrimaryFace(plain), Fonts().PrimaryFace(decorated));
    EXPECT_DOUBLE_EQ(Fonts().Width(plain, "Total"), Fonts().Width(decorated, "Total"));
}

// Widths against the advance tables read independently with FreeType.
struct WidthCase {
    const char *name;
    const char *file;
    // Position of the face inside a collection such as uming.ttc; a file with a single face takes
    // 0.
    int index;
    // The same text as utf8 below, held as code points because FreeType is asked per character.
    // Both spellings have to be changed together.
    std::u32string text;
    const char *utf8;
    int size;
};

class ShapeWidths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ShapeWidths, AreTheSumOfTheFontsAdvances) {
    const WidthCase &c = GetParam();
    FtFace ft(c.file, c.index);
    // Advance and upem go through the opened face without a check of their own, so the test has to
    // stop here if the file did not open.
    ASSERT_TRUE(ft.ok());
    double expected = 0;
    // Font units divided by the units per em give ems, times the point size over 72 gives inches.
    // A glyph half an em wide at size 10 adds 0.5 * 10 / 72 = 0.0694.
    for (char32_t ch : c.text)
        expected += double(ft.Advance(ch)) / ft.upem() * c.size / 72.0;

    const ShapedText &shaped = Fonts().Shape(MakeFont(c.name, c.size), c.utf8);
    EXPECT_NEAR(shaped.width, expected, 1e-6);  // advances are floats
    // One face covers the whole text in each case, so there is one span; the assertion also guards
    // the access to element 0.
    ASSERT_EQ(shaped.spans.size(), 1u);
    const GlyphSpan &span = shaped.spans[0];
    EXPECT_EQ(span.chars, c.text);
    ASSERT_EQ(span.advances.size(), c.text.size());
    // One glyph per character, so the "fi" in "AVAfi" has to stay two glyphs. The sizes are
    // asserted first because the loop indexes by character.
    ASSERT_EQ(span.glyphs.size(), c.text.size());
    for (size_t i = 0; i < c.text.size(); ++i) {
        // Checked glyph by glyph as well, since errors that cancel out would not show in the
        // total.
        EXPECT_NEAR(span.advances[i], double(ft.Advance(c.text[i])) / ft.upem() * c.size / 72.0,
                    1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ArialAndSong, ShapeWidths,
    ::testing::Values(
        WidthCase{"Arial", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0,
                  U"Total 1,234.50", "Total 1,234.50", 10},
        // "AV" and "fi" would kern or ligate in a shaper: here they must not.
        WidthCase{"Arial", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0,
                  U"AVAfi", "AVAfi", 12},
        WidthCase{"宋体", "/usr/share/fonts/truetype/arphic/uming.ttc", 0, U"合计金额", "合计金额",
                  9},
        WidthCase{"宋体", "/usr/share/fonts/truetype/arphic/uming.ttc", 0, U"No.12", "No.12", 10}));

TEST(FontManager, ChineseInALatinFaceFallsBackPerCharacter) {
    // A new span begins where the face changes, so the two Chinese characters share one span and
    // the text gives three: "A", "合计", "B".
    const ShapedText &shaped = Fonts().Shape(MakeFont("Arial"), "A合计B");
    ASSERT_EQ(shaped.spans.size(), 3u);
    EXPECT_EQ(Fonts().Face(shaped.spans[0].face).family, "Liberation Sans");
    EXPECT_EQ(Fonts().Face(shaped.spans[1].face).family, "AR PL UMing CN");
    EXPECT_EQ(shaped.spans[1].chars, U"合计");
    EXPECT_EQ(shaped.spans[2].chars, U"B");
    EXPECT_EQ(shaped.spans[0].face, shaped.spans[2].face);
    for (const GlyphSpan &span : shaped.spans) {
        // Glyph 0 is the font's missing-glyph box, so a zero here would mean a span was given a
        // face that lacks its character.
        for (uint32_t g : span.glyphs)
            EXPECT_NE(g, 0u);
    }
    EXPECT_EQ(Fonts().FallbackFace(MakeFont("Arial")), shaped.spans[1].face);
}

TEST(FontManager, RepeatedTextsComeFromTheCache) {
    Font f = MakeFont("Arial", 11);
    // Keeps the address, not a copy, because identity is what proves a cache hit. The entry must
    // therefore stay in place while the size 12 run is added below.
    const ShapedText *first = &Fonts().Shape(f, "cached text");
    EXPECT_EQ(first, &Fonts().Shape(f, "cached text"));
    EXPECT_NE(first, &Fonts().Shape(MakeFont("Arial", 12), "cached text"));
    // Underline does not change the glyphs, so the runs are shared.
    f.Style = fsUnderline;
    EXPECT_EQ(first, &Fonts().Shape(f, "cached text"));
}

TEST(FontManager, EmptyAndMalformedTextsShapeWithoutFailing) {
    EXPECT_TRUE(Fonts().Shape(MakeFont("Arial"), "").spans.empty());
    EXPECT_EQ(Fonts().Width(MakeFont("Arial"), ""), 0);
    // 0xFF can never occur in UTF-8, and 0xE5 0x90 are the first two bytes of a three-byte
    // character whose last byte is missing.
    const ShapedText &bad = Fonts().Shape(MakeFont("Arial"), "a\xff\xe5\x90");
    size_t chars = 0;
    for (const GlyphSpan &s : bad.spans)
        chars += s.chars.size();
    EXPECT_EQ(chars, 3u);  // a, the lone byte, the cut sequence
}

TEST(FontManager, MetricsComeFromTheWindowsAscentAndDescent) {
    FtFace ft(kLiberation + "LiberationSans-Regular.ttf", 0);
    ASSERT_TRUE(ft.ok());
    Font f = MakeFont("Arial", 10);
    // The reference is the usWinAscent field of the OS/2 table, scaled from font units to inches
    // in the same way as the advances.
    EXPECT_NEAR(Fonts().Ascent(f), ft.WinAscent() / double(ft.upem()) * 10 / 72, 1e-9);
    EXPECT_GT(Fonts().Descent(f), 0);
    // Only a lower bound, which leaves room for a gap between lines beyond ascent and descent.
    EXPECT_GE(Fonts().LineSpacing(f), Fonts().Ascent(f) + Fonts().Descent(f));
    EXPECT_NEAR(Fonts().Ascent(MakeFont("Arial", 20)), 2 * Fonts().Ascent(f), 1e-9);
}

TEST(FontManager, EnvironmentNamesAnotherConfiguration) {
    std::string conf = std::string(QRP_FIXTURES) + "/pack_fonts/serif-arial.conf";
    // Has to come before the constructor, which picks up the path; it is unset right after so that
    // managers built later do not inherit this configuration.
    setenv("QRP_FONTS_CONF", conf.c_str(), 1);
    FontManager own;
    unsetenv("QRP_FONTS_CONF");
    EXPECT_EQ(own.ConfigFile(), conf);
    // Under the shared manager Arial gives Liberation Sans and 宋体 gives AR PL UMing CN, so these
    // two families can only come from the fixture.
    EXPECT_EQ(own.Face(own.PrimaryFace(MakeFont("Arial"))).family, "Liberation Serif");
    EXPECT_EQ(own.Face(own.PrimaryFace(MakeFont("宋体"))).family, "WenQuanYi Zen Hei");
}

// Faces the PDF writer cannot embed are passed over even where fontconfig
// ranks them first: the family's OpenType face, else the fallback face.
struct UsableCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores; the
    // Chinese face names could not serve there.
    const char *label;
    const char *name;
    uint8_t style;
    const char *family;
    const char *file;  // file name ending
};

class UsableFaces : public ::testing::TestWithParam<UsableCase> {};

TEST_P(UsableFaces, SkipTheTypeOneFacesFontconfigPrefers) {
    const std::string urw = "/usr/share/fonts/X11/Type1/";
    // Without the Type 1 files there would be nothing to pass over, and the test could succeed
    // without proving anything.
    for (const char *t1 : {"C059-Roman.pfb", "C059-Bold.pfb", "P052-Roman.pfb"})
        ASSERT_TRUE(std::filesystem::exists(urw + t1)) << "fonts-urw-base35 is not installed";
    const UsableCase &c = GetParam();
    // The temporary string lives until the call ends, which is long enough because setenv copies
    // its arguments.
    setenv("QRP_FONTS_CONF", (std::string(QRP_FIXTURES) + "/pack_fonts/type1-first.conf").c_str(),
           1);
    FontManager own;
    unsetenv("QRP_FONTS_CONF");
    const FaceInfo &face = own.Face(own.PrimaryFace(MakeFont(c.name, 10, c.style)));
    EXPECT_EQ(face.family, c.family);
    EXPECT_TRUE(face.file.ends_with(c.file)) << face.file;
    EXPECT_FALSE(face.syntheticBold);  // the real bold face, not the regular one emboldened
    // The fallback face too, and the glyphs come from the faces chosen.
    EXPECT_TRUE(
        own.Face(own.FallbackFace(MakeFont(c.name))).file.ends_with("NimbusRoman-Regular.otf"))
        << own.Face(own.FallbackFace(MakeFont(c.name))).file;
    // Shape returns a reference to a run the manager keeps, so the loop can go on after the
    // temporary Font is gone.
    for (const GlyphSpan &span : own.Shape(MakeFont(c.name, 10, c.style), "Total").spans) {
        for (uint32_t g : span.glyphs)
            EXPECT_NE(g, 0u);
    }
}

// In the second row fontconfig would offer C059-Bold.pfb; the manager has to reach C059-Bold.otf,
// keeping both the family and the weight.
INSTANTIATE_TEST_SUITE_P(
    TypeOneFirst, UsableFaces,
    ::testing::Values(
        UsableCase{"OpenTypeTwin", "Arial", 0, "C059", "C059-Roman.otf"},
        UsableCase{"OpenTypeTwinBold", "Arial", fsBold, "C059", "C059-Bold.otf"},
        // A family with Type 1 faces only takes the fallback face.
        UsableCase{"TypeOneOnly", "宋体", 0, "Nimbus Roman", "NimbusRoman-Regular.otf"},
        UsableCase{"TypeOneOnlyBold", "宋体", fsBold, "Nimbus Roman", "NimbusRoman-Bold.otf"}),
    [](const auto &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qrp::pack

namespace qrp::pack {
namespace {

struct GlyphsCase {
    // Names the test case and is not a font name; the face asked for is in the next member.
    const char *name;
    const char *font;
    int size;
    uint8_t style;
    const char *utf8;
};

class UncachedGlyphs : public ::testing::TestWithParam<GlyphsCase> {};

// Texts placed without the cache get the very glyphs, faces and advances the
// cached runs have, and the same width to the last bit: the writer and the
// engine's measuring must never disagree with LayoutLine.
TEST_P(UncachedGlyphs, MatchTheCachedRuns) {
    const GlyphsCase &c = GetParam();
    FontManager fonts;  // its own, so that neither path has seen the text
    Font font = MakeFont(c.font, c.size, c.style);
    TextGlyphs glyphs;
    glyphs.chars.resize(3);  // left over from an earlier text: must not show
    // Glyphs and Width run before Shape on purpose: once Shape has stored the run, they could no
    // longer be shown to work without it.
    fonts.Glyphs(font, c.utf8, glyphs);
    double width = fonts.Width(font, c.utf8);
    const ShapedText &shaped = fonts.Shape(font, c.utf8);

    // Flattens the spans into one entry per character, each carrying its span's face, to match the
    // flat list that Glyphs fills.
    std::vector<CharGlyph> expected;
    for (const GlyphSpan &span : shaped.spans) {
        for (size_t i = 0; i < span.glyphs.size(); ++i)
            expected.push_back({span.chars[i], span.face, span.glyphs[i], span.advances[i]});
    }
    ASSERT_EQ(glyphs.chars.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(glyphs.chars[i].ch, expected[i].ch) << i;
        EXPECT_EQ(glyphs.chars[i].face, expected[i].face) << i;
        EXPECT_EQ(glyphs.chars[i].glyph, expected[i].glyph) << i;
        EXPECT_EQ(glyphs.chars[i].advance, expected[i].advance) << i;
    }
    // An exact comparison of floating-point sums: adding the same advances in another order or
    // precision could already fail it.
    EXPECT_EQ(glyphs.width, shaped.width);
    EXPECT_EQ(width, shaped.width);
    // The ascent is that of the font asked for, even in the case where some characters come from
    // the fallback face.
    EXPECT_EQ(glyphs.ascent, fonts.Ascent(font));
}

// The four bytes in BeyondTheBmp are one code point, U+1F600, which does not fit in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Texts, UncachedGlyphs,
    ::testing::Values(GlyphsCase{"Latin", "Arial", 10, 0, "Total 1,234.50"},
                      GlyphsCase{"ChineseFallsBack", "Arial", 9, 0, "A合计B金额"},
                      GlyphsCase{"SongFace", "宋体", 12, fsBold, "销售明细报表 No.7"},
                      GlyphsCase{"Empty", "Arial", 10, 0, ""},
                      GlyphsCase{"Malformed", "Arial", 10, 0, "a\xff\xe5\x90"},
                      GlyphsCase{"BeyondTheBmp", "Arial", 10, 0, "x\xf0\x9f\x98\x80y"},
                      GlyphsCase{"NegativeSize", "Arial", -11, 0, "Abc"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qrp::pack

namespace qrp::pack {
namespace {

// Managers for the threads of one generation answer as the manager they
// stand on: the same glyphs, faces, advances and metrics, from several
// threads at once, each meeting fonts and characters the shared one has not
// met yet. Half the threads stand on a thread manager of their own (the
// lanes of an export whose job has a manager of its own).
TEST(FontManager, ThreadManagersAnswerAsTheSharedOne) {
    FontManager shared;
    const struct {
        Font font;
        std::string text;
    } cases[] = {
        {MakeFont("Arial", 9), "A000123 No.5"},
        {MakeFont("宋体", 10, fsBold), "南京长城贸易有限公司"},
        {MakeFont("Arial", 12, fsItalic), "合计 Total：1,234.50"},
        {MakeFont("没有这个字体", 11), "备注 note"},
        {MakeFont("Courier New", 8), "\xE2\x82\xAC 2024-04-25"},
    };
    constexpr int kThreads = 6;
    // Sized in full before any thread starts. Each thread then appends only to its own inner
    // vector, so no lock is needed and the outer one never reallocates.
    std::vector<std::vector<TextGlyphs>> seen(kThreads);
    std::vector<std::vector<std::array<double, 4>>> metrics(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable is captured by value because it changes while threads run; the rest is
        // captured by reference and outlives them through the joins below.
        threads.emplace_back([&, t] {
            FontManager exporting(shared);
            // Threads 1, 3 and 5 stand on exporting, which itself stands on shared; 0, 2 and 4
            // stand on shared directly. Being declared second, mine is destroyed before the
            // manager it may rest on.
            FontManager mine(t % 2 ? exporting : shared);
            // Each thread takes the cases in another order.
            for (size_t k = 0; k < std::size(cases); ++k) {
                // Rotates the five cases by the thread number: thread 2 takes 2, 3, 4, 0, 1, and
                // thread 5 comes round to the order of thread 0.
                const auto &c = cases[(k + size_t(t)) % std::size(cases)];
                TextGlyphs glyphs;
                mine.Glyphs(c.font, c.text, glyphs);
                seen[size_t(t)].push_back(glyphs);
                // Width, ascent, descent, line spacing: the checks below read them back by
                // position.
                metrics[size_t(t)].push_back({mine.Width(c.font, c.text), mine.Ascent(c.font),
                                              mine.Descent(c.font), mine.LineSpacing(c.font)});
            }
        });
    }
    // All threads must have ended before their results are read.
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        for (size_t k = 0; k < std::size(cases); ++k) {
            // The same rotation as in the thread, so that result k is compared with the case it
            // was made from.
            const auto &c = cases[(k + size_t(t)) % std::size(cases)];
            SCOPED_TRACE(c.text + ", thread " + std::to_string(t));
            TextGlyphs expected;
            shared.Glyphs(c.font, c.text, expected);
            const TextGlyphs &got = seen[size_t(t)][k];
            ASSERT_EQ(got.chars.size(), expected.chars.size());
            for (size_t i = 0; i < got.chars.size(); ++i) {
                EXPECT_EQ(got.chars[i].ch, expected.chars[i].ch);
                // Face indices are compared directly, so a layered manager must number faces as
                // the one below it does, even for faces first met in a thread.
                EXPECT_EQ(got.chars[i].face, expected.chars[i].face);
                EXPECT_EQ(got.chars[i].glyph, expected.chars[i].glyph);
                EXPECT_EQ(got.chars[i].advance, expected.chars[i].advance);
            }
            EXPECT_EQ(got.width, expected.width);
            EXPECT_EQ(got.ascent, expected.ascent);
            const auto &m = metrics[size_t(t)][k];
            EXPECT_EQ(m[0], shared.Width(c.font, c.text));
            EXPECT_EQ(m[1], shared.Ascent(c.font));
            EXPECT_EQ(m[2], shared.Descent(c.font));
            EXPECT_EQ(m[3], shared.LineSpacing(c.font));
        }
    }
    FontManager mine(shared);
    const Font arial = MakeFont("Arial");
    EXPECT_EQ(mine.PrimaryFace(arial), shared.PrimaryFace(arial));
    EXPECT_EQ(mine.FaceCount(), shared.FaceCount());
    // Equal addresses, not just equal contents: the layered manager hands out the shared one's own
    // objects.
    EXPECT_EQ(&mine.Face(0), &shared.Face(0));
    // The two calls may run in either order, so the entry must be the same whichever manager is
    // asked first.
    EXPECT_EQ(&mine.Shape(arial, "shared"), &shared.Shape(arial, "shared"));
}

}  // namespace
}  // namespace qrp::pack
