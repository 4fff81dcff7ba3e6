// Rules as content operators: the borders of a table's cells, row after row,
// come out as few long rules with the same look, never joined where that
// would change what is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/output/pdf_content.h"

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

}  // namespace
}  // namespace qrp::pack::output
