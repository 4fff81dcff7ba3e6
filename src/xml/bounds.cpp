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

// Measures a parsed tree: the text it expands to, and the bytes libxml2
// copies to read its attribute values. An attribute value is built by
// appending each piece (a text, an entity's expansion) to the text so far,
// and an entity is expanded anew at every reference, so many references in
// one value cost the square of their count even when the value stays small.
class ExpansionMeter {
  public:
    ExpansionMeter(xmlDoc *doc, size_t limit) : doc_(doc), limit_(limit) {}

    // The expanded size of a node list, stopping early once over the limit.
    size_t List(const xmlNode *node) {
        size_t total = 0;
        for (; node && total <= limit_ && copied_ <= limit_ * kCopyFactor; node = node->next)
            total = Add(total, Node(node));
        return total;
    }

    bool CopiesTooMuch() const { return copied_ > limit_ * kCopyFactor; }

  private:
    static constexpr size_t kCopyFactor = 16;

    struct Measure {
        size_t size = 0;    // the expanded text
        size_t copied = 0;  // bytes copied to build it by appending
    };

    // Appends a piece of `piece` bytes, which cost `cost` to make, to m.
    static void Append(Measure &m, size_t piece, size_t cost) {
        m.copied = Add(m.copied, Add(Add(m.size, piece), cost));
        m.size = Add(m.size, piece);
    }

    size_t Node(const xmlNode *node) {
        switch (node->type) {
            case XML_ELEMENT_NODE: {
                size_t total =
                    node->name ? std::strlen(reinterpret_cast<const char *>(node->name)) : 0;
                for (const xmlAttr *a = node->properties; a && total <= limit_; a = a->next) {
                    const Measure value = AttributeValue(a->children);
                    copied_ = Add(copied_, value.copied);
                    total = Add(total, value.size);
                }
                return Add(total, List(node->children));
            }
            case XML_ENTITY_REF_NODE:
                return Entity(xmlGetDocEntity(doc_, node->name)).size;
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

    Measure AttributeValue(const xmlNode *node) {
        Measure m;
        for (; node && m.size <= limit_; node = node->next) {
            if (node->type == XML_ENTITY_REF_NODE) {
                const Measure e = Entity(xmlGetDocEntity(doc_, node->name));
                Append(m, e.size, e.copied);
            } else {
                Append(m, Node(node), 0);
            }
        }
        return m;
    }

    // An entity's replacement text with the references in it expanded; an
    // entity that refers to itself counts as unbounded.
    Measure Entity(xmlEntity *entity) {
        if (!entity || !entity->content)
            return {};
        auto [it, inserted] = sizes_.try_emplace(entity, Measure{SIZE_MAX, SIZE_MAX});
        if (!inserted)
            return it->second;  // measured, or being measured (a loop)
        const char *text = reinterpret_cast<const char *>(entity->content);
        const size_t length = std::strlen(text);
        Measure m;
        for (size_t i = 0; i < length && m.size <= limit_;) {
            const char *amp = static_cast<const char *>(std::memchr(text + i, '&', length - i));
            if (!amp) {
                Append(m, length - i, 0);
                break;
            }
            const size_t at = static_cast<size_t>(amp - text);
            if (at > i)
                Append(m, at - i, 0);
            const char *semi = static_cast<const char *>(std::memchr(amp, ';', length - at));
            if (!semi) {
                Append(m, length - at, 0);
                break;
            }
            const std::string name(amp + 1, semi);
            if (!name.empty() && name[0] != '#') {
                const Measure inner =
                    Entity(xmlGetDocEntity(doc_, reinterpret_cast<const xmlChar *>(name.c_str())));
                Append(m, inner.size, inner.copied);
            } else {
                Append(m, static_cast<size_t>(semi - amp) + 1, 0);
            }
            i = static_cast<size_t>(semi - text) + 1;
        }
        sizes_[entity] = m;
        return m;
    }

    xmlDoc *doc_;
    size_t limit_;
    size_t copied_ = 0;
    std::unordered_map<const xmlEntity *, Measure> sizes_;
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
    if (meter.CopiesTooMuch())
        return "文档的属性值中实体引用过多";
    return std::nullopt;
}

}  // namespace qrp::xml
