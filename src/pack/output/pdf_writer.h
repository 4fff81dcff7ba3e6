// The PDF writer: a page range of a page source as one document. Faces are
// embedded as CID font subsets with ToUnicode maps (text can be searched and
// copied), JPEG pictures pass through, other pictures become compressed
// images with alpha, content streams are compressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/output/page_source.h"
#include "pack/output/pdf_document.h"
#include "pack/output/pdf_lanes.h"

namespace qrp::pack::output {

// The document in memory; nullopt and a message when the range holds no
// page or a face or picture of the source cannot be used.
std::optional<std::vector<uint8_t>> WritePdf(const PageSource &source, const PdfOptions &options,
                                             std::string *error);

// The document into a file; a failed write leaves no file behind.
bool WritePdfFile(const PageSource &source, const PdfOptions &options, const std::string &path,
                  std::string *error);
// The document into a private scratch file the caller made (see
// PdfFileWriter::Target); the caller removes it.
bool WritePdfScratchFile(const PageSource &source, const PdfOptions &options,
                         const std::string &path, std::string *error);

// A PDF file written while its pages are generated: Pages() takes them (a
// page sink for the generator), Commit finishes the document. A file that
// was not committed is removed.
class PdfFileWriter {
  public:
    PdfFileWriter(const PdfOptions &options, std::string title);
    ~PdfFileWriter();
    PdfFileWriter(const PdfFileWriter &) = delete;
    PdfFileWriter &operator=(const PdfFileWriter &) = delete;

    // Where the document goes: a file that appears whole and durable or not
    // at all, or a private scratch file (created by the caller, say with
    // mkstemp) written straight and never synced: it is read once and
    // removed, or handed to a device that makes it durable itself.
    enum class Target { kDurableFile, kScratchFile };
    bool Open(const std::string &path, std::string *error, Target target = Target::kDurableFile);
    snapshot::PageSink &Pages() { return *pages_; }
    // The same pages laid out on several threads (PdfOptions::threads, or
    // CompressionThreads()): a generation's page lanes. Use one or the
    // other for a document.
    snapshot::PageLanes &Lanes() { return *lanes_; }
    PdfDocument &Document() { return *document_; }
    // The first failure of the page sink or of writing; empty when none.
    std::string Error() const;
    // Ends the document and closes the file; false and a message when
    // anything failed (the file is removed then).
    bool Commit(std::string *error);

  private:
    struct File;
    PdfOptions options_;
    std::string title_, path_;
    std::unique_ptr<File> file_;
    std::unique_ptr<PdfDocument> document_;
    std::unique_ptr<PdfPageSink> pages_;
    std::unique_ptr<PdfLanes> lanes_;
};

}  // namespace qrp::pack::output
