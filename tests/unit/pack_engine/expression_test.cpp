#include <gtest/gtest.h>

#include <string>

#include "pack/engine/expression.h"
#include "pack/engine/project.h"

namespace qrp::pack {
namespace {

// The bytes of text an expression holds once compiled.
size_t HeldBytes(const CompiledExpr &expr) {
    size_t bytes = 0;
    for (const ExprTerm &t : expr.terms)
        bytes += t.text.size();
    return bytes;
}

std::string Evaluated(const CompiledExpr &expr) {
    std::string out;
    EvaluateExpression(expr, nullptr, 0, 7, out);
    return out;
}

// A parameter of megabytes prints whole, but every thread compiling the
// expression must not hold its own copy; a short one still merges with the
// literals around it into one.
TEST(ParameterExpression, ALongParameterPrintsWholeWithoutBeingCopied) {
    TRvProject project;
    const std::string longValue(3 << 20, 'x');
    project.SetParam("NO", longValue);
    project.SetParam("S", "短");
    ExprContext context;
    context.project = &project;

    struct Case {
        const char *expression;
        std::string printed;
        size_t terms;  // after merging
    } cases[] = {
        {"'单号：'+Param.NO", "单号：" + longValue, 2},
        {"Param.NO + '/' + Param.no", longValue + "/" + longValue, 3},
        {"Param.NO + Report.CurrentPage", longValue + "7", 2},
        {"'a' + Param.S + 'b'", "a短b", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expression);
        const CompiledExpr expr = CompileExpression(c.expression, nullptr, nullptr, context);
        EXPECT_EQ(expr.terms.size(), c.terms);
        EXPECT_LT(HeldBytes(expr), 64u);
        EXPECT_EQ(Evaluated(expr), c.printed);
    }

    // Waiting for the page count, the long text is the literal part.
    const CompiledExpr expr =
        CompileExpression("Param.NO + Report.TotalPages", nullptr, nullptr, context);
    ASSERT_TRUE(expr.usesTotalPages);
    const auto parts = DeferredParts(expr, nullptr, 0, 1);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].kind, snapshot::DeferredText::PartKind::Literal);
    EXPECT_EQ(parts[0].text, longValue);
    EXPECT_EQ(parts[1].kind, snapshot::DeferredText::PartKind::TotalPages);
}

}  // namespace
}  // namespace qrp::pack
