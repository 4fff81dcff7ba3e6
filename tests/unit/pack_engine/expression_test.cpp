#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack/engine/expression.h"
#include "pack/engine/project.h"
#include "pack/engine/value_text.h"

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

// The remembered texts of a field are the texts AppendValueText gives, for
// every kind and format, met first or again, whatever shares a slot: the
// values go through one memo twice (cold, then warm), among more values
// than it has slots, and a date's bits are met both as a date and as an
// integer field's number.
TEST(ValueTextMemo, GivesWhatTheGeneralPathGives) {
    using T = FieldValue::Type;
    auto value = [](T type, int64_t integer, double number, std::string_view text = {}) {
        FieldValue v;
        v.type = type;
        v.integer = integer;
        v.number = number;
        v.text = text;
        return v;
    };
    struct Field {
        ComponentKind kind;
        const char *format;
    } fields[] = {
        {ComponentKind::DateTimeField, "yyyy-mm-dd"},
        {ComponentKind::DateTimeField, ""},                         // "c": midnight shows no time
        {ComponentKind::DateTimeField, "yyyy-mm-dd hh:nn:ss.zzz"},  // one byte too long to keep
        {ComponentKind::DateTimeField, "'a long literal around the date' yyyy-mm-dd hh:nn:ss"},
        {ComponentKind::IntegerField, ""},
        {ComponentKind::IntegerField, "#,##0"},
        {ComponentKind::BCDField, "#,##0.00"},
        {ComponentKind::FloatField, "0.000"},
        {ComponentKind::StringField, ""},
        {ComponentKind::StringField, "0"},  // a boolean with a format shows a number
    };
    std::vector<FieldValue> values;
    for (int i = 0; i < 600; ++i) {
        values.push_back(value(T::DateTime, 0, 45292 + i));  // whole days
        // An integer with the bits of that date: the same key but for its
        // kind, some of them in the same slot.
        values.push_back(value(T::Integer, std::bit_cast<int64_t>(45292.0 + i), 0));
        values.push_back(value(T::DateTime, 0, 45292 + i + 0.75));  // 18:00
        values.push_back(value(T::Integer, i * 7 - 300, 0));
        values.push_back(value(T::Float, 0, 45292 + i));  // a date field holding a number
    }
    values.push_back(value(T::Currency, 123456789, 0));
    values.push_back(value(T::Float, 0, -1.5));
    values.push_back(value(T::Boolean, 1, 0));
    values.push_back(value(T::Boolean, 0, 0));
    values.push_back(value(T::String, 0, 0, "客户自提"));
    values.push_back(value(T::Null, 0, 0));
    for (const Field &f : fields) {
        SCOPED_TRACE(std::string("format '") + f.format + "'");
        const NumberFormat format = NumberFormat::Compile(f.format);
        ValueTextMemo memo;
        for (int round = 0; round < 2; ++round) {
            for (size_t i = 0; i < values.size(); ++i) {
                // What a text becomes, or the error it raises (an amount
                // beyond the currency range raises on either path).
                auto text = [&](auto &&append) {
                    std::string out = "前";
                    try {
                        append(out);
                    } catch (const std::exception &e) {
                        return std::string("error: ") + e.what();
                    }
                    return out;
                };
                const std::string general = text(
                    [&](std::string &out) { AppendValueText(values[i], f.kind, format, out); });
                const std::string remembered =
                    text([&](std::string &out) { memo.Append(values[i], f.kind, format, out); });
                ASSERT_EQ(remembered, general) << "round " << round << ", value " << i;
            }
        }
    }
}

}  // namespace
}  // namespace qrp::pack
