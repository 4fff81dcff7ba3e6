#include "job/printer_target.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "device/printer_device.h"
#include "job/drivers.h"
#include "job/errors.h"
#include "job/report_job.h"
#include "pack/engine/writer.h"
#include "pack/output/page_source.h"
#include "pack/output/pdf_writer.h"
#include "pack/snapshot/stream.h"

namespace qrp::job {

namespace {

// A private temporary file for the document, which the printer device reads
// (or the PDF printer takes); removed at the end if it is still there.
struct TempPdf {
    TempPdf() {
        const char *tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qrp-print-XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0)
            throw JobError("无法创建打印临时文件！", diag::Code::Io);
        ::close(fd);
    }
    ~TempPdf() { ::unlink(path.c_str()); }
    TempPdf(const TempPdf &) = delete;
    TempPdf &operator=(const TempPdf &) = delete;
    std::string path;
};

std::mutex &DestinationsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<PrintDestination> &Destinations() {
    static std::vector<PrintDestination> destinations;
    return destinations;
}

// The paper the device sends a job with, as the user names it.
std::string PaperOfJob(device::PrinterDevice &device) {
    const device::DeviceMode *mode = device.Mode();
    if (!mode)
        return {};
    if (mode->paper_size == device::kUserPaper)
        return std::to_string(mode->paper_width / 10) + "×" +
               std::to_string(mode->paper_length / 10) + " 毫米";
    for (const device::Paper &paper : device.Papers())
        if (paper.code == mode->paper_size)
            return paper.name;
    return {};
}

std::string Submit(const std::string &title, const std::string &path, int copies) {
    device::PrinterDevice &device = device::PrinterDevice::Instance();
    PrintDestination destination{device.DeviceName(), device.BackendKind(), PaperOfJob(device), {}};
    const device::JobResult result = device.TakePdfFile(title, path, copies);
    if (!result.ok)
        throw PrinterError(result.error);
    destination.outputs = result.outputs;
    {
        const std::lock_guard<std::mutex> lock(DestinationsMutex());
        Destinations().push_back(std::move(destination));
    }
    std::string where;
    for (const std::string &file : result.outputs) {
        if (!where.empty())
            where += "\n";
        where += file;
    }
    return where.empty() ? device.DeviceName() : where;
}

}  // namespace

std::vector<PrintDestination> TakePrintDestinations() {
    const std::lock_guard<std::mutex> lock(DestinationsMutex());
    std::vector<PrintDestination> taken;
    taken.swap(Destinations());
    return taken;
}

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
    TempPdf pdf;
    const pack::output::StreamPageSource source(reader);
    if (!pack::output::WritePdfScratchFile(source, options, pdf.path, &error))
        throw JobError(error, diag::Code::Io);
    return Submit(reader.Title(), pdf.path, copies);
}

bool FewRows(const TRvReport &job) {
    if (!job.DataSet)
        return true;
    const int64_t rows = job.DataSet->RecordCount();
    return rows >= 0 && rows <= kFewRows;
}

int GeneratePdfFile(TRvReport &job, const std::string &path, PageSpan span, bool scratch) {
    if (!job.Writer)
        throw JobError("报表组件不可用");
    pack::output::PdfOptions options;
    options.scaleX = job.Writer->ScaleX;
    options.scaleY = job.Writer->ScaleY;
    // A report of a few rows is a page or a few: threads to lay them out and
    // compress them would only hand them to each other and wait. The file is
    // the same on any number of threads.
    if (FewRows(job) && !pack::output::ThreadCountAsked())
        options.threads = 1;
    pack::output::PdfFileWriter file(options, job.Writer->Title);
    std::string error;
    if (!file.Open(path, &error,
                   scratch ? pack::output::PdfFileWriter::Target::kScratchFile
                           : pack::output::PdfFileWriter::Target::kDurableFile))
        throw JobError(error, diag::Code::Io);
    try {
        GenerateTo(job, file.Lanes(), span);
    } catch (const JobError &) {
        // A page the file could not take stopped the generation: say why.
        if (!file.Error().empty())
            throw JobError(file.Error(), diag::Code::Io);
        throw;
    }
    const int pages = file.Document().PageCount();
    if (pages == 0)
        throw JobError("打印范围内没有页面");
    if (!file.Commit(&error))
        throw JobError(error, diag::Code::Io);
    return pages;
}

std::string PrintWhileGenerating(TRvReport &job, PageSpan span, int copies) {
    // Lives until Submit has returned, so the device must be done with the path by then.
    TempPdf pdf;
    GeneratePdfFile(job, pdf.path, span, true);
    // Writer can be dereferenced here because GeneratePdfFile raises when it is null.
    return Submit(job.Writer->Title, pdf.path, copies);
}

}  // namespace qrp::job
