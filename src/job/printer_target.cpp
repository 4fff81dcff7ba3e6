#include "job/printer_target.h"

#include <algorithm>
#include <optional>

#include "device/printer_device.h"
#include "job/errors.h"
#include "pack/engine/writer.h"
#include "pack/output/page_source.h"
#include "pack/output/pdf_writer.h"
#include "pack/snapshot/stream.h"

namespace qrp::job {

std::string PrintStream(const pack::TRvNDRWriter &writer, PageSpan span, int copies) {
    if (!writer.Stream)
        throw JobError("没有生成的页面");
    std::string error;
    auto reader = pack::snapshot::StreamReader::Open(*writer.Stream, &error);
    if (!reader)
        throw JobError(error);

    const int pages = reader->PageCount();
    const int first = std::max(1, span.first);
    const int last = std::min(pages, span.last);
    if (pages == 0 || first > last)
        throw JobError("打印范围内没有页面");

    pack::output::PdfOptions options;
    options.firstPage = first;
    options.lastPage = last;
    options.scaleX = writer.ScaleX;
    options.scaleY = writer.ScaleY;
    const pack::output::StreamPageSource source(*reader);
    auto pdf = pack::output::WritePdf(source, options, &error);
    if (!pdf)
        throw JobError(error);

    device::PrinterDevice &device = device::PrinterDevice::Instance();
    const device::JobResult result = device.SubmitPdf(reader->Title(), *pdf, copies);
    if (!result.ok)
        throw JobError(result.error);
    std::string where;
    for (const std::string &file : result.outputs) {
        if (!where.empty())
            where += "\n";
        where += file;
    }
    return where.empty() ? device.DeviceName() : where;
}

}  // namespace qrp::job
