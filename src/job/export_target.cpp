#include "job/export_target.h"

#include <algorithm>
#include <utility>

#include "job/drivers.h"
#include "job/errors.h"
#include "job/report_job.h"
#include "pack/output/page_image.h"
#include "pack/output/page_source.h"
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
    pack::output::PdfOptions options;
    options.scaleX = job.Writer->ScaleX;
    options.scaleY = job.Writer->ScaleY;
    pack::output::PdfFileWriter file(options, job.Writer->Title);
    std::string error;
    if (!file.Open(request.path, &error))
        throw JobError(error);
    try {
        GenerateTo(job, file.Pages(), span);
    } catch (const JobError &) {
        if (!file.Error().empty())
            throw JobError(file.Error());
        throw;
    }
    if (file.Document().PageCount() == 0)
        throw JobError("打印范围内没有页面");
    if (!file.Commit(&error))
        throw JobError(error);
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
    pack::output::PageRenderer renderer(source);
    for (int page = first; page <= last; ++page) {
        auto image =
            renderer.Render(page - 1, request.dpi, &error, job.Writer->ScaleX, job.Writer->ScaleY);
        const std::string file = PngPageFile(request.path, page);
        if (!image || !pack::output::WritePng(image->get(), file, &error))
            throw JobError(error);
        files.push_back(file);
    }
    job.Writer->Stream.reset();
    return files;
}

}  // namespace qrp::job
