/*
 * Treats the lines of a list as "name=value" pairs, split at the first "=". Lookups scan from the
 * top, so the first of several equal names counts, and the views returned point into the stored
 * lines and last only until those change.
 */
#include "host/strings.h"

#include "base/text.h"

namespace qrp::host {

namespace {
constexpr char kSeparator = '=';
}  // namespace

// An index out of range is ignored; SetValue relies on this when it clears a name that is not
// there.
void StringList::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    lines_.erase(lines_.begin() + index);
}

// The index is not checked and must be in range.
std::string_view StringList::Name(int index) const {
    std::string_view line = lines_[static_cast<size_t>(index)];
    size_t pos = line.find(kSeparator);
    return pos == std::string_view::npos ? std::string_view() : line.substr(0, pos);
}

std::string_view StringList::ValueFromIndex(int index) const {
    std::string_view line = lines_[static_cast<size_t>(index)];
    size_t pos = line.find(kSeparator);
    // Later separators belong to the value: "a=b=c" gives "b=c".
    return pos == std::string_view::npos ? std::string_view() : line.substr(pos + 1);
}

int StringList::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        std::string_view line = lines_[static_cast<size_t>(i)];
        size_t pos = line.find(kSeparator);
        // Lines without a separator have no name and are skipped.
        if (pos != std::string_view::npos && EqualsIgnoringAsciiCase(line.substr(0, pos), name)) {
            return i;
        }
    }
    return -1;
}

std::string_view StringList::Value(std::string_view name) const {
    int index = IndexOfName(name);
    return index < 0 ? std::string_view() : ValueFromIndex(index);
}

void StringList::SetValue(std::string_view name, std::string_view value) {
    int index = IndexOfName(name);
    // An empty value removes the line instead of leaving "name=".
    if (value.empty()) {
        Delete(index);
        return;
    }
    // Built in full before the list changes, so name and value may themselves be views into it.
    std::string line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name).push_back(kSeparator);
    line.append(value);
    if (index < 0) {
        lines_.push_back(std::move(line));
    } else {
        lines_[static_cast<size_t>(index)] = std::move(line);
    }
}

}  // namespace qrp::host
