#include "job/export_target.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "job/drivers.h"
#include "job/errors.h"
#include "job/printer_target.h"
#include "job/report_job.h"
#include "pack/output/page_image.h"
#include "pack/output/page_source.h"
#include "pack/output/pdf_document.h"
#include "pack/output/pdf_writer.h"
#include "pack/snapshot/stream.h"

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

}  // namespace

std::vector<std::string> ExportToFiles(TRvReport &job, const ExportRequest &request) {
    if (!job.Writer)
        throw JobError("报表组件不可用");
    if (request.format == ExportFormat::Pdf)
        return ExportPdf(job, request);
    Generate(job);
    std::string error;
    // The reader takes the bytes over: the stream is not needed afterwards.
    auto reader = pack::snapshot::StreamReader::Open(std::move(*job.Writer->Stream), &error);
    if (!reader)
        throw JobError(error);

    const TPrintConfig &config = job.PrintConfig;
    int first = 1, last = reader->PageCount();
    if (config.Valid && config.RangeType != 0) {
        first = std::max(first, config.PageFrom);
        last = std::min(last, config.PageTo);
    }
    if (last < first)
        throw JobError("打印范围内没有页面");

    const pack::output::StreamPageSource source(*reader);
    std::vector<std::string> files;
    // Pages are drawn and encoded on several threads, each with a renderer
    // of its own; every page's file and failure is kept in its slot.
    const int count = last - first + 1;
    std::vector<std::string> errors(static_cast<size_t>(count));
    for (int page = first; page <= last; ++page)
        files.push_back(PngPageFile(request.path, page));
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const double scaleX = job.Writer->ScaleX, scaleY = job.Writer->ScaleY;
    auto work = [&] {
        pack::output::PageRenderer renderer(source);
        for (int i = next++; i < count && !failed; i = next++) {
            std::string &problem = errors[size_t(i)];
            auto image = renderer.Render(first - 1 + i, request.dpi, &problem, scaleX, scaleY);
            if (!image || !pack::output::WritePng(image->get(), files[size_t(i)], &problem))
                failed = true;
        }
    };
    const int threads = std::min(count, pack::output::CompressionThreads());
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();
    if (failed) {
        for (const std::string &problem : errors)
            if (!problem.empty())
                throw JobError(problem);
        throw JobError("无法写入图片");
    }
    if (request.progress)
        request.progress(count, count);
    job.Writer->Stream.reset();
    return files;
}

}  // namespace qrp::job
