#include "pack/output/pdf_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "pack/output/pdf_file.h"

namespace qrp::pack::output {
namespace {

void SetError(std::string *error, std::string message) {
    if (error)
        *error = std::move(message);
}

// The page range of `source` through a document into `sink`.
bool WritePages(const PageSource &source, const PdfOptions &options, ByteSink &sink,
                std::string *error) {
    const int count = source.PageCount();
    const int first = std::max(options.firstPage, 1);
    const int last = options.lastPage <= 0 ? count : std::min(options.lastPage, count);
    if (count <= 0 || first > last) {
        SetError(error, "没有要输出的页");
        return false;
    }
    PdfDocument document(sink, options, source.Title());
    snapshot::Page page;
    for (int i = first - 1; i < last; ++i) {
        if (!source.ReadPage(i, page, error) || !document.AddPage(page, source, false, error))
            return false;
    }
    return document.Finish(error);
}

}  // namespace

std::optional<std::vector<uint8_t>> WritePdf(const PageSource &source, const PdfOptions &options,
                                             std::string *error) {
    MemorySink sink;
    if (!WritePages(source, options, sink, error))
        return std::nullopt;
    return std::move(sink.bytes);
}

struct PdfFileWriter::File {
    base::AtomicFile file;
    AtomicFileSink sink{file};
};

PdfFileWriter::PdfFileWriter(const PdfOptions &options, std::string title)
    : options_(options), title_(std::move(title)) {}

// A file not committed is abandoned by its AtomicFile: the target stays as
// it was. The document goes first, as it writes into the file.
PdfFileWriter::~PdfFileWriter() {
    pages_.reset();
    document_.reset();
}

bool PdfFileWriter::Open(const std::string &path, std::string *error) {
    path_ = path;
    file_ = std::make_unique<File>();
    if (!file_->file.Open(path)) {
        SetError(error, file_->file.error());
        file_.reset();
        return false;
    }
    document_ = std::make_unique<PdfDocument>(file_->sink, options_, title_);
    pages_ = std::make_unique<PdfPageSink>(*document_);
    return true;
}

std::string PdfFileWriter::Error() const {
    if (pages_ && !pages_->error().empty())
        return pages_->error();
    if (file_ && !file_->file.ok())
        return file_->file.error();
    return {};
}

bool PdfFileWriter::Commit(std::string *error) {
    if (!file_ || !document_) {
        SetError(error, "无法写入文件: " + path_);
        return false;
    }
    if (const std::string failed = Error(); !failed.empty()) {
        SetError(error, failed);
        return false;
    }
    if (!document_->Finish(error))
        return false;
    if (!file_->file.Finish()) {
        SetError(error, file_->file.error());
        return false;
    }
    return true;
}

bool WritePdfFile(const PageSource &source, const PdfOptions &options, const std::string &path,
                  std::string *error) {
    base::AtomicFile file;
    if (!file.Open(path)) {
        SetError(error, file.error());
        return false;
    }
    AtomicFileSink sink(file);
    if (!WritePages(source, options, sink, error))
        return false;  // the file is abandoned, the old one stays
    if (!file.Finish()) {
        SetError(error, file.error());
        return false;
    }
    return true;
}

}  // namespace qrp::pack::output
