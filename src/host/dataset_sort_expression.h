// The sort expression handed to a dataset: field names, each optionally in
// [brackets] and followed by ASC or DESC (letter case ignored), joined by ",".
// "NAME ASC ,DATE DESC " names NAME ascending, then DATE descending.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/dataset.h"

namespace qrp::host {

struct SortKey {
    std::string field;
    bool descending = false;
};

// The keys of an expression in priority order; an empty or blank expression
// has none. A key without a field name or an unclosed bracket is an error.
Status ParseSortExpression(std::string_view expression, std::vector<SortKey> &keys);

// The index field names of a list of keys: the names joined by ";".
std::string JoinIndexFieldNames(const std::vector<SortKey> &keys);

}  // namespace qrp::host
