#include "job/drivers.h"

#include <algorithm>
#include <memory>

#include "job/errors.h"
#include "job/print_settings.h"
#include "job/printer_target.h"
#include "job/report_job.h"
#include "job/windows.h"
#include "pack/engine/writer.h"

namespace qrp::job {

namespace {

// The status window of the generation in progress: process-wide, as there is
// one generation at a time.
std::function<void(const std::string &)> &StatusListener() {
    static std::function<void(const std::string &)> listener;
    return listener;
}

// Detaches the status label and drops the stream when the driver ends, and
// closes the project when it ended without an error.
class GenerationScope {
  public:
    explicit GenerationScope(TRvReport &job) : job_(job) {}
    ~GenerationScope() {
        if (job_.Writer) {
            job_.Writer->StatusLabel = nullptr;
            job_.Writer->Stream.reset();
        }
        if (succeeded_ && job_.Project)
            job_.Project->Close();
    }
    void Succeeded() { succeeded_ = true; }

  private:
    TRvReport &job_;
    bool succeeded_ = false;
};

std::string &LastOutput() {
    static std::string output;
    return output;
}

}  // namespace

const std::string &LastPrintOutput() {
    return LastOutput();
}

void SetStatusListener(std::function<void(const std::string &)> listener) {
    StatusListener() = std::move(listener);
}

namespace {

// Where the pages of one generation go: the writer's in-memory stream (a
// new one, or the one it has if `keep_stream`), or, with `sink`, straight on
// to an output as they are laid out (only the pages of `span` then).
struct GenerationTarget {
    bool keep_stream = false;
    pack::snapshot::PageSink *sink = nullptr;
    PageSpan span;
    pack::snapshot::PageLanes *lanes = nullptr;  // in place of `sink`
};

// Sets the writer up for one generation and generates the selected report.
// The status window, when one is given, shows every finished page.
void GenerateInto(TRvReport &job, StatusWindow *status, const GenerationTarget &target) {
    if (!job.Project || !job.Writer)
        throw JobError("报表组件不可用");
    pack::TRvProject &project = *job.Project;
    std::string error;
    if (!project.Active() && !project.Open(&error))
        throw JobError(error);

    pack::TRvNDRWriter &writer = *job.Writer;
    // Every page is generated, whatever the number: a range cut here would
    // lose rows and totals without a word.
    const bool streamed = target.sink || target.lanes;
    writer.FirstPage = streamed ? std::max(1, target.span.first) : 1;
    writer.LastPage = streamed ? target.span.last : pack::kAllPages;
    writer.StreamMode = pack::smUser;
    writer.FileName.clear();
    writer.PageSink = target.sink;
    writer.PageLanes = target.lanes;
    if (!streamed && (!target.keep_stream || !writer.Stream))
        writer.Stream = std::make_shared<std::vector<uint8_t>>();
    if (job.Headless) {
        writer.StatusLabel = job.HeadlessStatus;
    } else {
        writer.StatusLabel = [status](const std::string &text) {
            if (StatusListener())
                StatusListener()(text);
            if (status)
                status->SetText(text);
        };
    }
    // The status window closes with the generation; the label must not
    // outlive it, nor the sink or lanes, also when generation throws.
    struct Detach {
        pack::TRvNDRWriter &writer;
        ~Detach() {
            writer.StatusLabel = nullptr;
            writer.PageSink = nullptr;
            writer.PageLanes = nullptr;
        }
    } detach{writer};
    const bool generated = project.Generate(writer, &error);
    if (!generated)
        throw JobError(error);
}

// The status window of a generation; none for a headless job.
std::unique_ptr<StatusWindow> OpenStatusWindow(const TRvReport &job) {
    Windows *windows = job.Headless ? nullptr : OpenableWindows();
    return windows ? windows->OpenStatusWindow() : nullptr;
}

Windows &RequireWindows() {
    Windows *windows = OpenableWindows();
    if (!windows)
        throw JobError("预览窗口不可用", diag::Code::NoWindow);
    return *windows;
}

}  // namespace

void Generate(TRvReport &job) {
    std::unique_ptr<StatusWindow> status = OpenStatusWindow(job);
    GenerateInto(job, status.get(), {});
}

void GenerateTo(TRvReport &job, pack::snapshot::PageSink &sink, PageSpan span) {
    std::unique_ptr<StatusWindow> status = OpenStatusWindow(job);
    GenerateInto(job, status.get(), {false, &sink, span});
}

void GenerateTo(TRvReport &job, pack::snapshot::PageLanes &lanes, PageSpan span) {
    std::unique_ptr<StatusWindow> status = OpenStatusWindow(job);
    GenerateInto(job, status.get(), {false, nullptr, span, &lanes});
}

void PrintToPrinter(TRvReport &job, std::string &msg) {
    msg.clear();
    GenerationScope scope(job);

    const TPrintConfig &config = job.PrintConfig;
    PageSpan span;
    if (config.Valid && config.RangeType != 0)
        span = PageSpan{config.PageFrom, config.PageTo};
    const int copies = std::max(1, config.Copies);
    // The document is written while the pages are laid out.
    job.LastOutput = PrintWhileGenerating(job, span, copies);
    LastOutput() = job.LastOutput;
    scope.Succeeded();
}

void ShowPreviewWindow(TRvReport &job) {
    job.PreviewShown = true;
    Windows &windows = RequireWindows();
    GenerationScope scope(job);
    Generate(job);
    windows.ShowPreviewWindow(job);
    scope.Succeeded();
}

// The new stream stays with the writer for the window to take; the project
// stays open until the next Prepare.
void RefreshPreview(TRvReport &job) {
    job.PreviewShown = true;
    Windows &windows = RequireWindows();
    Generate(job);
    if (job.Writer)
        job.Writer->StatusLabel = nullptr;
    windows.RefreshPreview(job);
}

void ShowEmbeddedPreview(TRvReport &job) {
    job.PreviewShown = true;
    Windows &windows = RequireWindows();
    struct CloseProject {
        TRvReport &job;
        ~CloseProject() {
            if (job.Project)
                job.Project->Close();
        }
    } close_project{job};
    GenerateInto(job, nullptr, {true, nullptr, {}});
    windows.ShowEmbeddedPreview(job);
}

}  // namespace qrp::job
