/*
 * Turns pages into a PDF and sends the bytes to memory, to an atomically replaced file or to an
 * existing scratch file. The free functions pull a page range from a PageSource through
 * WritePages, while PdfFileWriter is fed by a generator: Open stacks the document on the file and
 * the page sink and lanes on the document, then Commit ends them. On either way the document is
 * finished before its file, because bytes still buffered can fail as late as the close.
 */
#include "pack/output/pdf_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "pack/output/pdf_file.h"

namespace qrp::pack::output {
namespace {

// Callers may pass a null `error` when they need only the result.
void SetError(std::string *error, std::string message) {
    if (error)
        *error = std::move(message);
}

// The page range of `source` through a document into `sink`.
bool WritePages(const PageSource &source, const PdfOptions &options, ByteSink &sink,
                std::string *error) {
    const int count = source.PageCount();
    // Options count pages from 1, ReadPage from 0. With 10 pages, firstPage 3 and lastPage 20 give
    // first 3 and last 10, so indexes 2 to 9 are read; a lastPage of 0 or less means up to the
    // end.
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

// Streams into a scratch file through a buffer of its own; the first
// failure is kept and stops the writing.
class ScratchFileSink final : public ByteSink {
  public:
    ~ScratchFileSink() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Open(const std::string &path) {
        // Without O_CREAT the file must already exist, and O_NOFOLLOW refuses a symbolic link as
        // the last part of the path.
        fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0)
            Fail(path, errno);
        path_ = path;
        buffer_.reserve(kBuffer);
        return fd_ >= 0;
    }
    void Write(const void *data, size_t size) override {
        if (Failed())
            return;
        // Flushing before the size test keeps the bytes in order: whenever the direct write below
        // is reached, the buffer is empty. With 262000 bytes held, 200 more would pass 262144, so
        // the held ones go out first and the 200 are then buffered.
        if (buffer_.size() + size > kBuffer && !Flush())
            return;
        // The file header goes out at once: the document has begun, and
        // whoever watches the file sees it while the pages are laid out.
        if (size >= kBuffer || !begun_) {
            begun_ = true;
            WriteAll(static_cast<const char *>(data), size);
            return;
        }
        buffer_.append(static_cast<const char *>(data), size);
    }
    bool Failed() const override { return !error_.empty(); }
    // Writes what is buffered and closes the file; false when anything failed.
    bool Close() {
        Flush();
        // Close can report a write error of its own, which counts as a failure unless an earlier
        // one is already kept.
        if (fd_ >= 0 && ::close(fd_) != 0 && error_.empty())
            Fail(path_, errno);
        // Keeps the destructor from closing the descriptor a second time.
        fd_ = -1;
        return error_.empty();
    }
    const std::string &error() const { return error_; }

  private:
    static constexpr size_t kBuffer = 1 << 18;
    bool Flush() {
        if (!buffer_.empty() && !Failed())
            WriteAll(buffer_.data(), buffer_.size());
        buffer_.clear();
        return !Failed();
    }
    // One write may take only part of the data, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    void WriteAll(const char *p, size_t n) {
        while (n > 0 && !Failed()) {
            const ssize_t written = ::write(fd_, p, n);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A write of 0 bytes sets no errno and would loop forever, so it is reported as a
                // full disk.
                Fail(path_, written < 0 ? errno : ENOSPC);
                return;
            }
            p += written;
            n -= size_t(written);
        }
    }
    void Fail(const std::string &path, int error_number) {
        // The text is never empty, which matters because Failed() is nothing but a test for a
        // non-empty message.
        error_ = "无法写入打印临时文件:[" + path + "]（" + std::strerror(error_number) + "）！";
    }
    int fd_ = -1;
    bool begun_ = false;
    std::string path_, buffer_, error_;
};

}  // namespace

std::optional<std::vector<uint8_t>> WritePdf(const PageSource &source, const PdfOptions &options,
                                             std::string *error) {
    MemorySink sink;
    if (!WritePages(source, options, sink, error))
        return std::nullopt;
    return std::move(sink.bytes);
}

// Holds both kinds of target, of which Open opens one; `isScratch` must be set before any method
// is called. `file` is declared ahead of `sink`, which is built on it.
struct PdfFileWriter::File {
    base::AtomicFile file;
    AtomicFileSink sink{file};
    ScratchFileSink scratch;
    bool isScratch = false;

    // The cast gives both branches the common type ByteSink; the two sinks are unrelated classes
    // otherwise.
    ByteSink &Sink() { return isScratch ? static_cast<ByteSink &>(scratch) : sink; }
    bool ok() const { return isScratch ? !scratch.Failed() : file.ok(); }
    std::string error() const { return isScratch ? scratch.error() : file.error(); }
    bool Finish() { return isScratch ? scratch.Close() : file.Finish(); }
};

PdfFileWriter::PdfFileWriter(const PdfOptions &options, std::string title)
    : options_(options), title_(std::move(title)) {}

// A file not committed is abandoned by its AtomicFile: the target stays as
// it was. The document goes first, as it writes into the file.
PdfFileWriter::~PdfFileWriter() {
    pages_.reset();
    document_.reset();
    lanes_.reset();
}

bool PdfFileWriter::Open(const std::string &path, std::string *error, Target target) {
    path_ = path;
    file_ = std::make_unique<File>();
    file_->isScratch = target == Target::kScratchFile;
    if (file_->isScratch ? !file_->scratch.Open(path) : !file_->file.Open(path)) {
        // The message is taken before the file is dropped. With `file_` null again, a later Commit
        // fails instead of writing.
        SetError(error, file_->error());
        file_.reset();
        return false;
    }
    document_ = std::make_unique<PdfDocument>(file_->Sink(), options_, title_);
    pages_ = std::make_unique<PdfPageSink>(*document_);
    lanes_ = std::make_unique<PdfLanes>(
        *document_, options_, options_.threads > 0 ? options_.threads : LaneThreads());
    return true;
}

// Page failures come before file failures, so the message names the cause nearest to the content.
// Before Open all three pointers are null and the result is empty.
std::string PdfFileWriter::Error() const {
    if (pages_ && !pages_->error().empty())
        return pages_->error();
    if (lanes_) {
        if (std::string failed = lanes_->Error(); !failed.empty())
            return failed;
    }
    if (file_ && !file_->ok())
        return file_->error();
    return {};
}

bool PdfFileWriter::Commit(std::string *error) {
    if (!file_ || !document_) {
        SetError(error, "无法写入文件: " + path_);
        return false;
    }
    // A document with a failed page or write is never finished, so an atomic target is not
    // replaced by it.
    if (const std::string failed = Error(); !failed.empty()) {
        SetError(error, failed);
        return false;
    }
    if (!document_->Finish(error))
        return false;
    if (!file_->Finish()) {
        SetError(error, file_->error());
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

// On failure the partly written file stays on disk, as removing it is left to the caller; the sink
// only closes its descriptor.
bool WritePdfScratchFile(const PageSource &source, const PdfOptions &options,
                         const std::string &path, std::string *error) {
    ScratchFileSink sink;
    if (!sink.Open(path)) {
        SetError(error, sink.error());
        return false;
    }
    if (!WritePages(source, options, sink, error))
        return false;
    if (!sink.Close()) {
        SetError(error, sink.error());
        return false;
    }
    return true;
}

}  // namespace qrp::pack::output
