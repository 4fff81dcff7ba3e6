// A light handle on one node of a Document. It is valid while its document
// lives and the node has not been removed; a default handle is "none".
// All texts are UTF-8, whatever the encoding of the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;

namespace qrp::xml {

enum class NodeKind { None, Element, Text, CData, Comment, ProcessingInstruction, Other };

class Node {
  public:
    Node() = default;
    explicit Node(_xmlNode *node) : node_(node) {}

    bool IsNone() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    bool operator==(const Node &other) const { return node_ == other.node_; }

    NodeKind Kind() const;
    bool IsElement() const { return Kind() == NodeKind::Element; }

    // The qualified name of an element ("p:name"), the target of a processing
    // instruction, "#text", "#cdata-section" or "#comment" otherwise.
    std::string Name() const;

    // Attributes of an element, by exact qualified name. An absent attribute
    // reads as the empty text.
    std::string Attribute(std::string_view name) const;
    bool HasAttribute(std::string_view name) const;
    // The qualified names of an element's attributes, in document order.
    std::vector<std::string> AttributeNames() const;
    void SetAttribute(std::string_view name, std::string_view value);
    void RemoveAttribute(std::string_view name);

    // The text content: for an element all text below it, in document order.
    std::string Text() const;
    // Replaces everything below an element by one text node (the text is
    // stored as given, "&" and "<" are escaped on save).
    void SetText(std::string_view text);

    // Elements, comments, CDATA sections, processing instructions, entity
    // references and text that is not all white space, in document order.
    std::vector<Node> ChildNodes() const;
    std::vector<Node> ChildElements() const;
    Node FirstChildElement(std::string_view name) const;
    Node Parent() const;

    // Appends a new element as the last child of this element.
    Node AppendChild(std::string_view name);
    // Unlinks this node from its document and frees it; the handle and all
    // copies of it become invalid.
    void Remove();

    _xmlNode *raw() const { return node_; }

  private:
    _xmlNode *node_ = nullptr;
};

}  // namespace qrp::xml
