/*
 * Connects a job to the settings code and the printer device. An adapter lets
 * settings::ApplyPrintConfig change the job's writer and walk the first page of its report, and
 * the settings are applied in two separate steps through it. The remaining functions pass printer
 * questions on, some to the device the job uses and some to the process-wide one.
 */
#include "job/print_settings.h"

#include "device/printer_device.h"
#include "job/report_job.h"
#include "job/windows.h"
#include "pack/engine/controls.h"
#include "pack/engine/report.h"
#include "settings/printer_status.h"

namespace qrp::job {

namespace {

// The job's writer and the first page of its selected report, as the print
// settings see them.
class JobOutputTarget final : public settings::OutputTarget {
  public:
    // Holds only a reference, so the job must outlive the target; both steps below make one on the
    // stack for a single call.
    explicit JobOutputTarget(TRvReport &job) : job_(job) {}

    void SetWriterOrientation(bool landscape) override {
        if (job_.Writer)
            job_.Writer->Orientation = landscape ? pack::poLandScape : pack::poPortrait;
    }
    void SetWriterScale(double percent) override {
        if (!job_.Writer)
            return;
        // One percentage goes to both axes, so the page keeps its proportions.
        job_.Writer->ScaleX = percent;
        job_.Writer->ScaleY = percent;
    }
    void SetWriterCopies(int copies) override {
        if (job_.Writer)
            job_.Writer->Copies = copies;
    }
    void VisitFirstPageComponents(const ComponentVisitor &visit) override {
        if (!job_.Project)
            return;
        // With no report selected, the one the job names is looked up. A missing project, report
        // or first page means no visits, not an error.
        pack::TRaveReport *report = job_.Project->SelectedReport();
        if (!report)
            report = job_.Project->FindReport(job_.ReportName);
        if (!report || !report->FirstPage())
            return;
        for (const auto &control : report->FirstPage()->Components())
            visit(control->ClassName(), control->Left, control->Top);
    }

  private:
    TRvReport &job_;
};

}  // namespace

SetupAnswer ShowPageSetupBeforePrinting(TRvReport &job) {
    Windows *windows = OpenableWindows();
    if (!windows) {
        // No window can open here (no display, or not the application's
        // thread): the stored settings stand as confirmed, so a batch job
        // still prints; without a printer the dialog would have refused.
        return settings::PrinterInstalled() ? SetupAnswer::Confirmed : SetupAnswer::Failed;
    }
    std::string status;
    const bool ok = windows->ShowPageSetup(job.SettingsFile, job.ConfigFile, 0, 0, 0,
                                           job.PrintConfig, status, 0);
    // Tested before ok, so a cancelled dialog counts as cancelled whatever the call returned.
    if (status == "1")
        return SetupAnswer::Cancelled;
    return ok ? SetupAnswer::Confirmed : SetupAnswer::Failed;
}

void ApplyPrintConfigDeviceStep(TRvReport &job) {
    JobOutputTarget target(job);
    // Only the two flags differ between the steps: true, false here and false, true in the output
    // step, which Run calls once a report is selected.
    settings::ApplyPrintConfig(&target, job.PrintConfig, job.Layout.ScalePercent, true, false,
                               &job.Device());
}

void ApplyPrintConfigOutputStep(TRvReport &job) {
    JobOutputTarget target(job);
    settings::ApplyPrintConfig(&target, job.PrintConfig, job.Layout.ScalePercent, false, true,
                               &job.Device());
}

device::PrinterDevice &CurrentDevice() {
    return device::PrinterDevice::Instance();
}

std::string CurrentPrinterName() {
    return CurrentDevice().DeviceName();
}

bool CheckPrinterStatus(const std::string &name, std::string &msg) {
    return settings::CheckPrinterStatus(name, msg);
}

bool StoredPrinterFound(TRvReport &job) {
    return settings::StoredPrinterFound(job.PrintConfig, &job.Device());
}

bool PrinterInstalled() {
    return settings::PrinterInstalled();
}

void RefreshPrinterList(const std::string &for_printer) {
    settings::RefreshPrinterList(for_printer);
}

}  // namespace qrp::job
