// Rules as content operators: the borders of a table's cells, row after row,
// come out as few long rules with the same look, never joined where that
// would change what is drawn. Texts: what a reader makes of the operators
// (each text's font, origin, glyphs and the place of every glyph) is what
// the runs say, however the operators repeat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pack/output/face_data.h"
#include "pack/output/pdf_content.h"
#include "pack/output/pdf_font.h"
#include "test_pages.h"

namespace qrp::pack::output {
namespace {

using snapshot::Line;
using snapshot::LineStyle;
using snapshot::Op;

// As written with five decimals this is 0.01042, and twice as much is 0.02083; both appear in the
// expected texts.
constexpr double kThin = 1.0 / 96;

Line Rule(double x1, double y1, double x2, double y2, LineStyle style = LineStyle::Solid,
          uint32_t color = 0, double width = kThin) {
    return Line{x1, y1, x2, y2, width, style, color};
}

std::string Content(const std::vector<Op> &ops) {
    std::string out;
    const std::vector<ContentFace> faces;
    const std::vector<uint32_t> pictures;
    {
        // The inner block ends the writer's life before out is returned, so anything its
        // destructor may still append is in the text.
        ContentWriter writer(out, faces, pictures);
        writer.Ops(ops);
    }
    return out;
}

struct Case {
    const char *what;
    std::vector<Op> ops;
    // The exact operators expected. Order, grouping and number format are part of the check, so a
    // change to any of them means changing these texts.
    const char *content;
};

class Rules : public ::testing::TestWithParam<Case> {};

TEST_P(Rules, AreWrittenAsFewRulesAsDrawTheSame) {
    EXPECT_EQ(Content(GetParam().ops), GetParam().content) << GetParam().what;
}

// In the first case the pieces at x 0.5 from 1 to 1.25 and from 1.25 to 1.5 become one rule from 1
// to 1.5. Horizontal rules come before vertical ones, and a single S strokes the whole path.
// Reordering like this is harmless within one colour and width; a change of either strokes what
// has been gathered and starts again. Pieces join when they touch or overlap, so the gap from 2 to
// 2.5 stays open.
INSTANTIATE_TEST_SUITE_P(
    Table, Rules,
    ::testing::Values(
        Case{"a column's borders row after row, and the rows' bottoms",
             {Rule(0.5, 1, 0.5, 1.25), Rule(0.5, 1.25, 7.5, 1.25), Rule(2, 1, 2, 1.25),
              Rule(0.5, 1.25, 0.5, 1.5), Rule(0.5, 1.5, 7.5, 1.5), Rule(2, 1.25, 2, 1.5)},
             "0 0 0 RG\n0.01042 w\n"
             "0.5 1.25 m 7.5 1.25 l\n0.5 1.5 m 7.5 1.5 l\n"
             "0.5 1 m 0.5 1.5 l\n2 1 m 2 1.5 l\nS\n"},
        Case{"overlapping rules, one drawn upwards and one leftwards",
             {Rule(1, 2, 1, 1), Rule(1, 1.5, 1, 3), Rule(4, 5, 2, 5), Rule(3, 5, 6, 5)},
             "0 0 0 RG\n0.01042 w\n2 5 m 6 5 l\n1 1 m 1 3 l\nS\n"},
        Case{"a gap between two rules on one line",
             {Rule(1, 1, 1, 2), Rule(1, 2.5, 1, 3)},
             "0 0 0 RG\n0.01042 w\n1 1 m 1 2 l\n1 2.5 m 1 3 l\nS\n"},
        Case{"dotted rules keep their own dash pattern",
             {Rule(1, 1, 1, 2, LineStyle::Dot), Rule(1, 2, 1, 3, LineStyle::Dot)},
             "0 0 0 RG\n0.01042 w\n[0.01042 0.01042] 0 d\n1 1 m 1 2 l\n1 2 m 1 3 l\nS\n"},
        Case{"a rule of another colour between them keeps the order of drawing",
             {Rule(1, 1, 1, 2), Rule(0, 1.5, 2, 1.5, LineStyle::Solid, 0xFF0000), Rule(1, 2, 1, 3)},
             "0 0 0 RG\n0.01042 w\n1 1 m 1 2 l\nS\n1 0 0 RG\n0 1.5 m 2 1.5 l\nS\n"
             "0 0 0 RG\n1 2 m 1 3 l\nS\n"},
        Case{"rules of another width are not joined",
             {Rule(1, 1, 1, 2), Rule(1, 2, 1, 3, LineStyle::Solid, 0, 2 * kThin)},
             "0 0 0 RG\n0.01042 w\n1 1 m 1 2 l\nS\n0.02083 w\n1 2 m 1 3 l\nS\n"},
        Case{"slanted rules stay as they are",
             {Rule(0, 0, 1, 1), Rule(1, 1, 2, 2)},
             "0 0 0 RG\n0.01042 w\n0 0 m 1 1 l\n1 1 m 2 2 l\nS\n"}));

// What a reader takes from a text's operators.
struct ReadText {
    uint32_t name = 0;  // of /F<name>
    double size = 0;
    double x = 0, y = 0;
    std::vector<uint32_t> glyphs;
    std::vector<double> glyphX;    // each glyph's origin
    std::vector<int> corrections;  // the corrections before each glyph
};

// Reads the text operators the writer uses (BT ET Tf Tm Td TJ; colours,
// rendering modes and rules skipped), the glyph positions from the fonts'
// widths and the corrections in the arrays.
std::vector<ReadText> ReadTexts(const std::string &content, const std::vector<ContentFace> &faces) {
    std::vector<ReadText> texts;
    std::vector<double> numbers;
    std::string name;
    uint32_t font = 0;
    double size = 0, lineX = 0, lineY = 0;
    size_t i = 0;
    auto space = [&] {
        while (i < content.size() && (content[i] == ' ' || content[i] == '\n'))
            ++i;
    };
    while (true) {
        space();
        if (i >= content.size())
            break;
        const char c = content[i];
        if (c == '/') {
            size_t e = i + 1;
            while (e < content.size() && content[e] != ' ')
                ++e;
            name = content.substr(i + 1, e - i - 1);
            i = e;
        } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            char *end = nullptr;
            numbers.push_back(std::strtod(content.c_str() + i, &end));
            i = size_t(end - content.c_str());
        } else if (c == '[') {
            ++i;
            ReadText text;
            text.name = font;
            text.size = size;
            text.x = lineX;
            text.y = lineY;
            double x = lineX;
            int corrections = 0;
            const PdfFont *pdfFont = faces.at(font).font;
            while (true) {
                space();
                if (i >= content.size()) {
                    ADD_FAILURE() << "an array without its end";
                    return texts;
                }
                if (content[i] == ']') {
                    ++i;
                    break;
                }
                if (content[i] == '(') {
                    ++i;
                    std::string bytes;
                    while (i < content.size() && content[i] != ')') {
                        char b = content[i++];
                        if (b == '\\') {
                            b = content[i++];
                            if (b == 'r')
                                b = '\r';
                        }
                        bytes.push_back(b);
                    }
                    ++i;
                    EXPECT_EQ(bytes.size() % 2, 0u);
                    for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
                        const uint32_t g = uint32_t(uint8_t(bytes[k])) << 8 | uint8_t(bytes[k + 1]);
                        text.glyphs.push_back(g);
                        text.glyphX.push_back(x);
                        text.corrections.push_back(corrections);
                        x += pdfFont->Width(g) / 1000 * size;
                    }
                } else {
                    char *end = nullptr;
                    x -= std::strtod(content.c_str() + i, &end) / 1000 * size;
                    ++corrections;
                    if (end == content.c_str() + i) {
                        ADD_FAILURE() << "not a correction at " << i;
                        return texts;
                    }
                    i = size_t(end - content.c_str());
                }
            }
            texts.push_back(std::move(text));
        } else {
            size_t e = i;
            while (e < content.size() && content[e] != ' ' && content[e] != '\n')
                ++e;
            const std::string op = content.substr(i, e - i);
            i = e;
            if (op == "Tf") {
                font = uint32_t(std::stoul(name.substr(1)));
                size = numbers.at(0);
            } else if (op == "Tm") {
                lineX = numbers.at(4);
                lineY = numbers.at(5);
            } else if (op == "Td") {
                lineX += numbers.at(0);
                lineY -= numbers.at(1);  // the text matrix flips y
            } else if (op == "TJ") {
                // the array was read above
            }
            numbers.clear();
        }
    }
    return texts;
}

// Faces of two fonts under more names than the writer keeps fonts apart by
// their number.
class Texts : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *file : {fixtures::kLatinFont, fixtures::kChineseFont}) {
            snapshot::FaceRef ref;
            ref.file = file;
            std::string error;
            auto data = cache_.Open(ref, &error);
            ASSERT_TRUE(data) << error;
            fonts_.push_back(std::make_unique<PdfFont>(data, "", 0, 0));
        }
        for (uint32_t i = 0; i < 12; ++i)
            faces_.push_back(ContentFace{fonts_[i % 2].get(), false, false, i});
    }

    std::string Write(const std::vector<Op> &ops) {
        std::string out;
        {
            ContentWriter writer(out, faces_, pictures_);
            writer.Ops(ops);
        }
        return out;
    }

    // The reader finds every run where it was placed, in its font and size,
    // with its glyphs, each within half a thousandth of an em of where the
    // run's advances put it (and a twentieth more for every correction
    // before it: a correction is written to a tenth and its rounding
    // stays, and the size is written to five places).
    void ExpectRead(const std::vector<snapshot::TextRun> &runs) {
        std::vector<Op> ops(runs.begin(), runs.end());
        const std::vector<ReadText> read = ReadTexts(Write(ops), faces_);
        std::vector<snapshot::TextRun> drawn;
        for (const snapshot::TextRun &run : runs)
            if (Drawn(run))
                drawn.push_back(run);
        ASSERT_EQ(read.size(), drawn.size());
        for (size_t r = 0; r < drawn.size(); ++r) {
            const snapshot::TextRun &run = drawn[r];
            const ReadText &text = read[r];
            const double size = run.sizePt / 72.0;
            EXPECT_EQ(text.name, faces_[run.face].name) << r;
            EXPECT_NEAR(text.size, size, 1e-5) << r;
            EXPECT_NEAR(text.x, run.x, 0.6e-4) << r;
            EXPECT_NEAR(text.y, run.y, 0.6e-4) << r;
            ASSERT_EQ(text.glyphs.size(), run.glyphs.size()) << r;
            // From the text's origin, as rounding the origin moves all its glyphs.
            double x = 0;
            for (size_t g = 0; g < run.glyphs.size(); ++g) {
                EXPECT_EQ(text.glyphs[g], faces_[run.face].font->Valid(run.glyphs[g]))
                    << r << " glyph " << g;
                EXPECT_NEAR(text.glyphX[g] - text.x, x,
                            (0.5 + 0.05 * text.corrections[g]) / 1000 * size +
                                std::fabs(x) * 0.5e-5 / size + 1e-9)
                    << r << " glyph " << g;
                x += g < run.advances.size() ? run.advances[g] : 0;
            }
        }
    }

    FaceDataCache cache_;
    std::vector<std::unique_ptr<PdfFont>> fonts_;
    std::vector<ContentFace> faces_;
    const std::vector<uint32_t> pictures_;
};

snapshot::TextRun TextOf(uint32_t face, double x, double y, std::vector<uint32_t> glyphs,
                         std::vector<float> advances, float sizePt = 10) {
    snapshot::TextRun run;
    run.face = face;
    run.sizePt = sizePt;
    run.x = x;
    run.y = y;
    run.chars.assign(glyphs.size(), U'A');
    run.glyphs = std::move(glyphs);
    run.advances = std::move(advances);
    return run;
}

TEST_F(Texts, GlyphCodesEscapedInTheirStrings) {
    // Glyph ids whose bytes are a parenthesis, a backslash or a carriage
    // return, in the CJK face, the advances far from its widths (the Latin
    // ones of half an em and the full-width ones of an em).
    const std::string content =
        Write({TextOf(1, 1, 2, {0x0028, 0x295C, 0x0D41, 0x4129}, {0, 0, 0, 0})});
    EXPECT_EQ(content, std::string("BT\n0 0 0 rg\n/F1 0.13889 Tf\n1 0 0 -1 1 2 Tm\n"
                                   "[(\0\\() 500 (\\)\\\\) 1000 (\\rA) 1000 (A\\))] TJ\nET\n",
                                   90));
    ExpectRead({TextOf(1, 1, 2, {0x0028, 0x295C, 0x0D41, 0x4129}, {0.1f, 0.1f, 0.1f, 0.1f})});
}

TEST_F(Texts, ReadWhereTheRunsPutThem) {
    std::mt19937 random(11);
    std::uniform_int_distribution<uint32_t> glyph(0, 0x7000), face(0, 11), count(0, 12);
    std::uniform_real_distribution<double> place(-2, 12);
    std::uniform_real_distribution<float> advance(0, 0.3f);
    std::vector<snapshot::TextRun> runs;
    // A table: the same steps row after row, in the fonts of the columns;
    // then texts anywhere, in any face, advances far from the fonts' widths.
    for (int row = 0; row < 40; ++row) {
        for (int column = 0; column < 6; ++column) {
            std::vector<uint32_t> glyphs;
            std::vector<float> advances;
            for (int k = 0; k < 5 + column; ++k) {
                glyphs.push_back(column % 2 ? 0x1000 + uint32_t(row * 7 + k) : 20 + uint32_t(k));
                advances.push_back(column % 2 ? 10 / 72.0f : 0.07f);
            }
            runs.push_back(TextOf(uint32_t(column % 3),
                                  0.5 + column * 1.25 + (column == 4 ? row % 3 * 0.07 : 0),
                                  1 + row * 0.25, glyphs, advances, column % 2 ? 10 : 9));
        }
    }
    // The same step across with many steps down, and the reverse.
    for (int i = 0; i < 300; ++i)
        runs.push_back(TextOf(0, i % 2 ? 3 : 1, 1 + i * i * 0.0001, {40, 41}, {0.08f, 0.08f}));
    for (int i = 0; i < 300; ++i)
        runs.push_back(TextOf(0, 1 + i * i * 0.0001, i % 2 ? 5 : 5.5, {42}, {0.08f}));
    for (int i = 0; i < 400; ++i) {
        std::vector<uint32_t> glyphs(count(random));
        std::vector<float> advances;
        for (uint32_t &g : glyphs) {
            g = glyph(random);
            advances.push_back(advance(random));
        }
        runs.push_back(
            TextOf(face(random), place(random), place(random), glyphs, advances, float(6 + i % 5)));
    }
    ExpectRead(runs);
}

TEST_F(Texts, DriftCorrectedAtHalfAThousandthOfAnEm) {
    // Advances a tenth of a thousandth of an em short of the font's widths:
    // a correction every five glyphs.
    const double size = 10 / 72.0;
    const std::vector<uint32_t> glyphs(40, 20);
    const float advance = float((fonts_[0]->Shown(20, U'3') - 0.1) / 1000 * size);
    const std::string content = Write({TextOf(0, 1, 1, glyphs, std::vector<float>(40, advance))});
    size_t corrections = 0;
    for (size_t at = content.find(") "); at != std::string::npos; at = content.find(") ", at + 1))
        ++corrections;
    EXPECT_GE(corrections, 6u) << content;
    EXPECT_LE(corrections, 8u) << content;
    ExpectRead({TextOf(0, 1, 1, glyphs, std::vector<float>(40, advance))});
}

TEST_F(Texts, RunsWithFewerAdvancesOrCharactersThanGlyphs) {
    snapshot::TextRun few = TextOf(0, 1, 1, {36, 37, 38, 39}, {0.1f, 0.1f});
    snapshot::TextRun noChars = TextOf(1, 2, 1.5, {0x1200, 0x1201, 0x1202}, {0.14f, 0.14f, 0.14f});
    noChars.chars.clear();
    ExpectRead({few, noChars});
}

}  // namespace
}  // namespace qrp::pack::output
