#include "xml/bounds.h"

#include <libxml/entities.h>
#include <libxml/tree.h>

#include <cstring>
#include <unordered_map>

namespace qrp::xml {

namespace {

constexpr size_t kMinExpansionLimit = size_t{8} << 20;

// Finds the end of a construct opened at `from` that closes with `close`;
// the end of the bytes when it never closes (the parser reports that).
size_t SkipPast(std::string_view bytes, size_t from, std::string_view close) {
    const size_t at = bytes.find(close, from);
    return at == std::string_view::npos ? bytes.size() : at + close.size();
}

// Skips a markup declaration or DOCTYPE from its "<!": quoted strings and an
// internal subset in brackets may hold '>' and nested declarations.
size_t SkipDeclaration(std::string_view bytes, size_t i) {
    int brackets = 0;
    for (i += 2; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"' || c == '\'') {
            const size_t end = bytes.find(c, i + 1);
            if (end == std::string_view::npos)
                return bytes.size();
            i = end;
        } else if (c == '<' && bytes.substr(i, 4) == "<!--") {
            i = SkipPast(bytes, i + 4, "-->") - 1;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            return i + 1;
        }
    }
    return bytes.size();
}

// Saturating sum, so that measuring never overflows.
size_t Add(size_t a, size_t b) {
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

class ExpansionMeter {
  public:
    ExpansionMeter(xmlDoc *doc, size_t limit) : doc_(doc), limit_(limit) {}

    // The expanded size of a node list, stopping early once over the limit.
    size_t List(const xmlNode *node) {
        size_t total = 0;
        for (; node && total <= limit_; node = node->next)
            total = Add(total, Node(node));
        return total;
    }

  private:
    size_t Node(const xmlNode *node) {
        switch (node->type) {
            case XML_ELEMENT_NODE: {
                size_t total =
                    node->name ? std::strlen(reinterpret_cast<const char *>(node->name)) : 0;
                for (const xmlAttr *a = node->properties; a && total <= limit_; a = a->next)
                    total = Add(total, List(a->children));
                return Add(total, List(node->children));
            }
            case XML_ENTITY_REF_NODE:
                return Entity(xmlGetDocEntity(doc_, node->name));
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                return node->content ? std::strlen(reinterpret_cast<const char *>(node->content))
                                     : 0;
            default:
                return 0;
        }
    }

    // An entity's replacement text with the references in it expanded; an
    // entity that refers to itself counts as unbounded.
    size_t Entity(xmlEntity *entity) {
        if (!entity || !entity->content)
            return 0;
        auto [it, inserted] = sizes_.try_emplace(entity, SIZE_MAX);
        if (!inserted)
            return it->second;  // measured, or being measured (a loop)
        const char *text = reinterpret_cast<const char *>(entity->content);
        const size_t length = std::strlen(text);
        size_t total = 0;
        for (size_t i = 0; i < length && total <= limit_;) {
            const char *amp = static_cast<const char *>(std::memchr(text + i, '&', length - i));
            if (!amp) {
                total = Add(total, length - i);
                break;
            }
            const size_t at = static_cast<size_t>(amp - text);
            total = Add(total, at - i);
            const char *semi = static_cast<const char *>(std::memchr(amp, ';', length - at));
            if (!semi) {
                total = Add(total, length - at);
                break;
            }
            const std::string name(amp + 1, semi);
            if (!name.empty() && name[0] != '#') {
                total = Add(total, Entity(xmlGetDocEntity(
                                       doc_, reinterpret_cast<const xmlChar *>(name.c_str()))));
            } else {
                total = Add(total, static_cast<size_t>(semi - amp) + 1);
            }
            i = static_cast<size_t>(semi - text) + 1;
        }
        sizes_[entity] = total;
        return total;
    }

    xmlDoc *doc_;
    size_t limit_;
    std::unordered_map<const xmlEntity *, size_t> sizes_;
};

}  // namespace

size_t ExpansionLimit(size_t input_size) {
    const size_t ten_times = input_size > SIZE_MAX / 10 ? SIZE_MAX : input_size * 10;
    return ten_times < kMinExpansionLimit ? kMinExpansionLimit : ten_times;
}

std::optional<std::string> CheckBeforeParse(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t lt = bytes.find('<', i);
        if (lt == std::string_view::npos)
            break;
        const std::string_view rest = bytes.substr(lt);
        if (rest.starts_with("<!--")) {
            i = SkipPast(bytes, lt + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = SkipPast(bytes, lt + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            i = SkipPast(bytes, lt + 2, "?>");
        } else if (rest.starts_with("<!")) {
            i = SkipDeclaration(bytes, lt);
        } else {
            // A start or end tag: every '=' outside a quoted value begins an
            // attribute value.
            size_t attributes = 0;
            size_t j = lt + 1;
            for (; j < bytes.size() && bytes[j] != '>'; ++j) {
                const char c = bytes[j];
                if (c == '"' || c == '\'') {
                    const size_t end = bytes.find(c, j + 1);
                    if (end == std::string_view::npos)
                        return std::nullopt;  // not well-formed; the parser says so
                    j = end;
                } else if (c == '=' && ++attributes > kMaxAttributesPerElement) {
                    return "元素的属性超过 " + std::to_string(kMaxAttributesPerElement) + " 个";
                }
            }
            i = j;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CheckExpansion(xmlDoc *doc, size_t input_size) {
    if (!doc)
        return std::nullopt;
    const size_t limit = ExpansionLimit(input_size);
    ExpansionMeter meter(doc, limit);
    if (meter.List(doc->children) > limit)
        return "文档中的实体展开后超过 " + std::to_string(limit / (1 << 20)) + " MB";
    return std::nullopt;
}

}  // namespace qrp::xml
