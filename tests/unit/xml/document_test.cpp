// Loading documents: encodings, the kept child nodes, errors and the locked-down parser.
#include "xml/document.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>

#include "temp_dir.h"

namespace {

using qrp::testing::ReadBytes;
using qrp::testing::TempDir;
using qrp::testing::WriteBytes;
using qrp::xml::Document;
using qrp::xml::NodeKind;

// Feeds XML to Document::Load or Document::LoadFromString, as files or as strings, and looks at
// the tree that comes back. The result tests true when a document was loaded and then gives it
// through its document member; otherwise its error member holds the message. Most checks walk from
// Root() to attributes, text and child nodes, and some save the document again to compare bytes.
// Convert builds input in other encodings, so the expected texts can stand here in UTF-8.
const std::string kFixtures = QRP_FIXTURES "/xml/";

// iconv moves the output pointer on and lowers out_left, so the final resize cuts the buffer to
// the bytes written. For 金额, 6 bytes in UTF-8, the buffer starts at 6 * 4 + 16 = 40; GBK needs 4
// bytes, out_left ends at 36 and 40 - 36 = 4 remain.
std::string Convert(const std::string &utf8, const char *to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(utf8.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t in_left = utf8.size();
    char *o = out.data();
    size_t out_left = out.size();
    EXPECT_NE(iconv(cd, &in, &in_left, &o, &out_left), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

TEST(DocumentLoad, Gb2312FileReadsAsUtf8) {
    auto loaded = Document::Load(kFixtures + "report_gb2312.xml");
    ASSERT_TRUE(loaded) << loaded.error;
    const Document &doc = *loaded.document;
    EXPECT_EQ(doc.Encoding(), "GB2312");
    auto root = doc.Root();
    EXPECT_EQ(root.Name(), "Report");
    EXPECT_EQ(root.Attribute("Title"), "销售明细表");
    auto band = root.ChildElements().at(1);
    EXPECT_EQ(band.FirstChildElement("DataField").Text(), "名称");
}

// The declared name goes into the XML declaration and iconv_name picks the converter. They are
// separate so that a declaration can be spelled differently from the converter's name, as gb2312
// is.
struct EncodingCase {
    const char *declared;
    const char *iconv_name;
};

class DocumentEncodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(DocumentEncodings, LoadsAndSavesInTheDeclaredEncoding) {
    const auto &c = GetParam();
    // Laid out just as the saver writes it, with a line break after the declaration and after the
    // root, because the test ends by comparing the saved bytes with the input.
    std::string text = "<?xml version=\"1.0\" encoding=\"" + std::string(c.declared) +
                       "\"?>\n<r a=\"打印机设置\">金额</r>\n";
    std::string bytes = Convert(text, c.iconv_name);
    auto loaded = Document::LoadFromString(bytes);
    ASSERT_TRUE(loaded) << loaded.error;
    EXPECT_EQ(loaded.document->Root().Attribute("a"), "打印机设置");
    EXPECT_EQ(loaded.document->Root().Text(), "金额");
    EXPECT_EQ(loaded.document->SaveToString(), bytes);
}

// The lower-case gb2312 also checks that saving keeps the spelling of the declaration: GB2312 in
// its place would fail the byte comparison.
INSTANTIATE_TEST_SUITE_P(Chinese, DocumentEncodings,
                         ::testing::Values(EncodingCase{"UTF-8", "UTF-8"},
                                           EncodingCase{"GBK", "GBK"},
                                           EncodingCase{"GB18030", "GB18030"},
                                           EncodingCase{"gb2312", "GB2312"}));

// The line breaks and blanks between the nodes must not show up as children. The CDATA section
// holds a single blank and is still kept, so the rule for white space applies to plain text only.
TEST(DocumentLoad, KeepsElementsCommentsCdataPisAndNonBlankText) {
    auto loaded = Document::LoadFromString(
        "<r>\n  <a/>\n  <!--c-->\n  <![CDATA[ ]]>\n  <?pi x?>\n  text\n  <b> </b>\n</r>");
    ASSERT_TRUE(loaded) << loaded.error;
    auto children = loaded.document->Root().ChildNodes();
    std::vector<NodeKind> kinds;
    std::vector<std::string> names;
    for (const auto &n : children) {
        kinds.push_back(n.Kind());
        names.push_back(n.Name());
    }
    EXPECT_EQ(kinds, (std::vector<NodeKind>{NodeKind::Element, NodeKind::Comment, NodeKind::CData,
                                            NodeKind::ProcessingInstruction, NodeKind::Text,
                                            NodeKind::Element}));
    EXPECT_EQ(names,
              (std::vector<std::string>{"a", "#comment", "#cdata-section", "pi", "#text", "b"}));
    EXPECT_EQ(children[4].Text(), "\n  text\n  ");  // non-blank text is kept whole
    EXPECT_TRUE(children[5].ChildNodes().empty());  // white space alone is not kept
}

// The two children are the blank before the element and the element itself; without xml:space the
// blank would be dropped.
TEST(DocumentLoad, PreservedWhiteSpaceStays) {
    auto loaded = Document::LoadFromString("<r xml:space=\"preserve\"> <a/></r>");
    ASSERT_TRUE(loaded) << loaded.error;
    EXPECT_EQ(loaded.document->Root().ChildNodes().size(), 2u);
}

// The first document tries two ways out of the file: the general entity x names a text file, and
// the parameter entity p pulls in a DTD. Refusing the document and loading it without the foreign
// text both pass, so the test does not depend on which one the parser chooses.
TEST(DocumentLoad, ExternalEntityIsNeverRead) {
    TempDir dir;
    WriteBytes(dir.File("secret.txt"), "TOP-SECRET");
    WriteBytes(dir.File("evil.dtd"), "<!ENTITY leak \"TOP-SECRET\">");
    std::string uri = "file://" + dir.File("secret.txt");
    std::string doc_text = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY x SYSTEM \"" + uri +
                           "\">\n<!ENTITY % p SYSTEM \"file://" + dir.File("evil.dtd") +
                           "\">\n%p;\n]>\n<r a=\"1\">&x;<b>&x;</b></r>\n";
    WriteBytes(dir.File("doc.xml"), doc_text);
    auto loaded = Document::Load(dir.File("doc.xml"));
    if (loaded) {
        auto root = loaded.document->Root();
        EXPECT_EQ(root.Text().find("TOP-SECRET"), std::string::npos);
        // The saved form may still hold the entity declarations with their paths. That does not
        // upset the search, which is case-sensitive, while the file is called secret.txt in lower
        // case.
        EXPECT_EQ(loaded.document->SaveToString().find("TOP-SECRET"), std::string::npos);
    }
    // A document that uses an entity defined only in an external DTD is not well-formed.
    WriteBytes(dir.File("doc2.xml"),
               "<!DOCTYPE r SYSTEM \"file://" + dir.File("evil.dtd") + "\"><r>&leak;</r>");
    auto second = Document::Load(dir.File("doc2.xml"));
    if (second) {
        EXPECT_EQ(second.document->Root().Text().find("TOP-SECRET"), std::string::npos);
    }
}

// Entities declared inside the document have to work in attributes and in text, so shutting out
// external ones must not turn off substitution altogether.
TEST(DocumentLoad, InternalEntitiesStillRead) {
    auto loaded =
        Document::LoadFromString("<!DOCTYPE r [<!ENTITY co \"公司\">]><r a=\"&co;\">&co;&amp;</r>");
    ASSERT_TRUE(loaded) << loaded.error;
    EXPECT_EQ(loaded.document->Root().Attribute("a"), "公司");
    EXPECT_EQ(loaded.document->Root().Text(), "公司&");
}

TEST(DocumentLoad, FailuresComeBackAsMessages) {
    TempDir dir;
    WriteBytes(dir.File("broken.xml"), "<r><a></r>");
    WriteBytes(dir.File("empty.xml"), "");
    WriteBytes(dir.File("enc.xml"), "<?xml version=\"1.0\" encoding=\"X-NO-SUCH\"?><r/>");
    WriteBytes(dir.File("trailing.xml"), "<r/><s/>");
    std::filesystem::create_directory(dir.File("folder.xml"));
    struct Case {
        std::string file;
        std::string expected;  // a part of the message
    };
    for (const Case &c : {Case{"missing.xml", "文件不存在"}, Case{"folder.xml", "不是普通文件"},
                          Case{"broken.xml", "第 1 行"}, Case{"empty.xml", "XML"},
                          Case{"enc.xml", "XML"}, Case{"trailing.xml", "XML"}}) {
        auto loaded = Document::Load(dir.File(c.file));
        EXPECT_FALSE(loaded) << c.file;
        EXPECT_NE(loaded.error.find(c.expected), std::string::npos)
            << c.file << ": " << loaded.error;
        // Whatever the cause, the message names the file, so a caller can show it as it is.
        EXPECT_NE(loaded.error.find(c.file), std::string::npos) << loaded.error;
    }
    EXPECT_THROW(Document::LoadOrThrow(dir.File("broken.xml")), qrp::xml::XmlError);
}

}  // namespace
