/*
 * Turns a field expression into a flat list of terms once, then produces its text for a row and
 * page as often as needed. CompileExpression cuts the text with SplitTerms, settles parameters and
 * report values at once and replaces field names by column indexes. EvaluateExpression then only
 * walks the terms, so it must get rows with the same columns the expression was compiled against.
 * DeferredParts runs the same evaluation term by term for texts that must leave a gap for the
 * total page count.
 */
#include "pack/engine/expression.h"

#include "base/text.h"
#include "pack/engine/data_view.h"
#include "pack/engine/project.h"
#include "pack/engine/value_text.h"

namespace qrp::pack {

namespace {

// The size test comes first so that a shorter text fails instead of being compared with a cut
// prefix.
bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoringAsciiCase(s.substr(0, prefix.size()), prefix);
}

// Starts at index 1, because the caller has already seen the opening quote. A doubled quote stands
// for one, so 'it''s' gives it's. A missing closing quote is tolerated: 'abc gives abc, and a lone
// quote gives an empty text.
std::string Unquote(std::string_view term) {
    std::string out;
    size_t end = term.size();
    if (end >= 2 && term.back() == '\'')
        --end;
    for (size_t i = 1; i < end; ++i) {
        out.push_back(term[i]);
        if (term[i] == '\'' && i + 1 < end && term[i + 1] == '\'')
            ++i;
    }
    return out;
}

// Report values a template author may use; false for an unknown one.
bool ReportValue(std::string_view key, const ExprContext &c, ExprTerm &term) {
    // The two page values replace this kind and get their text at evaluation; the other values are
    // fixed here. Dates and times come from the context's single moment, so they do not change
    // from page to page.
    term.kind = ExprTerm::Kind::Literal;
    if (EqualsIgnoringAsciiCase(key, "CurrentPage")) {
        term.kind = ExprTerm::Kind::CurrentPage;
    } else if (EqualsIgnoringAsciiCase(key, "TotalPages")) {
        term.kind = ExprTerm::Kind::TotalPages;
    } else if (EqualsIgnoringAsciiCase(key, "Name")) {
        term.text = c.report ? c.report->Name() : std::string();
    } else if (EqualsIgnoringAsciiCase(key, "FullName")) {
        term.text = c.report ? (c.report->FullName.empty() ? c.report->Name() : c.report->FullName)
                             : std::string();
    } else if (EqualsIgnoringAsciiCase(key, "Title")) {
        term.text = c.title;
    } else if (EqualsIgnoringAsciiCase(key, "DateShort") || EqualsIgnoringAsciiCase(key, "Date")) {
        term.text = FormatDateTime("ddddd", c.now);
    } else if (EqualsIgnoringAsciiCase(key, "DateLong")) {
        term.text = FormatDateTime("dddddd", c.now);
    } else if (EqualsIgnoringAsciiCase(key, "TimeShort") || EqualsIgnoringAsciiCase(key, "Time")) {
        term.text = FormatDateTime("t", c.now);
    } else if (EqualsIgnoringAsciiCase(key, "TimeLong")) {
        term.text = FormatDateTime("tt", c.now);
    } else if (EqualsIgnoringAsciiCase(key, "DateTime")) {
        term.text = FormatDateTime("c", c.now);
    } else {
        return false;
    }
    return true;
}

// Bytes from which a parameter's text is read in place rather than copied.
constexpr size_t kLongParameter = 4096;

}  // namespace

// Returns at least one term: an empty expression gives one empty term, and "a++b" gives "a", ""
// and "b". CompileExpression passes over the empty ones.
std::vector<std::string> SplitTerms(std::string_view expression) {
    std::vector<std::string> terms;
    std::string current;
    bool quoted = false;
    for (char ch : expression) {
        // A doubled quote flips the state twice and so leaves it as it was, which keeps 'a''+b' in
        // one piece. After an unclosed quote the rest of the expression is a single term.
        if (ch == '\'')
            quoted = !quoted;
        if (ch == '+' && !quoted) {
            terms.push_back(Trim(current));
            current.clear();
        } else {
            // Quotes stay in the term: they protect inner blanks from Trim, and CompileExpression
            // recognises a literal by them.
            current.push_back(ch);
        }
    }
    terms.push_back(Trim(current));
    return terms;
}

// The order of the tests decides: a quoted text first, then Param., then Report., and whatever is
// left is a field name. A term that cannot be resolved is dropped, not reported as an error.
CompiledExpr CompileExpression(std::string_view expression, const TRaveDataView *view,
                               const RowSource *rows, const ExprContext &context) {
    CompiledExpr expr;
    for (const std::string &raw : SplitTerms(expression)) {
        if (raw.empty())
            continue;
        ExprTerm term;
        if (raw.front() == '\'') {
            term.text = Unquote(raw);
        } else if (StartsWithIgnoringCase(raw, "Param.")) {
            const std::string *value =
                context.project ? context.project->GetParam(std::string_view(raw).substr(6))
                                : nullptr;
            if (!value)
                continue;
            // A text of 4096 bytes or more is kept as a pointer, so the parameter must not be
            // changed or removed while the compiled expression is in use.
            if (value->size() >= kLongParameter)
                term.parameter = value;
            else
                term.text = *value;
        } else if (StartsWithIgnoringCase(raw, "Report.")) {
            if (!ReportValue(std::string_view(raw).substr(7), context, term))
                continue;
        } else {
            std::string_view name = raw;
            // With a view named Orders, "Orders.Total" is looked up as "Total". Any other prefix
            // stays part of the name.
            if (view && StartsWithIgnoringCase(name, view->Name() + ".")) {
                name.remove_prefix(view->Name().size() + 1);
            }
            size_t index = 0;
            // Without rows there are no columns to check against, so the term goes without an
            // entry in missingFields.
            if (!view || !rows)
                continue;
            if (!rows->FindField(name, index)) {
                expr.missingFields.emplace_back(name);
                continue;
            }
            term.kind = ExprTerm::Kind::Field;
            term.field = index;
            // A field without a typed counterpart in the view stays a StringField with the default
            // format.
            if (const TRaveDataField *typed = view->FieldFor(name)) {
                term.fieldKind = typed->Kind();
                term.format = NumberFormat::Compile(typed->DisplayFormat);
            }
            expr.usesRow = true;
        }
        if (term.kind == ExprTerm::Kind::TotalPages)
            expr.usesTotalPages = true;
        // Adjacent literals merge, so a constant text costs one append.
        if (term.kind == ExprTerm::Kind::Literal && !term.parameter && !expr.terms.empty() &&
            expr.terms.back().kind == ExprTerm::Kind::Literal && !expr.terms.back().parameter) {
            // Only texts held in the term itself can merge; a long parameter on either side
            // prevents it, since its bytes are not in `text`. 'No. ' + 'A' + Id ends as the
            // literal "No. A" and one field.
            expr.terms.back().text += term.text;
            continue;
        }
        expr.terms.push_back(std::move(term));
    }
    return expr;
}

// Appends to `out` without clearing it, so a caller that reuses a buffer empties it first.
void EvaluateExpression(const CompiledExpr &expr, const RowSource *rows, size_t row, int page,
                        std::string &out) {
    for (const ExprTerm &t : expr.terms) {
        switch (t.kind) {
            case ExprTerm::Kind::Literal:
                out.append(t.parameter ? *t.parameter : t.text);
                break;
            case ExprTerm::Kind::Field:
                // A row out of range prints nothing, which covers an empty dataset whose current
                // row is still 0.
                if (rows && row < rows->RowCount()) {
                    if (!t.texts)
                        t.texts = std::make_shared<ValueTextMemo>();
                    t.texts->Append(rows->Value(row, t.field), t.fieldKind, t.format, out);
                }
                break;
            case ExprTerm::Kind::CurrentPage:
                out.append(std::to_string(page));
                break;
            case ExprTerm::Kind::TotalPages:
                break;
        }
    }
}

// On page 3, 'Page ' + Report.CurrentPage + ' of ' + Report.TotalPages becomes the literal "Page 3
// of " followed by a TotalPages part. Everything between two totals gathers in `pending` and makes
// one part.
std::vector<snapshot::DeferredText::Part> DeferredParts(const CompiledExpr &expr,
                                                        const RowSource *rows, size_t row,
                                                        int page) {
    using Part = snapshot::DeferredText::Part;
    std::vector<Part> parts;
    std::string pending;
    for (const ExprTerm &t : expr.terms) {
        if (t.kind == ExprTerm::Kind::TotalPages) {
            if (!pending.empty())
                parts.push_back({snapshot::DeferredText::PartKind::Literal, std::move(pending)});
            // A moved-from string has no specified content, so it is emptied before the next terms
            // are appended.
            pending.clear();
            parts.push_back({snapshot::DeferredText::PartKind::TotalPages, {}});
            continue;
        }
        // Wrapping the term in an expression of its own lets EvaluateExpression apply the same
        // rules for rows and long parameters.
        CompiledExpr single;
        single.terms.push_back(t);
        EvaluateExpression(single, rows, row, page, pending);
    }
    if (!pending.empty())
        parts.push_back({snapshot::DeferredText::PartKind::Literal, std::move(pending)});
    return parts;
}

}  // namespace qrp::pack
