// An XML document over libxml2, loaded from a file in any encoding libxml2
// knows (GB2312, GBK, GB18030, UTF-8, ...) and saved back in the encoding it
// declares, with its declaration and comments, indented by two blanks.
//
// Loading never touches the network, never loads a DTD and never substitutes
// external entities. White space between elements is dropped on load.
// Saving writes a new file beside the target and renames it over the old one,
// so a failed save leaves the old file as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "xml/error.h"
#include "xml/node.h"

struct _xmlDoc;

namespace qrp::xml {

// libxml2 sets up its global state on first use, which is not safe when the
// first uses come from several threads at once (exports run side by side):
// every reader and writer of XML calls this first, which sets it up once.
void InitParser();

struct LoadResult;

class Document {
  public:
    // An empty document (no root) that saves in the given encoding.
    explicit Document(std::string_view encoding = "UTF-8");
    Document(Document &&) noexcept;
    Document &operator=(Document &&) noexcept;
    ~Document();

    static LoadResult Load(const std::string &path);
    // The bytes of a document as they would stand in a file.
    static LoadResult LoadFromString(std::string_view bytes);
    // As Load, raising XmlError with the message.
    static Document LoadOrThrow(const std::string &path);

    Status Save(const std::string &path) const;
    void SaveOrThrow(const std::string &path) const;
    // The bytes Save would write.
    std::string SaveToString() const;

    // The document element, or none.
    Node Root() const;
    // Makes a new document element named name, replacing any old one.
    Node CreateRoot(std::string_view name);
    // The encoding the document is saved in ("UTF-8" when it declares none).
    std::string Encoding() const;

  private:
    struct Free {
        void operator()(_xmlDoc *doc) const;
    };
    Document(_xmlDoc *doc, bool has_declaration);

    std::unique_ptr<_xmlDoc, Free> doc_;
    bool has_declaration_ = true;
};

// A loaded document or the message why loading failed.
struct LoadResult {
    std::optional<Document> document;
    std::string error;
    diag::Code code = diag::Code::XmlMalformed;  // of the error
    explicit operator bool() const { return document.has_value(); }
};

}  // namespace qrp::xml
