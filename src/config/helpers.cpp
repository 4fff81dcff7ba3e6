/*
 * Converts between sort strings and key lists, cuts text into tokens, and reads or writes
 * attributes and child elements with fallbacks. Text is cut by whole UTF-8 characters through
 * CharLength and FirstChar, so a multi-byte delimiter or direction mark stays in one piece. The
 * child readers throw when given no element, whereas SetChildText answers false.
 */
#include "config/helpers.h"

#include <stdexcept>

#include "base/convert.h"
#include "base/text.h"

namespace qrp::config {

namespace {

// Length of the UTF-8 character that starts with byte c (1 for a stray byte).
size_t CharLength(unsigned char c) {
    // Bytes that cannot start a character (0x80 to 0xC1, and 0xF5 upwards) count as length 1, so a
    // scan over broken text still moves forward.
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    if (c >= 0xE0)
        return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2)
        return 2;
    return 1;
}

// The character at the start of s, never longer than s.
std::string_view FirstChar(std::string_view s) {
    if (s.empty())
        return s;
    // The cap matters for a character cut off at the end of the text, where the lead byte promises
    // more bytes than remain.
    return s.substr(0, std::min(CharLength(static_cast<unsigned char>(s[0])), s.size()));
}

void RequireElement(const Node &element, const char *what) {
    if (!element)
        throw std::invalid_argument(std::string(what) + ": no element");
}

}  // namespace

// "0NAME;1DATE" gives the keys ("0", "NAME") and ("1", "DATE"). Keys are added behind those
// already in list. Each pass removes at least the direction character, so the loop ends.
void ParseSortFields(TSortFields &list, std::string_view text) {
    while (!text.empty()) {
        TSort key;
        std::string_view direction = FirstChar(text);
        key.Direction = std::string(direction);
        text.remove_prefix(direction.size());
        size_t p = text.find(';');
        key.FieldName = std::string(text.substr(0, p));
        text = p == std::string_view::npos ? std::string_view() : text.substr(p + 1);
        list.push_back(std::move(key));
    }
}

std::string SortExpression(const TSortFields &list) {
    std::string out;
    for (const TSort &key : list) {
        if (key.FieldName.empty())
            continue;
        if (!out.empty())
            out += ',';
        out += key.FieldName;
        // Any direction other than "0", even an empty one, sorts descending.
        out += key.Direction == "0" ? " ASC " : " DESC ";
    }
    return out;
}

// Keeps keys without a field name, which SortExpression skips.
std::string SortString(const TSortFields &list) {
    std::string out;
    for (const TSort &key : list) {
        if (!out.empty())
            out += ';';
        out += key.Direction;
        out += key.FieldName;
    }
    return out;
}

bool SameName(std::string_view a, std::string_view b) {
    return EqualsIgnoringAsciiCase(a, b);
}

// Counts delimiters in k and collects characters while k equals index. For "a;b;c" and index 1,
// the first ";" raises k to 1, "b" is added, and the ";" ahead raises k to 2 before it can be
// added. With "a;;c" the second ";" is itself the first character at k = 1, so the result is ";".
std::string GetToken(std::string_view text, std::string_view delimiter, int index) {
    std::string result;
    if (index < 0)
        return result;
    // The delimiter is one character; a longer text never matches.
    const bool usable = !delimiter.empty() && FirstChar(delimiter).size() == delimiter.size();
    // Without a usable delimiter k stays 0, so index 0 returns the whole text and a higher index
    // returns nothing.
    int k = 0;
    size_t i = 0;
    while (i < text.size()) {
        std::string_view s = FirstChar(text.substr(i));
        std::string_view next = FirstChar(text.substr(i + s.size()));
        const bool is_delim = usable && s == delimiter;
        // Index 0 must count the delimiter before the collecting step, or the delimiter would end
        // up in the token.
        if (index == 0 && is_delim)
            ++k;
        if (k == index) {
            result += s;
            if (index > 0 && usable && next == delimiter)
                ++k;
        }
        if (index > 0 && is_delim)
            ++k;
        i += s.size();
    }
    return result;
}

double AttrFloat(Node element, std::string_view name) {
    std::string value = element.Attribute(name);
    if (value.empty())
        return 0;
    return StrToFloatDef(value, 0);
}

int32_t AttrInt(Node element, std::string_view name) {
    std::string value = element.Attribute(name);
    if (value.empty())
        return 0;
    return StrToIntDef(value, 0);
}

bool ChildText(Node element, std::string_view name, std::string &value, std::string_view fallback) {
    RequireElement(element, "ChildText");
    if (Node child = element.FirstChildElement(name)) {
        // An existing but empty child counts as found: value becomes empty and the fallback is not
        // used.
        value = Trim(child.Text());
        return true;
    }
    value = std::string(fallback);
    return false;
}

bool ChildInt(Node element, std::string_view name, int32_t &value, int32_t fallback) {
    RequireElement(element, "ChildInt");
    if (Node child = element.FirstChildElement(name)) {
        int32_t v;
        // Converts into a local, so value receives either a complete number or the fallback.
        if (TryStrToInt(child.Text(), v)) {
            value = v;
            return true;
        }
    }
    value = fallback;
    return false;
}

bool ChildFloat(Node element, std::string_view name, double &value, int32_t fallback) {
    RequireElement(element, "ChildFloat");
    if (Node child = element.FirstChildElement(name)) {
        double v;
        if (TryStrToFloat(child.Text(), v)) {
            value = v;
            return true;
        }
    }
    value = fallback;
    return false;
}

void FindChildByAttr(Node element, std::string_view child_name, std::string_view attr_name,
                     std::string_view value, Node &found) {
    // Reset before the element check, so found is none even when that check throws.
    found = Node();
    RequireElement(element, "FindChildByAttr");
    for (const Node &child : element.ChildNodes()) {
        // The loop runs on after a match, which makes the last one win. HasAttribute keeps an
        // absent attribute from matching an empty value.
        if (child.Name() == child_name && child.HasAttribute(attr_name) &&
            child.Attribute(attr_name) == value) {
            found = child;
        }
    }
}

bool SetChildText(Node element, std::string_view name, std::string_view text) {
    if (!element.IsElement())
        return false;
    Node child = element.FirstChildElement(name);
    if (!child)
        child = element.AppendChild(name);
    if (!child)
        return false;
    child.SetText(text);
    return true;
}

}  // namespace qrp::config
