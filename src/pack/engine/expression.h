// Data field expressions: terms joined by "+". A term is a field of the data
// view ([view.]name), Param.<name>, Report.<value>, or a quoted literal. An
// unknown term prints empty. Expressions are compiled once per generation:
// parameters and report values become literals, fields become indexes. A
// long parameter's literal reads the text where the project keeps it (the
// project outlives its generations): every thread of a generation compiles
// the expressions it prints, and a parameter may hold megabytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/compiled_format.h"
#include "base/convert.h"
#include "pack/engine/component.h"
#include "pack/engine/row_source.h"
#include "pack/engine/value_text.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack {

class TRvProject;
class TRaveReport;
class TRaveDataView;

struct ExprTerm {
    enum class Kind : uint8_t { Literal, Field, CurrentPage, TotalPages };
    Kind kind = Kind::Literal;
    std::string text;                        // Literal
    const std::string *parameter = nullptr;  // Literal: a long parameter's own text
    size_t field = 0;                        // Field: index in the row source
    ComponentKind fieldKind = ComponentKind::StringField;
    NumberFormat format;  // Field: the typed field's display format, compiled
    // Field: its texts met so far, made on the first row (a generation's
    // expressions are its own thread's).
    mutable std::shared_ptr<ValueTextMemo> texts;
};

struct CompiledExpr {
    std::vector<ExprTerm> terms;
    bool usesRow = false;
    bool usesTotalPages = false;
    // Field names of the expression that its rows do not have: they print
    // nothing, which the generator reports.
    std::vector<std::string> missingFields;
};

// What the report values of an expression read.
struct ExprContext {
    const TRvProject *project = nullptr;
    const TRaveReport *report = nullptr;
    std::string title;
    DateTime now = 0;  // time of generation
};

// Splits an expression at the "+" signs outside quotes, trimming each term.
std::vector<std::string> SplitTerms(std::string_view expression);

CompiledExpr CompileExpression(std::string_view expression, const TRaveDataView *view,
                               const RowSource *rows, const ExprContext &context);

// Appends the expression's text for a row (ignored without rows) and page;
// the total page count prints as nothing here.
void EvaluateExpression(const CompiledExpr &expr, const RowSource *rows, size_t row, int page,
                        std::string &out);

// The parts of a text that waits for the total page count.
std::vector<snapshot::DeferredText::Part> DeferredParts(const CompiledExpr &expr,
                                                        const RowSource *rows, size_t row,
                                                        int page);

}  // namespace qrp::pack
