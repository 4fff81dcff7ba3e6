// Applying print settings to the printer device and to the generated report,
// and the questions asked of printers before printing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/print_config.h"

namespace qrp::device {
class PrinterDevice;
}

namespace qrp::settings {

using config::TPrintConfig;

// What the settings touch of a report being output: the snapshot writer's
// orientation, scale and copies, and the components of the active report's
// first page. The job adapts its engine objects to it.
class OutputTarget {
  public:
    virtual ~OutputTarget() = default;
    virtual void SetWriterOrientation(bool landscape) = 0;
    virtual void SetWriterScale(double percent) = 0;  // ScaleX and ScaleY
    virtual void SetWriterCopies(int copies) = 0;
    // Calls visit with the exact class name ("TRaveText") and the Left and
    // Top (inches) of every component of the first page; nothing without a
    // report.
    using ComponentVisitor =
        std::function<void(std::string_view class_name, double &left, double &top)>;
    virtual void VisitFirstPageComponents(const ComponentVisitor &visit) = 0;
};

// Device step: printer, paper, source and orientation on the printer device
// (and the writer's orientation, when a target is given). `device` null: the
// process-wide device; an export names a private one of its own.
void ApplyDeviceStep(const TPrintConfig &config, OutputTarget *target,
                     device::PrinterDevice *device = nullptr);

// Output step: user-defined paper, scale, offsets
// through the regions, copies.
void ApplyOutputStep(const TPrintConfig &config, double automatic_scale, OutputTarget &target,
                     device::PrinterDevice *device = nullptr);

// Both steps as asked; nothing at all for a record that is not Valid.
void ApplyPrintConfig(OutputTarget *target, const TPrintConfig &config, double automatic_scale,
                      bool device_step, bool output_step, device::PrinterDevice *device = nullptr);

// The print scale: Scale when ScaleType is not 0, else the automatic scale
// rounded half to even.
using config::PrintScale;

// The correction table stored settings were tuned with: inches that a
// printing system which scaled text apart from rules had to add to the top
// of text items printed at a scale other than 100. Kept for reference and
// for tools that compare with such output.
double ScaleCorrection(int scale);

// Inches the output step adds to the top of text items at a print scale:
// 0 at every scale, since the outputs scale text and rules together.
double TextCorrection(int scale);

// The record names no printer or one the printer device (the process-wide
// one without a device) knows; a record without Valid names none.
bool StoredPrinterFound(const TPrintConfig &config, device::PrinterDevice *device = nullptr);

// The printer device lists at least one printer.
bool PrinterInstalled();

// The printer device reads its printer list anew; a list that cannot be
// read leaves no printer. for_printer: the printer the request prints on,
// when known (see PrinterDevice::Refresh).
void RefreshPrinterList(const std::string &for_printer = {});

// The printer exists, answers and reports no error state; otherwise msg
// becomes the reason and the result is false (msg untouched on success).
bool CheckPrinterStatus(const std::string &name, std::string &msg);

// The status check over the printers a settings file names (see the export
// CheckPrinter). False with msg untouched when the file does not exist or
// names no printer.
bool CheckPrintersOfSettingsFile(const std::string &settings_file, std::string &msg);

}  // namespace qrp::settings
