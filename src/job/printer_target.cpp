#include "job/printer_target.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "device/printer_device.h"
#include "job/errors.h"
#include "pack/engine/writer.h"
#include "pack/output/page_source.h"
#include "pack/output/pdf_writer.h"
#include "pack/snapshot/stream.h"

namespace qrp::job {

std::string PrintStream(pack::TRvNDRWriter &writer, PageSpan span, int copies) {
    if (!writer.Stream)
        throw JobError("没有生成的页面");
    std::string error;
    // The reader takes the bytes over: the stream is not needed afterwards.
    auto reader = pack::snapshot::StreamReader::Open(std::move(*writer.Stream), &error);
    if (!reader)
        throw JobError(error);

    return PrintPages(*reader, writer.ScaleX, writer.ScaleY, span, copies);
}

std::string PrintPages(const pack::snapshot::StreamReader &reader, double scaleX, double scaleY,
                       PageSpan span, int copies) {
    std::string error;
    const int pages = reader.PageCount();
    const int first = std::max(1, span.first);
    const int last = std::min(pages, span.last);
    if (pages == 0 || first > last)
        throw JobError("打印范围内没有页面");

    pack::output::PdfOptions options;
    options.firstPage = first;
    options.lastPage = last;
    options.scaleX = scaleX;
    options.scaleY = scaleY;
    // The document goes straight into a private temporary file, which the
    // printer device reads (and the PDF printer files away).
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qrp-print-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw JobError("无法创建打印临时文件！");
    ::close(fd);
    struct Unlink {
        const std::string &path;
        ~Unlink() { ::unlink(path.c_str()); }
    } unlink_at_end{path};

    const pack::output::StreamPageSource source(reader);
    if (!pack::output::WritePdfFile(source, options, path, &error))
        throw JobError(error);

    device::PrinterDevice &device = device::PrinterDevice::Instance();
    const device::JobResult result = device.SubmitPdfFile(reader.Title(), path, copies);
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
