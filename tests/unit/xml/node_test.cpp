// Node handles: attributes, names, text and tree edits.
#include "xml/node.h"

#include <gtest/gtest.h>

#include "xml/document.h"

namespace {

using qrp::xml::Document;
using qrp::xml::Node;

// Parses short XML strings and checks what Node handles read and change in the resulting tree.
// Parse moves the document out of the load result, and each test keeps it in a local variable
// while it works on handles taken from Root(). It uses EXPECT_TRUE because the ASSERT macros need
// a function returning void. Edits are checked through the same handles or through the saved text.
// An empty Node can be asked too: it tests false and gives empty results.
Document Parse(const char *text) {
    auto loaded = Document::LoadFromString(text);
    EXPECT_TRUE(loaded) << loaded.error;
    return std::move(*loaded.document);
}

// Attribute() gives an empty string both for an empty attribute and for an absent one; only
// HasAttribute() tells them apart. A prefixed attribute is found under its full name p:q, not
// under q.
TEST(NodeAttributes, AbsentReadsEmptyAndNamesMatchExactly) {
    Document doc = Parse("<r Width=\"12.5\" Empty=\"\" p:q=\"ns\" xmlns:p=\"urn:x\"/>");
    Node r = doc.Root();
    EXPECT_EQ(r.Attribute("Width"), "12.5");
    EXPECT_EQ(r.Attribute("width"), "");
    EXPECT_FALSE(r.HasAttribute("width"));
    EXPECT_TRUE(r.HasAttribute("Empty"));
    EXPECT_FALSE(r.HasAttribute("Absent"));
    EXPECT_EQ(r.Attribute("p:q"), "ns");
    EXPECT_EQ(r.Attribute("q"), "");
    EXPECT_EQ(Node().Attribute("Width"), "");
}

// Setting an existing attribute keeps its position, so a still comes before b, while a new one
// goes to the end.
TEST(NodeAttributes, SetKeepsPlaceAndEscapes) {
    Document doc = Parse("<r a=\"1\" b=\"2\"/>");
    Node r = doc.Root();
    r.SetAttribute("a", "x&<\"y");
    r.SetAttribute("c", "新");
    EXPECT_EQ(r.Attribute("a"), "x&<\"y");
    EXPECT_EQ(doc.SaveToString(), "<r a=\"x&amp;&lt;&quot;y\" b=\"2\" c=\"新\"/>\n");
    r.RemoveAttribute("b");
    EXPECT_FALSE(r.HasAttribute("b"));
}

// SetText takes its argument literally, so <B> becomes text and not an element. An empty string
// leaves no child at all, not an empty text node.
TEST(NodeText, ReadsAllTextBelowAndSetReplacesChildren) {
    Document doc = Parse("<r><a>x<b>y</b><![CDATA[<z>]]></a></r>");
    Node a = doc.Root().FirstChildElement("a");
    EXPECT_EQ(a.Text(), "xy<z>");
    a.SetText("A & <B>");
    EXPECT_EQ(a.Text(), "A & <B>");
    EXPECT_EQ(a.ChildNodes().size(), 1u);
    a.SetText("");
    EXPECT_TRUE(a.ChildNodes().empty());
}

TEST(NodeTree, FindAppendAndRemove) {
    Document doc = Parse("<r><A/><a>1</a><a>2</a></r>");
    Node r = doc.Root();
    EXPECT_EQ(r.FirstChildElement("a").Text(), "1");
    EXPECT_FALSE(r.FirstChildElement("B"));
    Node added = r.AppendChild("b");
    added.SetText("3");
    ASSERT_EQ(r.ChildElements().size(), 4u);
    EXPECT_EQ(r.ChildElements().back(), added);
    EXPECT_EQ(added.Parent(), r);
    // The root's parent is an empty handle, so a walk upwards ends at the root element.
    EXPECT_FALSE(r.Parent());
    r.FirstChildElement("A").Remove();
    EXPECT_EQ(r.ChildElements().front().Text(), "1");
    EXPECT_FALSE(Node().AppendChild("x"));
}

TEST(NewDocument, CreateRootAndSave) {
    Document doc("GB2312");
    EXPECT_FALSE(doc.Root());
    Node root = doc.CreateRoot("PrinterSet");
    root.AppendChild("Report").AppendChild("Name").SetText("报表.xml");
    std::string bytes = doc.SaveToString();
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<PrinterSet>\n  <Report>\n"
                          "    <Name>",
                          0),
              0u)
        << bytes;
    EXPECT_NE(bytes.find("\xb1\xa8\xb1\xed.xml"), std::string::npos);  // 报表 in GB2312
}

}  // namespace
