// A PDF document written page by page, while the pages are still being
// generated: each page's content stream goes out as soon as the page is
// added, so memory stays flat however long the report. Content streams are
// compressed on worker threads and written in page order, so the bytes do not
// depend on the number of threads. Texts known only at the end (the total
// page count) go into a second small content stream of their page; fonts and
// the page tree are written when the document is finished.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pack/output/pdf_file.h"
#include "pack/output/pdf_page.h"
#include "pack/snapshot/page.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::output {

struct PdfOptions {
    int firstPage = 1;  // from 1
    int lastPage = 0;   // 0, or past the last page: up to the last page
    // Print scale in percent, about the page's top left corner.
    double scaleX = 100;
    double scaleY = 100;
    // Threads at work on the document, the caller's included: 0 for
    // CompressionThreads(), 1 for the caller's alone.
    int threads = 0;
};

class PdfDocument {
  public:
    // Writes the file header at once; the range fields of `options` are not
    // used here (the caller adds the pages it wants).
    PdfDocument(ByteSink &sink, const PdfOptions &options, std::string title);
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // Adds a page whose faces and pictures are indices of `resources`. With
    // `appendix`, AddAppendix gives the rest of its operations later. False
    // and a message for a page that cannot be written (its size, a missing
    // face or picture, a scale out of range).
    bool AddPage(const snapshot::Page &page, const snapshot::ResourceTable &resources,
                 bool appendix, std::string *error);
    // Operations drawn over page `index` (from 0, in the order added) after
    // its own; the page must have been added with `appendix`.
    bool AddAppendix(int index, const std::vector<snapshot::Op> &ops,
                     const snapshot::ResourceTable &resources, std::string *error);
    // A page or appendix made ready on `lane` (pages in page order, each
    // appendix after its page). The page's buffers are swapped for spent
    // ones, for the lane to reuse. The lane must live until Finish, which
    // takes the glyphs its fonts recorded.
    bool AddPrepared(const ContentLane &lane, PreparedPage &page, std::string *error);
    // Fonts, page tree, document information and cross-references; false
    // and a message when no page was added or a font cannot be embedded.
    bool Finish(std::string *error);

    int PageCount() const;
    // The document's face files, for lanes that make its pages ready.
    FaceDataCache &Faces();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A page sink that adds every page it takes to a document; its first
// failure is kept for the caller.
class PdfPageSink final : public snapshot::PageSink {
  public:
    explicit PdfPageSink(PdfDocument &document) : document_(document) {}
    bool TakePage(int index, const snapshot::Page &page, bool deferred,
                  const snapshot::ResourceTable &resources) override;
    bool TakeAppendix(int index, const std::vector<snapshot::Op> &ops,
                      const snapshot::ResourceTable &resources) override;
    const std::string &error() const { return error_; }

  private:
    PdfDocument &document_;
    std::string error_;
};

// Processors this process may run on (its affinity), at least 1.
int UsableProcessors();
// QRP_THREADS when it is set to a count, else the usable processors (up to 8).
int CompressionThreads();
// The lanes a PDF's pages are laid out on: QRP_THREADS when it is set to a
// count, else the usable processors (up to 16). A lane lays out only its own
// pages, so lanes scale further than compression threads do.
int LaneThreads();
// True when QRP_THREADS sets the count of threads.
bool ThreadCountAsked();

}  // namespace qrp::pack::output
