/*
 * Holds the steps the report builders have in common. Some turn template text into values:
 * alignment, percentages, fonts and parameter expressions. Others work out column widths and text
 * placement, or create components and hand them to the project. Component and parameter numbers
 * come from counters in the shared LayoutState, so names stay distinct across builders while the
 * counters run on. ComputeColumnWidths relies on RegionWidth and ScalePercent being set
 * beforehand.
 */
#include "layout/shared.h"

#include <algorithm>
#include <cmath>

#include "base/convert.h"
#include "base/text.h"
#include "config/helpers.h"
#include "pack/engine/project.h"
#include "pack/engine/text_measure.h"
#include "pack/fonts/font_manager.h"

namespace qrp::layout {

// One counter serves all prefixes, so a region and the band after it may be named Region1 and
// PositionBand2.
std::string NextComponentNumber(LayoutState &state) {
    ++state.ComponentCounter;
    return std::to_string(state.ComponentCounter);
}

pack::TPrintJustify ParseAlign(std::string_view word) {
    const std::string w = Trim(word);
    if (config::SameName(w, "Center"))
        return pack::pjCenter;
    if (config::SameName(w, "Right"))
        return pack::pjRight;
    // Any other word, an empty one included, means left.
    return pack::pjLeft;
}

double ParsePercent(std::string_view text) {
    std::string s(text);
    const size_t percent = s.find('%');
    if (s.empty() || percent == std::string::npos)
        return 0.1;
    // Only the first percent sign is blanked; "25%" becomes "25" after trimming, then 0.25.
    s[percent] = ' ';
    double value = 0;
    if (!TryStrToFloat(Trim(s), value))
        return 0.1;
    value /= 100;
    return value > 0 && std::isfinite(value) ? value : 0.1;
}

void CountVisibleColumns(LayoutState &s, const xml::Node &dataView, ColumnLengths lengths) {
    s.ColumnsWidth = 0;
    s.VisibleColumnCount = 0;
    s.ColumnCount = 0;
    if (!dataView)
        return;
    const std::vector<xml::Node> children = dataView.ChildNodes();
    // Hidden columns and other child nodes count too, which keeps this number in step with the
    // indexes of ColumnWidths and ChildAt.
    s.ColumnCount = static_cast<int>(children.size());
    for (const xml::Node &child : children) {
        if (!child.IsElement() || child.Name() != "DataField" || child.Attribute("Visible") != "1")
            continue;
        ++s.VisibleColumnCount;
        const double width = config::MmToInch(config::AttrFloat(child, "Length"));
        // With one visible column of 50.8 mm and one without a length, the sum is 3 inches in list
        // mode and 2 as written.
        s.ColumnsWidth +=
            (lengths == ColumnLengths::AtLeastAnInchWhenUnset && width <= 0) ? 1.0 : width;
    }
}

double TakeCellWidth(double share, double width, double &x) {
    // With width 6, x 4 and share 1.99995, the gap of 0.00005 is closed and the cell gets 2. A
    // share of 3 is cut to 2 the same way, and once x has reached width, further cells get 0. This
    // keeps rounding from leaving a sliver at the row's end.
    if (width - x - share < 0.0001) {
        share = width - x;
        x = width;
    } else {
        x += share;
    }
    return share;
}

double ApplyFontSpec(pack::Font &font, std::string_view spec) {
    const std::string text = Trim(spec);
    std::string face = "Arial";
    int32_t size = 10;
    uint8_t style = 0;
    // The first empty item ends the scan, so entries behind it are not read.
    for (int n = 0;; ++n) {
        const std::string item = config::GetToken(text, ";", n);
        if (item.empty())
            break;
        const std::string key = Trim(config::GetToken(item, ":", 0));
        const std::string value = Trim(config::GetToken(item, ":", 1));
        if (config::SameName(key, "Font")) {
            if (!value.empty())
                face = value;
        } else if (config::SameName(key, "Size")) {
            int32_t parsed = 0;
            // A size that is not a number keeps the value so far, 10 unless an earlier entry set
            // it.
            if (TryStrToInt(value, parsed))
                size = parsed;
        } else if (config::SameName(key, "Style")) {
            // A second Style entry replaces the first, while the words inside one entry add up:
            // "Bold,Italic" sets both bits. An empty value changes nothing.
            if (!value.empty())
                style = 0;
            // The words end at the first empty token; a blank one is skipped.
            for (int m = 0;; ++m) {
                const std::string token = config::GetToken(value, ",", m);
                if (token.empty())
                    break;
                const std::string word = Trim(token);
                if (config::SameName(word, "Bold"))
                    style |= pack::fsBold;
                else if (config::SameName(word, "Italic"))
                    style |= pack::fsItalic;
                else if (config::SameName(word, "Underline"))
                    style |= pack::fsUnderline;
                else if (config::SameName(word, "StrikeOut"))
                    style |= pack::fsStrikeOut;
            }
        }
    }
    // Only these three fields are written; the font's other fields keep their values. Style plays
    // no part in the returned line height.
    font.Name = face;
    font.Size = size;
    font.Style = style;
    return pack::FontLineHeight(font.Name, font.Size);
}

double ApplyFontTo(pack::TRaveText &component, std::string_view spec) {
    pack::Font temporary = component.Font;
    const double height = ApplyFontSpec(temporary, Trim(spec));
    component.Font = temporary;
    return height;
}

namespace {

// The cast matters where char is signed: bytes of Chinese text would otherwise be negative and
// count as blanks.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// The split on a text whose unread part starts at `pos`: blanking a
// character of the remaining text is moving `pos` past it. The remaining
// text never has trailing blanks here, the caller trims it once.
TermKind SplitAt(std::string_view text, size_t &pos, std::string &term) {
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    // Only a quote at the start of a term makes it a literal. Inside an expression quotes are
    // ordinary characters, and a plus between them still splits.
    const bool literal = pos < text.size() && text[pos] == '\'';
    bool closed = false;
    const size_t first = pos;
    term.clear();
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (literal) {
            // After a closing quote, only spaces and a plus keep the literal closed; any other
            // character reopens it, so an inner quote does not end the text. For 'A+B' + Total,
            // the first plus falls inside the open literal and is kept, while the second ends the
            // term, giving A+B and leaving Total.
            if (closed) {
                closed = c == ' ' || c == '+';
                if (closed && c == '+') {
                    ++pos;
                    break;
                }
            }
            if (!closed)
                closed = pos != first && c == '\'';
        } else if (c == '+') {
            ++pos;
            break;
        }
        term.push_back(c);
    }
    term = Trim(term);
    // The quotes are blanked and then trimmed off, together with blanks just inside them. An
    // unclosed literal loses only its opening quote, and an empty pair of quotes ends up as None.
    if (literal && !term.empty()) {
        term[0] = ' ';
        if (closed)
            term.back() = ' ';
    }
    // Moves on to the start of the next term, or to the end of the text, which ends the caller's
    // loop.
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    term = Trim(term);
    if (term.empty())
        return TermKind::None;
    return literal ? TermKind::Literal : TermKind::Expression;
}

}  // namespace

TermKind SplitParamTerm(std::string &rest, std::string &term) {
    // SplitAt expects text without trailing blanks, so the trim must come first.
    const std::string text = Trim(rest);
    size_t pos = 0;
    const TermKind kind = SplitAt(text, pos, term);
    rest = text.substr(pos);
    return kind;
}

std::string BuildParamExpression(LayoutContext &context, std::string_view text) {
    const std::string rest = Trim(text);
    std::string result;
    std::string term;
    size_t pos = 0;
    // SplitAt consumes at least one character per call, so the loop ends even on text made of plus
    // signs.
    while (pos < rest.size()) {
        switch (SplitAt(rest, pos, term)) {
            case TermKind::Literal: {
                // The counter runs on across expressions, so one text does not overwrite the
                // parameter of another. With the counter at 4, 'No.'+Total gives
                // Param.MyParamPm89885 + Total.
                ++context.State.ParamCounter;
                const std::string name =
                    "MyParamPm8988" + std::to_string(context.State.ParamCounter);
                context.Project.SetParam(name, term);
                result += " + Param." + name;
                break;
            }
            case TermKind::Expression:
                result += " + " + term;
                break;
            case TermKind::None:
                break;
        }
    }
    // Each term was added with a leading " + ", so the first three characters go.
    if (!result.empty())
        result.erase(0, 3);
    return result;
}

double ComputeColumnWidths(LayoutState &state, xml::Node dataView) {
    const std::vector<xml::Node> children =
        dataView ? dataView.ChildNodes() : std::vector<xml::Node>{};
    // One entry per child node, with 0 for hidden columns and other nodes, so that an index means
    // the same column here and in ChildAt.
    state.ColumnWidths.assign(children.size(), 0.0);
    double sum = 0;
    for (size_t j = 0; j < children.size(); ++j) {
        const xml::Node &child = children[j];
        if (!child.IsElement() || child.Name() != "DataField")
            continue;
        double width = 0;
        if (child.Attribute("Visible") == "1") {
            width = config::MmToInch(config::AttrFloat(child, "Length"));
            if (width <= 0)
                width = 1.0;
        }
        state.ColumnWidths[j] = width;
        sum += width;
    }
    // At 100 the columns fill the region: widths 2 and 3 in a region of 10 become 4 and 6. At any
    // other scale they keep their own widths and the plain sum is returned. The test on the sum
    // avoids dividing by zero when no column is visible.
    if (state.ScalePercent == 100) {
        if (sum > 0) {
            const double factor = state.RegionWidth / sum;
            for (double &w : state.ColumnWidths)
                if (w > 0)
                    w *= factor;
        }
        return state.RegionWidth;
    }
    return sum;
}

WrappedPlacement PlaceWrappedLines(double cellTop, double cellHeight, double lineHeight,
                                   size_t lines) {
    const double n = static_cast<double>(std::max<size_t>(lines, 1));
    WrappedPlacement place;
    const double spare = cellHeight - n * lineHeight;
    place.top = spare < 0 ? cellTop : cellTop + spare / 2;
    // Reaches from the centred top to the cell's bottom, plus 0.1 inch. Two lines of 0.2 in a cell
    // at 1 with height 0.6 give top 1.1 and height 0.6.
    place.height = (n * lineHeight + cellHeight) / 2 + 0.1;
    return place;
}

void PlaceWrappedMemo(pack::TRaveMemo &memo, double cellTop, double cellHeight, double lineHeight) {
    // The count of the engine's own wrapping in the printed font: an
    // estimate from screen widths takes a title that prints on two lines
    // for one and centres it so that its second line runs over the rule.
    const size_t lines = pack::PrintedLineCount(memo.Font, memo.Text, memo.Width);
    const WrappedPlacement place = PlaceWrappedLines(cellTop, cellHeight, lineHeight, lines);
    memo.Top = place.top;
    memo.Height = place.height;
}

xml::Node FindBand(xml::Node root, std::string_view type) {
    xml::Node found;
    // A missing root gives an empty node, which callers can test like a band that was not found.
    if (root && root.IsElement())
        config::FindChildByAttr(root, "Band", "Type", type, found);
    return found;
}

xml::Node ChildAt(xml::Node band, size_t index) {
    if (!band)
        return {};
    const std::vector<xml::Node> children = band.ChildNodes();
    return index < children.size() ? children[index] : xml::Node();
}

// Call it once the component's own properties are set, as the line builders below do.
void Announce(LayoutContext &context, pack::TRaveComponent &component) {
    context.Project.ComponentAdded(component);
}

pack::TRaveHLine *AddHLine(LayoutContext &context, pack::TRavePage &page,
                           pack::TRaveComponent *parent, double top, double left, double width,
                           std::string_view prefix) {
    auto *line = CreateNamed<pack::TRaveHLine>(context, page, parent, prefix);
    line->Top = top;
    line->Left = left;
    line->Width = width;
    line->Height = 0;
    Announce(context, *line);
    return line;
}

pack::TRaveVLine *AddVLine(LayoutContext &context, pack::TRavePage &page,
                           pack::TRaveComponent *parent, double top, double left, double height) {
    auto *line = CreateNamed<pack::TRaveVLine>(context, page, parent, "VLine");
    line->Top = top;
    line->Left = left;
    line->Width = 0;
    line->Height = height;
    Announce(context, *line);
    return line;
}

pack::TRavePage &AddBuildReport(LayoutContext &context) {
    pack::TRaveReport *report = context.Project.AddReport();
    context.ReportName = report->Name();
    pack::TRavePage *page = report->FirstPage();
    // A page the new report already has is used; one is added only when there is none. Run this
    // before creating components, since they need the returned page.
    if (page == nullptr)
        page = report->AddPage();
    context.Page = page;
    return *page;
}

}  // namespace qrp::layout
