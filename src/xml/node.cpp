/*
 * Reads and edits a libxml2 tree in place through a node pointer. An empty Node is a valid value:
 * reading it gives empty results and editing it does nothing, so lookups can be chained without
 * checks. Names are compared and returned as written, prefix included, through the shared helpers
 * at the top. Text goes in raw and comes out as copies, so no returned string depends on the tree.
 */
#include "xml/node.h"

#include <libxml/tree.h>

namespace qrp::xml {

namespace {

// The pointer is borrowed from s. A temporary argument lasts until the end of the calling
// statement, which is enough because the libxml2 calls here copy the string.
const xmlChar *X(const std::string &s) {
    return reinterpret_cast<const xmlChar *>(s.c_str());
}

std::string FromXml(const xmlChar *s) {
    return s ? reinterpret_cast<const char *>(s) : "";
}

// Takes ownership of a string libxml2 allocated.
std::string Adopt(xmlChar *s) {
    std::string out = FromXml(s);
    xmlFree(s);
    return out;
}

// Prefix "a" and local name "b" give "a:b"; a default namespace has no prefix and adds nothing.
std::string QualifiedName(const xmlNs *ns, const xmlChar *local) {
    std::string name;
    if (ns && ns->prefix) {
        name = FromXml(ns->prefix);
        name += ':';
    }
    name += FromXml(local);
    return name;
}

// Without a prefix the names are compared directly and no string is built. The namespace URI plays
// no part, only the prefix as written.
bool NameIs(const xmlNs *ns, const xmlChar *local, std::string_view name) {
    if (!ns || !ns->prefix)
        return name == reinterpret_cast<const char *>(local);
    return QualifiedName(ns, local) == name;
}

xmlAttr *FindAttribute(xmlNode *node, std::string_view name) {
    // This test covers empty and non-element nodes for the callers that do not check first.
    if (!node || node->type != XML_ELEMENT_NODE)
        return nullptr;
    for (xmlAttr *a = node->properties; a; a = a->next) {
        if (NameIs(a->ns, a->name, name))
            return a;
    }
    return nullptr;
}

}  // namespace

// The child kinds a document keeps; white-space-only text is removed on load.
static bool IsCountedChild(const xmlNode *n) {
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
        // Entity references are counted as children, though Kind() reports them as Other.
        case XML_ENTITY_REF_NODE:
            return true;
        default:
            return false;
    }
}

NodeKind Node::Kind() const {
    if (!node_)
        return NodeKind::None;
    switch (node_->type) {
        case XML_ELEMENT_NODE:
            return NodeKind::Element;
        case XML_TEXT_NODE:
            return NodeKind::Text;
        case XML_CDATA_SECTION_NODE:
            return NodeKind::CData;
        case XML_COMMENT_NODE:
            return NodeKind::Comment;
        case XML_PI_NODE:
            return NodeKind::ProcessingInstruction;
        default:
            return NodeKind::Other;
    }
}

std::string Node::Name() const {
    if (!node_)
        return {};
    switch (node_->type) {
        case XML_ELEMENT_NODE:
            return QualifiedName(node_->ns, node_->name);
        case XML_TEXT_NODE:
            return "#text";
        case XML_CDATA_SECTION_NODE:
            return "#cdata-section";
        case XML_COMMENT_NODE:
            return "#comment";
        // For a processing instruction this is its target, for an entity reference the entity's
        // name.
        default:
            return FromXml(node_->name);
    }
}

std::string Node::Attribute(std::string_view name) const {
    xmlAttr *a = FindAttribute(node_, name);
    if (!a)
        return {};
    // The argument 1 has entity references replaced by their text. An empty attribute and a
    // missing one both give ""; HasAttribute tells them apart.
    return Adopt(xmlNodeListGetString(a->doc, a->children, 1));
}

bool Node::HasAttribute(std::string_view name) const {
    return FindAttribute(node_, name) != nullptr;
}

std::vector<std::string> Node::AttributeNames() const {
    std::vector<std::string> names;
    if (!node_ || node_->type != XML_ELEMENT_NODE)
        return names;
    // Namespace declarations are not in this list, as libxml2 keeps them apart from the
    // attributes.
    for (const xmlAttr *a = node_->properties; a; a = a->next)
        names.push_back(QualifiedName(a->ns, a->name));
    return names;
}

void Node::SetAttribute(std::string_view name, std::string_view value) {
    if (!node_ || node_->type != XML_ELEMENT_NODE)
        return;
    std::string v(value);
    if (xmlAttr *a = FindAttribute(node_, name)) {
        // Replace the value's text nodes; the attribute keeps its place.
        xmlFreeNodeList(a->children);
        // Cleared before the new text is allocated, so a failed allocation leaves an empty
        // attribute and not pointers to freed nodes.
        a->children = nullptr;
        a->last = nullptr;
        xmlNode *text = xmlNewDocText(node_->doc, X(v));
        if (text) {
            a->children = a->last = text;
            text->parent = reinterpret_cast<xmlNode *>(a);
        }
        return;
    }
    // A name such as "a:b" is stored whole, without a namespace; NameIs then compares it directly,
    // so later lookups still find it.
    xmlNewProp(node_, X(std::string(name)), X(v));
}

void Node::RemoveAttribute(std::string_view name) {
    if (xmlAttr *a = FindAttribute(node_, name))
        xmlRemoveProp(a);
}

std::string Node::Text() const {
    if (!node_)
        return {};
    return Adopt(xmlNodeGetContent(node_));
}

void Node::SetText(std::string_view text) {
    if (!node_)
        return;
    if (node_->type == XML_ELEMENT_NODE) {
        // xmlNodeSetContent would read '&' as the start of an entity reference, so it only clears
        // here, and the text is added raw below: "&lt;" stays four characters. Child elements are
        // freed too, and nodes pointing to them become invalid.
        xmlNodeSetContent(node_, nullptr);  // frees the children
        if (!text.empty()) {
            xmlNodeAddContentLen(node_, reinterpret_cast<const xmlChar *>(text.data()),
                                 static_cast<int>(text.size()));
        }
        return;
    }
    // Text, CDATA, comment and PI nodes hold their content raw.
    std::string t(text);
    // xmlNodeAddContent appends, so the old content has to go first.
    xmlNodeSetContent(node_, nullptr);
    xmlNodeAddContent(node_, X(t));
}

// The result is a separate list, so a caller may remove nodes from the tree while walking through
// it.
std::vector<Node> Node::ChildNodes() const {
    std::vector<Node> out;
    if (!node_)
        return out;
    for (xmlNode *c = node_->children; c; c = c->next) {
        if (IsCountedChild(c))
            out.emplace_back(c);
    }
    return out;
}

std::vector<Node> Node::ChildElements() const {
    std::vector<Node> out;
    if (!node_)
        return out;
    for (xmlNode *c = node_->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            out.emplace_back(c);
    }
    return out;
}

Node Node::FirstChildElement(std::string_view name) const {
    if (!node_)
        return {};
    for (xmlNode *c = node_->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && NameIs(c->ns, c->name, name))
            return Node(c);
    }
    return {};
}

Node Node::Parent() const {
    // The parent of the root element is the document node, which is not an element, so the root
    // has no parent here.
    if (!node_ || !node_->parent || node_->parent->type != XML_ELEMENT_NODE)
        return {};
    return Node(node_->parent);
}

Node Node::AppendChild(std::string_view name) {
    if (!node_ || node_->type != XML_ELEMENT_NODE)
        return {};
    xmlNode *child = xmlNewDocNode(node_->doc, nullptr, X(std::string(name)), nullptr);
    if (!child)
        return {};
    return Node(xmlAddChild(node_, child));
}

void Node::Remove() {
    if (!node_)
        return;
    // xmlFreeNode does not detach the node from its parent and siblings, so unlinking comes first.
    // Only this Node is emptied; others that point to the node or below it are left dangling.
    xmlUnlinkNode(node_);
    xmlFreeNode(node_);
    node_ = nullptr;
}

}  // namespace qrp::xml
