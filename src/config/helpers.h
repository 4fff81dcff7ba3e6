// Helpers shared by every reader and writer of the configuration and printer
// settings documents and by the layout builders: choosing between values,
// comparing names, cutting texts into tokens, sort strings, attributes and
// child elements with defaults, and millimetres to inches.
//
// The font measures FontLineHeight and TextWidthInches live with the fonts
// (pack/fonts/font_manager.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/print_config.h"
#include "xml/node.h"

namespace qrp::config {

using xml::Node;

// Appends the keys of a sort string ("0NAME;1DATE", a trailing ";" allowed):
// per key one direction character, then the field name up to the next ";".
void ParseSortFields(TSortFields &list, std::string_view text);

// The sort expression handed to the dataset: "NAME ASC ,DATE DESC ". Keys
// without a field name are skipped.
std::string SortExpression(const TSortFields &list);

// The sort string of a list: "0NAME;1DATE".
std::string SortString(const TSortFields &list);

inline std::string IfThenStr(bool condition, std::string_view if_true, std::string_view if_false) {
    return std::string(condition ? if_true : if_false);
}
inline int32_t IfThenInt(bool condition, int32_t if_true, int32_t if_false) {
    return condition ? if_true : if_false;
}
inline double IfThenFloat(bool condition, double if_true, double if_false) {
    return condition ? if_true : if_false;
}

// Equal once the letters A to Z are lowered; every other character must match.
bool SameName(std::string_view a, std::string_view b);

// Token index (from 0) of text cut at delimiter, a single character. An index
// out of range gives the empty text; for an index above 0 a token left empty
// between two delimiters comes back as the delimiter itself.
std::string GetToken(std::string_view text, std::string_view delimiter, int index);

// A numeric attribute; absent, empty or not a number reads as 0.
double AttrFloat(Node element, std::string_view name);
int32_t AttrInt(Node element, std::string_view name);

// The first child element named name. ChildText trims its text; ChildInt and
// ChildFloat convert the untrimmed text. When there is no such child (or it
// does not convert), value becomes fallback and the result is false.
// These four raise std::invalid_argument when element is none.
bool ChildText(Node element, std::string_view name, std::string &value, std::string_view fallback);
bool ChildInt(Node element, std::string_view name, int32_t &value, int32_t fallback);
bool ChildFloat(Node element, std::string_view name, double &value, int32_t fallback);

// The last child node named child_name whose attribute attr_name exists and
// equals value exactly; none when there is no such child.
void FindChildByAttr(Node element, std::string_view child_name, std::string_view attr_name,
                     std::string_view value, Node &found);

// Sets the text of the first child element named name, appending the child at
// the end when it is missing. False when element is none or the edit fails.
bool SetChildText(Node element, std::string_view name, std::string_view text);

inline double MmToInch(double millimetres) {
    return millimetres / 25.4;
}

}  // namespace qrp::config
