#include "job/export_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "base/atomic_file.h"
#include "base/diagnostics.h"
#include "base/float_env.h"
#include "config/helpers.h"
#include "device/printer_device.h"
#include "job/drivers.h"
#include "job/errors.h"
#include "job/printer_target.h"
#include "job/report_job.h"
#include "pack/output/page_image.h"
#include "pack/output/page_source.h"
#include "pack/output/pdf_document.h"
#include "pack/output/pdf_writer.h"
#include "pack/snapshot/stream.h"
#include "pack/xlsx/workbook_writer.h"

namespace qrp::job {

std::string PngPageFile(const std::string &pattern, int page) {
    const std::string number = std::to_string(page);
    if (const size_t at = pattern.find("%d"); at != std::string::npos)
        return pattern.substr(0, at) + number + pattern.substr(at + 2);
    const size_t slash = pattern.rfind('/');
    const size_t dot = pattern.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return pattern.substr(0, dot) + "-" + number + pattern.substr(dot);
    return pattern + "-" + number + ".png";
}

namespace {

// The threads that draw page images: those the PDF compression would take,
// fewer where the images of so many pages at once (the page and its
// filtered rows, about five bytes a pixel) would pass kImageMemory.
int PngThreads(const pack::output::PageSource &source, int index, double dpi) {
    constexpr double kImageMemory = 1024.0 * 1024 * 1024;
    const int threads = pack::output::CompressionThreads();
    pack::snapshot::Page page;
    if (!source.ReadPage(index, page, nullptr))
        return threads;  // the page's own error comes when it is drawn
    const double bytes = std::max(1.0, page.width * dpi * page.height * dpi * 5);
    return std::clamp(static_cast<int>(kImageMemory / bytes), 1, threads);
}

// The PDF is written while the pages are laid out.
std::vector<std::string> ExportPdf(TRvReport &job, const ExportRequest &request) {
    const TPrintConfig &config = job.PrintConfig;
    PageSpan span;
    if (config.Valid && config.RangeType != 0)
        span = PageSpan{config.PageFrom, config.PageTo};
    const int pages = GeneratePdfFile(job, request.path, span);
    // Each page went into the file as it was generated.
    if (request.progress)
        request.progress(pages, pages);
    return {request.path};
}

// Laid-out pages go nowhere: the workbook takes the cells.
class DroppedPages final : public pack::snapshot::PageSink {
  public:
    bool TakePage(int, const pack::snapshot::Page &, bool,
                  const pack::snapshot::ResourceTable &) override {
        ++pages;
        return true;
    }
    bool TakeAppendix(int, const std::vector<pack::snapshot::Op> &,
                      const pack::snapshot::ResourceTable &) override {
        return true;
    }
    int pages = 0;
};

// A private scratch file, removed when it is still there at the end.
struct ScratchFile {
    ScratchFile() {
        const char *tmp = std::getenv("TMPDIR");
        dir = tmp && *tmp ? tmp : "/tmp";
        path = dir + "/qrp-xlsx-XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0)
            throw JobError("无法创建导出临时文件！");
        ::close(fd);
    }
    ~ScratchFile() { ::unlink(path.c_str()); }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    std::string dir, path;
};

// The workbook is written while the report is generated (every row of the
// report, whatever the page range) into a scratch file, then copied to its
// place through the atomic writer.
std::vector<std::string> ExportXlsx(TRvReport &job, const ExportRequest &request) {
    pack::TRvNDRWriter &writer = *job.Writer;
    pack::xlsx::WorkbookOptions options;
    options.title = job.ReportTitle.empty() ? job.ReportName : job.ReportTitle;
    options.list = config::SameName(job.ReportType, "RvCustom");
    if (const device::DeviceMode *mode = job.Device().Mode())
        options.paper = mode->paper_size;
    options.landscape = writer.Orientation == pack::poLandScape;
    options.scale = static_cast<int>(std::lround(writer.ScaleX));
    // The automatic scale is the one that fits the columns to the paper.
    options.fitToWidth = !job.PrintConfig.Valid || job.PrintConfig.ScaleType == 0;
    options.footer = "&C第&P/&N页";
    ScratchFile scratch;
    options.scratchDir = scratch.dir;
    pack::xlsx::WorkbookWriter workbook(options);
    std::string error;
    if (!workbook.Open(scratch.path, &error))
        throw JobError(error);
    DroppedPages pages;
    writer.Cells = &workbook;
    writer.CellsOnly = true;
    struct Detach {
        pack::TRvNDRWriter &writer;
        ~Detach() {
            writer.Cells = nullptr;
            writer.CellsOnly = false;
        }
    } detach{writer};
    GenerateTo(job, pages, PageSpan{});
    if (!workbook.Close(&error))
        throw JobError(error);
    base::AtomicFile file;
    if (!file.Open(request.path, {}, error))
        throw JobError(error);
    const int in = ::open(scratch.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw JobError("无法读取导出临时文件！");
    std::vector<char> buffer(1 << 20);
    ssize_t n;
    while ((n = ::read(in, buffer.data(), buffer.size())) > 0)
        file.Write(buffer.data(), size_t(n));
    ::close(in);
    if (n < 0 || !file.Finish())
        throw JobError(file.error().empty() ? "无法写入 Excel 工作簿" : file.error());
    if (request.progress)
        request.progress(pages.pages, pages.pages);
    return {request.path};
}

}  // namespace

std::vector<std::string> ExportToFiles(TRvReport &job, const ExportRequest &request) {
    if (!job.Writer)
        throw JobError("报表组件不可用");
    if (request.format == ExportFormat::Pdf)
        return ExportPdf(job, request);
    if (request.format == ExportFormat::Xlsx)
        return ExportXlsx(job, request);
    Generate(job);
    std::string error;
    // The reader takes the bytes over: the stream is not needed afterwards.
    auto reader = pack::snapshot::StreamReader::Open(std::move(*job.Writer->Stream), &error);
    if (!reader)
        throw JobError(error);
    job.Writer->Stream.reset();
    const TPrintConfig &config = job.PrintConfig;
    PageSpan span{1, reader->PageCount()};
    if (config.Valid && config.RangeType != 0)
        span = PageSpan{config.PageFrom, config.PageTo};
    return ExportPages(*reader, job.Writer->ScaleX, job.Writer->ScaleY, span, request);
}

std::vector<std::string> ExportPages(const pack::snapshot::StreamReader &reader, double scaleX,
                                     double scaleY, PageSpan span, const ExportRequest &request) {
    const int first = std::max(1, span.first);
    const int last = std::min(reader.PageCount(), span.last);
    if (last < first)
        throw JobError("打印范围内没有页面");
    const pack::output::StreamPageSource source(reader);
    if (request.format == ExportFormat::Pdf) {
        pack::output::PdfOptions options;
        options.firstPage = first;
        options.lastPage = last;
        options.scaleX = scaleX;
        options.scaleY = scaleY;
        std::string error;
        // Whole or not at all: a failed write leaves the old file, if any.
        if (!pack::output::WritePdfFile(source, options, request.path, &error))
            throw JobError(error);
        if (request.progress)
            request.progress(last - first + 1, last - first + 1);
        return {request.path};
    }
    std::string error;
    const int count = last - first + 1;
    std::vector<std::string> files;
    for (int page = first; page <= last; ++page)
        files.push_back(PngPageFile(request.path, page));
    // Pages are drawn and encoded on several threads, each with a renderer,
    // an image and an encoder of its own that serve every page it takes;
    // each page goes to its temporary file as soon as it is encoded, so
    // that no more pages are in memory than there are threads. The files
    // take their names together once every one is durable.
    base::AtomicFileSet written(files.size());
    std::vector<std::string> errors(static_cast<size_t>(count));
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr progressFailed;  // thrown by the caller's progress, after the threads end
    auto work = [&](bool caller) {
        pack::output::PageRenderer renderer(source);
        pack::output::PngEncoder encoder;
        pack::output::Surface image;
        std::vector<uint8_t> png;
        for (int i = next++; i < count && !failed; i = next++) {
            std::string &problem = errors[size_t(i)];
            if (!renderer.RenderInto(first - 1 + i, request.dpi, image, &problem, scaleX, scaleY) ||
                !encoder.Encode(image.get(), png, &problem) ||
                !written.Add(size_t(i), files[size_t(i)],
                             {reinterpret_cast<const char *>(png.data()), png.size()}, problem)) {
                failed = true;
            } else if (caller && request.progress) {
                try {
                    request.progress(int(written.durable()), count);
                } catch (...) {
                    progressFailed = std::current_exception();
                    failed = true;
                }
            }
        }
    };
    const int threads = std::min(count, PngThreads(source, first - 1, request.dpi));
    std::vector<std::thread> helpers;
    diag::LogScope::Queue *const log = diag::CurrentLogQueue();
    for (int t = 1; t < threads; ++t) {
        helpers.emplace_back([&work, log] {
            base::UseLibraryFloatingPoint();
            const diag::ForwardLog forward(log);
            work(false);
        });
    }
    work(true);
    for (std::thread &helper : helpers)
        helper.join();
    if (progressFailed)
        std::rethrow_exception(progressFailed);
    if (failed) {
        // No target was touched.
        for (const std::string &problem : errors)
            if (!problem.empty())
                throw JobError(problem, diag::Code::Io);
        throw JobError("无法写入图片", diag::Code::Io);
    }
    if (!written.Commit(error))
        throw JobError(error, diag::Code::Io);
    if (request.progress)
        request.progress(count, count);
    return files;
}

}  // namespace qrp::job
