#include "job/drivers.h"

#include <algorithm>
#include <memory>

#include "job/errors.h"
#include "job/print_settings.h"
#include "job/printer_target.h"
#include "job/report_job.h"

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

void Generate(TRvReport &job) {
    if (!job.Project || !job.Writer)
        throw JobError("报表组件不可用");
    pack::TRvProject &project = *job.Project;
    std::string error;
    if (!project.Active() && !project.Open(&error))
        throw JobError(error);

    pack::TRvNDRWriter &writer = *job.Writer;
    writer.FirstPage = 1;
    writer.LastPage = 9999;
    writer.StreamMode = pack::smUser;
    writer.FileName.clear();
    writer.Stream = std::make_shared<std::vector<uint8_t>>();
    writer.StatusLabel = [](const std::string &status) {
        if (StatusListener())
            StatusListener()(status);
    };
    if (!project.Generate(writer, &error))
        throw JobError(error);
}

void PrintToPrinter(TRvReport &job, std::string &msg) {
    msg.clear();
    GenerationScope scope(job);
    Generate(job);

    const TPrintConfig &config = job.PrintConfig;
    PageSpan span{1, 9999};
    if (config.Valid && config.RangeType != 0)
        span = PageSpan{config.PageFrom, config.PageTo};
    const int copies = std::max(1, config.Copies);
    job.LastOutput = PrintStream(*job.Writer, span, copies);
    LastOutput() = job.LastOutput;
    scope.Succeeded();
}

// The preview windows are not part of this build: a preview request is a
// driver error, which the job reports as its control error.
void ShowPreviewWindow(TRvReport &job) {
    job.PreviewShown = true;
    throw JobError("预览窗口不可用");
}

void RefreshPreview(TRvReport &job) {
    job.PreviewShown = true;
    throw JobError("预览窗口不可用");
}

void ShowEmbeddedPreview(TRvReport &job) {
    job.PreviewShown = true;
    throw JobError("预览窗口不可用");
}

}  // namespace qrp::job
