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

std::vector<std::string> ExportToFiles(TRvReport &job, const ExportRequest &request) {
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
    if (request.format == ExportFormat::Pdf) {
        pack::output::PdfOptions options;
        options.firstPage = first;
        options.lastPage = last;
        options.scaleX = job.Writer->ScaleX;
        options.scaleY = job.Writer->ScaleY;
        if (!pack::output::WritePdfFile(source, options, request.path, &error))
            throw JobError(error);
        files.push_back(request.path);
    } else {
        pack::output::PageRenderer renderer(source);
        for (int page = first; page <= last; ++page) {
            auto image = renderer.Render(page - 1, request.dpi, &error, job.Writer->ScaleX,
                                         job.Writer->ScaleY);
            const std::string file = PngPageFile(request.path, page);
            if (!image || !pack::output::WritePng(image->get(), file, &error))
                throw JobError(error);
            files.push_back(file);
        }
    }
    job.Writer->Stream.reset();
    return files;
}

}  // namespace qrp::job
