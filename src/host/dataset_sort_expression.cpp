/*
 * Splits a sort expression into keys and joins key names back into one text. The parser cuts the
 * expression at commas outside brackets, trims each part, takes a direction word off its end and
 * treats what remains as the field name. Whether a field exists is not checked here; the dataset's
 * sort does that when it binds the keys.
 */
#include "host/dataset_sort_expression.h"

#include "base/text.h"

namespace qrp::host {

namespace {

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

// Takes a trailing ASC or DESC word off s; true when it was DESC.
bool TakeDirection(std::string_view &s, bool &found) {
    found = false;
    for (std::string_view word : {std::string_view("ASC"), std::string_view("DESC")}) {
        if (s.size() < word.size())
            continue;
        std::string_view tail = s.substr(s.size() - word.size());
        bool separated = s.size() == word.size() ||
                         static_cast<unsigned char>(s[s.size() - word.size() - 1]) <= ' ';
        if (separated && EqualsIgnoringAsciiCase(tail, word)) {
            s = TrimView(s.substr(0, s.size() - word.size()));
            found = true;
            return word == "DESC";
        }
    }
    return false;
}

Status Invalid(std::string_view expression) {
    return Status::Error("排序表达式有误：" + std::string(expression));
}

}  // namespace

Status ParseSortExpression(std::string_view expression, std::vector<SortKey> &keys) {
    keys.clear();
    // A blank expression has to be caught here, since the loop would read it as one key without a
    // name and fail.
    if (TrimView(expression).empty())
        return Status::Ok();
    size_t pos = 0;
    while (true) {
        // One key runs to the next "," outside brackets.
        size_t end = pos;
        bool in_bracket = false;
        while (end < expression.size() && (in_bracket || expression[end] != ',')) {
            if (expression[end] == '[')
                in_bracket = true;
            if (expression[end] == ']')
                in_bracket = false;
            ++end;
        }
        // An open bracket swallows the commas after it, so the scan can only end at the end of the
        // text.
        if (in_bracket)
            return Invalid(expression);
        std::string_view part = TrimView(expression.substr(pos, end - pos));
        SortKey key;
        // Brackets let a name hold a comma or end in a direction word: "[A,B DESC] ASC" is the
        // field "A,B DESC", ascending. The scan above ensures that the closing bracket is found.
        if (!part.empty() && part.front() == '[') {
            size_t close = part.find(']');
            key.field = std::string(TrimView(part.substr(1, close - 1)));
            std::string_view rest = TrimView(part.substr(close + 1));
            bool found;
            key.descending = TakeDirection(rest, found);
            // After the bracket only a direction may follow; "[A] B" is an error.
            if (!rest.empty())
                return Invalid(expression);
        } else {
            bool found;
            key.descending = TakeDirection(part, found);
            key.field = std::string(part);
        }
        if (key.field.empty())
            return Invalid(expression);
        keys.push_back(std::move(key));
        // A trailing comma does not end the loop here: it leads to one more, empty part, which is
        // rejected for its missing name.
        if (end >= expression.size())
            break;
        pos = end + 1;
    }
    return Status::Ok();
}

std::string JoinIndexFieldNames(const std::vector<SortKey> &keys) {
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i)
            out += ';';
        out += keys[i].field;
    }
    return out;
}

}  // namespace qrp::host
