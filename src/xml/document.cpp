/*
 * Turns bytes into a libxml2 tree and a tree back into bytes. Loading passes the bytes through a
 * size check, CheckBeforeParse, the parser, CheckExpansion and the removal of blank text, and the
 * first step that fails ends it with a message and a code. Saving runs the other way, then loads
 * its own output as a trial before ReplaceFile touches the target. The document owns the tree, and
 * the nodes it hands out only point into it.
 */
#include "xml/document.h"

#include <mutex>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <memory>

#include "xml/bounds.h"
#include "xml/file_io.h"

namespace qrp::xml {

namespace {

// No network, no DTD loading, no entity substitution (so an external entity
// is never read) and no messages on stderr.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// libxml2 writes some encoding errors through its generic error handler,
// which prints to stderr. Every failure is reported by this layer itself, so
// the handler is silenced while a document is parsed or written, and the
// host's own handler is put back afterwards.
class QuietGenericErrors {
  public:
    // The comma expression runs InitParser before the current handler is read, so libxml2's global
    // state exists by then. Both members are filled before the body installs Ignore; saving the
    // handler later would save Ignore itself.
    QuietGenericErrors()
        : func_((InitParser(), xmlGenericError)), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, &Ignore);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(context_, func_); }
    // A copy would put the saved handler back a second time, possibly while another guard is still
    // active.
    QuietGenericErrors(const QuietGenericErrors &) = delete;
    QuietGenericErrors &operator=(const QuietGenericErrors &) = delete;

  private:
    static void Ignore(void *, const char *, ...) {}
    xmlGenericErrorFunc func_;
    void *context_;
};

struct FreeCtxt {
    void operator()(xmlParserCtxt *c) const { xmlFreeParserCtxt(c); }
};
struct FreeDoc {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
struct FreeBuffer {
    void operator()(xmlBuffer *b) const { xmlBufferFree(b); }
};

// A null content pointer counts as blank, and so does an empty string.
bool IsBlank(const xmlChar *s) {
    if (!s)
        return true;
    for (; *s; ++s) {
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n')
            return false;
    }
    return true;
}

// Drops the white-space-only text nodes of the tree (the indentation of the
// file), except below xml:space="preserve".
void StripBlankText(xmlNode *parent) {
    xmlNode *c = parent->children;
    while (c) {
        // The successor is taken first because c may be freed below. Only text nodes are dropped,
        // so a CDATA section of blanks stays.
        xmlNode *next = c->next;
        if (c->type == XML_TEXT_NODE && IsBlank(c->content) &&
            xmlNodeGetSpacePreserve(parent) != 1) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (c->type == XML_ELEMENT_NODE) {
            StripBlankText(c);
        }
        c = next;
    }
}

// An XML declaration opens the bytes, after an optional byte order mark.
bool HasDeclaration(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    // The size test guards the read of bytes[5]. The white space required there keeps
    // "<?xml-stylesheet" from passing as a declaration.
    return bytes.starts_with("<?xml") && bytes.size() > 5 &&
           (bytes[5] == ' ' || bytes[5] == '\t' || bytes[5] == '\r' || bytes[5] == '\n');
}

// Parser messages end in a line break, which would split the text they are built into. Null gives
// an empty string.
std::string Trimmed(const char *s) {
    std::string out = s ? s : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

}  // namespace

void InitParser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void Document::Free::operator()(_xmlDoc *doc) const {
    xmlFreeDoc(doc);
}

Document::Document(std::string_view encoding) {
    InitParser();
    doc_.reset(xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")));
    // The tree frees its encoding string itself, so it gets a copy allocated by libxml2. The
    // length is passed because a string_view need not end in a null byte. An empty encoding leaves
    // the field null, which Encoding() reports as "UTF-8".
    if (doc_ && !encoding.empty()) {
        doc_->encoding = xmlStrndup(reinterpret_cast<const xmlChar *>(encoding.data()),
                                    static_cast<int>(encoding.size()));
    }
}

Document::Document(_xmlDoc *doc, bool has_declaration)
    : doc_(doc), has_declaration_(has_declaration) {}
// A moved-from document holds no tree, a state the methods below meet with their tests of doc_.
Document::Document(Document &&) noexcept = default;
Document &Document::operator=(Document &&) noexcept = default;
Document::~Document() = default;

LoadResult Document::LoadFromString(std::string_view bytes) {
    const QuietGenericErrors quiet;
    LoadResult result;
    // The parser takes the length as an int, so this check is what makes the cast below lossless.
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
        result.error = "XML 文档过大";
        result.code = diag::Code::Limit;
        return result;
    }
    if (auto refused = CheckBeforeParse(bytes)) {
        result.error = "XML 文档超出限制：" + *refused;
        result.code = diag::Code::Limit;
        return result;
    }
    std::unique_ptr<xmlParserCtxt, FreeCtxt> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        result.error = "内存不足";
        result.code = diag::Code::OutOfMemory;
        return result;
    }
    // No encoding is passed, so the parser finds it from the byte order mark or the declaration.
    std::unique_ptr<xmlDoc, FreeDoc> doc(xmlCtxtReadMemory(
        ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kParseOptions));
    const xmlError *err = xmlCtxtGetLastError(ctxt.get());
    // A tree alone is not enough: a last error of level XML_ERR_ERROR, such as an undeclared
    // namespace prefix, also refuses the document, while warnings let it pass. The code keeps its
    // default, XmlMalformed.
    if (!doc || !ctxt->wellFormed || (err && err->level >= XML_ERR_ERROR)) {
        if (err && err->message) {
            result.error =
                "XML 格式错误（第 " + std::to_string(err->line) + " 行）：" + Trimmed(err->message);
        } else {
            result.error = "XML 格式错误";
        }
        return result;
    }
    if (!xmlDocGetRootElement(doc.get())) {
        result.error = "XML 文档没有根元素";
        return result;
    }
    // For 1,000,000 bytes the limit is 10,000,000; for 1,000 bytes ten times the size is below the
    // floor, so 8 MB applies.
    if (auto refused = CheckExpansion(doc.get(), bytes.size())) {
        result.error = "XML 文档超出限制：" + *refused;
        result.code = diag::Code::Limit;
        return result;
    }
    StripBlankText(xmlDocGetRootElement(doc.get()));
    // The declaration is looked for in the original bytes, so a document that came without one is
    // saved without one.
    result.document.emplace(Document(doc.release(), HasDeclaration(bytes)));
    return result;
}

LoadResult Document::Load(const std::string &path) {
    std::string bytes;
    // The read error already names the path and is passed on as it is; LoadFromString knows no
    // path, so its message gets the prefix below.
    if (Status s = ReadWholeFile(path, bytes); !s)
        return LoadResult{std::nullopt, s.message(), s.code()};
    LoadResult result = LoadFromString(bytes);
    if (!result)
        result.error = path + "：" + result.error;
    return result;
}

Document Document::LoadOrThrow(const std::string &path) {
    LoadResult result = Load(path);
    if (!result)
        throw XmlError(result.error, result.code);
    return std::move(*result.document);
}

// An empty string is the only sign of failure, and Save tests for it.
std::string Document::SaveToString() const {
    const QuietGenericErrors quiet;
    std::unique_ptr<xmlBuffer, FreeBuffer> buffer(xmlBufferCreate());
    if (!buffer || !doc_)
        return {};
    // Indenting relies on the blank text having been dropped on load, since libxml2 does not
    // indent inside an element that holds text.
    int options = XML_SAVE_FORMAT;
    if (!has_declaration_)
        options |= XML_SAVE_NO_DECL;
    // A named string keeps the pointer given to the save context valid until that context is
    // closed.
    std::string encoding = Encoding();
    xmlSaveCtxt *save = xmlSaveToBuffer(buffer.get(), encoding.c_str(), options);
    if (!save)
        return {};
    long written = xmlSaveDoc(save, doc_.get());
    // Closing flushes what is still pending, so the buffer is complete only after this call.
    xmlSaveClose(save);
    if (written < 0)
        return {};
    return std::string(reinterpret_cast<const char *>(xmlBufferContent(buffer.get())),
                       static_cast<size_t>(xmlBufferLength(buffer.get())));
}

Status Document::Save(const std::string &path) const {
    if (!doc_ || !xmlDocGetRootElement(doc_.get())) {
        return Status::Error("XML 文档为空，未保存：" + path);
    }
    // The trial load applies the limits of loading too: an element that was given 1001 attributes
    // makes the save fail, and the old file stays.
    std::string bytes = SaveToString();
    // Some encodings libxml2 reads cannot be told apart when the file is read
    // again (UTF-7, HZ) or stop the writer midway (EBCDIC): such bytes would
    // replace a good file with one that no longer loads, so they are refused.
    if (bytes.empty() || !LoadFromString(bytes))
        return Status::Error("XML 文档无法按 " + Encoding() + " 编码保存：" + path);
    return ReplaceFile(path, bytes);
}

void Document::SaveOrThrow(const std::string &path) const {
    if (Status s = Save(path); !s)
        throw XmlError(s.message());
}

Node Document::Root() const {
    if (!doc_)
        return {};
    return Node(xmlDocGetRootElement(doc_.get()));
}

Node Document::CreateRoot(std::string_view name) {
    if (!doc_)
        return {};
    xmlNode *root = xmlNewDocNode(
        doc_.get(), nullptr, reinterpret_cast<const xmlChar *>(std::string(name).c_str()), nullptr);
    if (!root)
        return {};
    // The old root comes back unlinked and now belongs to the caller, so it is freed here. Nodes
    // still pointing into the old tree must not be used afterwards.
    if (xmlNode *old = xmlDocSetRootElement(doc_.get(), root))
        xmlFreeNode(old);
    return Node(root);
}

std::string Document::Encoding() const {
    if (doc_ && doc_->encoding)
        return reinterpret_cast<const char *>(doc_->encoding);
    return "UTF-8";
}

}  // namespace qrp::xml
