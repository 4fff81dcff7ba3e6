// Bounds on what a document may cost to read.
//
// A small file can ask for a great deal: an internal entity referenced many
// times expands on every read of the text it stands in, and libxml2 checks
// the attributes of one element against each other pairwise. Every reader of
// a configuration, settings or template document checks its bytes before
// parsing and the parsed tree after, and refuses the document beyond these
// bounds with its usual load error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct _xmlDoc;

namespace qrp::xml {

// The most attributes one element may carry.
inline constexpr size_t kMaxAttributesPerElement = 1000;

// The most text (element text and attribute values with every entity
// reference expanded) a document of input_size bytes may hold: ten times its
// size, and at least 8 MB.
size_t ExpansionLimit(size_t input_size);

// Why the bytes must not be parsed (an element with too many attributes), or
// nothing. Linear in the bytes.
std::optional<std::string> CheckBeforeParse(std::string_view bytes);

// Why the parsed document is refused (its text expands beyond the limit), or
// nothing. Linear in the tree; every entity is measured once.
std::optional<std::string> CheckExpansion(_xmlDoc *doc, size_t input_size);

}  // namespace qrp::xml
