/*
 * Carries a print configuration over to the printer's device mode and to the output target, and
 * answers whether printers can be used. ApplyPrintConfig runs the device step (printer, paper,
 * source, orientation) before the output step (scale, offsets, copies), each on request. Functions
 * given no device work on the shared PrinterDevice instance. Selecting a printer there outlasts
 * the call, so StoredPrinterFound and CheckPrintersOfSettingsFile can change the current printer
 * although they only seem to ask.
 */
#include "settings/printer_status.h"

#include <sys/stat.h>

#include <cmath>
#include <exception>

#include "base/convert.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "device/printer_device.h"
#include "xml/document.h"

namespace qrp::settings {

namespace {

using device::PrinterDevice;

// Corrections at the scales 10, 20, ..., 200.
constexpr double kCorrection[21] = {0,     0.25,  0.2,   0.185,  0.152,  0.13,   0.091,
                                    0.078, 0.05,  0.03,  0,      -0.015, -0.035, -0.06,
                                    -0.09, -0.13, -0.15, -0.175, -0.19,  -0.22,  -0.25};

bool IsTextClass(std::string_view c) {
    return c == "TRaveText" || c == "TRaveDataText" || c == "TRaveMemo" || c == "TRaveDataMemo" ||
           c == "TRaveCalcText";
}

// Fills in the values only; the bits in mode.fields that announce them are left to the callers.
void SetUserPaper(device::DeviceMode &mode, const TPrintConfig &config) {
    // Tenths of a millimetre, cut to whole numbers.
    mode.paper_size = device::kUserPaper;
    mode.paper_length = static_cast<int>(std::trunc(config.PaperLength * 10));
    mode.paper_width = static_cast<int>(std::trunc(config.PaperWidth * 10));
}

}  // namespace

// Outside the table's range the end values hold, which also keeps the index below within 1 to 20.
double ScaleCorrection(int s) {
    if (s <= 10) {
        return 0.25;
    }
    if (s >= 200) {
        return -0.25;
    }
    // From 100 up the nearest table step is taken, ties going to the even one: 125 gives 12.5, so
    // entry 12 and -0.035, while 135 gives 13.5, so entry 14 and -0.09.
    if (s >= 100) {
        return kCorrection[RoundHalfEven(s / 10.0)];
    }
    // Between 11 and 99 the value is interpolated. For 65, k is 6 and the fraction 0.5: 0.091 -
    // (0.091 - 0.078) * 0.5 = 0.0845. The largest k is 9, so k + 1 stays in the table.
    int k = s / 10;
    return kCorrection[k] - (kCorrection[k] - kCorrection[k + 1]) * (s / 10.0 - k);
}

double TextCorrection(int) {
    // The outputs scale glyphs and rules with one matrix, so text keeps its
    // place in its cell at every scale: moving it by the stored table would
    // push it onto the rules (at 65 % a data row's text would sit below the
    // row).
    return 0;
}

void ApplyDeviceStep(const TPrintConfig &config, OutputTarget *target, PrinterDevice *device) {
    PrinterDevice &dev = device ? *device : PrinterDevice::Instance();
    dev.PrepareForQueries();
    if (!config.DriverName.empty() && config.DriverName != dev.DeviceName()) {
        // A printer that cannot be selected is no error: the log names the current one and the
        // step goes on with it. The queries are prepared again either way, before paper and source
        // are looked up.
        if (!dev.SelectPrinter(config.DriverName)) {
            diag::Warn("没有找到打印机设置中的打印机 " + config.DriverName + "，在当前打印机 " +
                       dev.DeviceName() + " 上打印");
        }
        dev.PrepareForQueries();
    }
    // A stored name the printer does not know leaves the printer's choice
    // in force; the log says which one prints.
    if (!config.Paper.empty() && config.Paper != "custom" && !dev.SelectPaper(config.Paper)) {
        diag::Warn("打印机 " + dev.DeviceName() + " 没有纸张 " + config.Paper + "，使用 " +
                   (dev.PaperName().empty() ? std::string("打印机的默认纸张") : dev.PaperName()));
    }
    if (!config.Bins.empty() && !dev.SelectSource(config.Bins)) {
        diag::Warn("打印机 " + dev.DeviceName() + " 没有纸源 " + config.Bins + "，使用 " +
                   (dev.SourceName().empty() ? std::string("打印机的默认纸源") : dev.SourceName()));
    }
    // Any other value ends the step here, leaving the device mode and the writer's orientation
    // untouched. The printer, paper and source chosen above stay in force.
    if (config.Orient != 0 && config.Orient != 1) {
        return;
    }
    if (device::DeviceMode *mode = dev.Mode()) {
        mode->fields |= device::field::kOrientation;
        mode->orientation = config.Orient == 0 ? device::kPortrait : device::kLandscape;
        if (config.Paper == "custom") {
            mode->fields |= device::field::kPaperLength | device::field::kPaperWidth;
            SetUserPaper(*mode, config);
        }
    }
    dev.SetModeChanged();
    if (target) {
        target->SetWriterOrientation(config.Orient == 1);
    }
}

void ApplyOutputStep(const TPrintConfig &config, double automatic_scale, OutputTarget &target,
                     PrinterDevice *device) {
    PrinterDevice &dev = device ? *device : PrinterDevice::Instance();
    // Set here as well as in the device step, because ApplyPrintConfig can run this step alone and
    // the device step skips the size when Orient is neither 0 nor 1.
    if (config.Paper == "custom") {
        if (device::DeviceMode *mode = dev.Mode()) {
            mode->fields |= device::field::kPaperSize | device::field::kPaperLength |
                            device::field::kPaperWidth;
            SetUserPaper(*mode, config);
            mode->default_source = device::kSourceManual;  // its mask bit stays as it was
        }
        dev.SetModeChanged();
    }

    const int scale = PrintScale(config, automatic_scale);
    target.SetWriterScale(scale);
    if (scale != 100) {
        const double correction = TextCorrection(scale);
        if (correction != 0) {
            target.VisitFirstPageComponents([&](std::string_view cls, double &, double &top) {
                if (IsTextClass(cls)) {
                    top += correction;
                }
            });
        }
    }
    // The stored offsets are millimetres and positions are inches: 12.7 moves a region by 0.5.
    // Only TRaveRegion components are shifted.
    if (config.OffSetY != 0 || config.OffSetX != 0) {
        const double dx = config.OffSetX / 25.4, dy = config.OffSetY / 25.4;
        target.VisitFirstPageComponents([&](std::string_view cls, double &left, double &top) {
            if (cls == "TRaveRegion") {
                left += dx;
                top += dy;
            }
        });
    }
    target.SetWriterCopies(config.Copies);
    dev.SetCopies(config.Copies);
}

// The device step also runs without a target and then just skips the writer's orientation; the
// output step needs one.
void ApplyPrintConfig(OutputTarget *target, const TPrintConfig &config, double automatic_scale,
                      bool device_step, bool output_step, PrinterDevice *device) {
    if (!config.Valid) {
        return;
    }
    if (device_step) {
        ApplyDeviceStep(config, target, device);
    }
    if (output_step && target) {
        ApplyOutputStep(config, automatic_scale, *target, device);
    }
}

// A configuration that names no printer counts as found, since there is nothing to look for.
// Otherwise a printer that is not current is looked up by selecting it, so true leaves it
// selected.
bool StoredPrinterFound(const TPrintConfig &config, PrinterDevice *device) {
    if (!config.Valid || config.DriverName.empty())
        return true;
    PrinterDevice &dev = device ? *device : PrinterDevice::Instance();
    return config.DriverName == dev.DeviceName() || dev.SelectPrinter(config.DriverName);
}

// A failing printer query counts as no printer installed, so callers need not handle exceptions
// here.
bool PrinterInstalled() {
    try {
        return !PrinterDevice::Instance().Printers().empty();
    } catch (const std::exception &) {
        return false;
    }
}

void RefreshPrinterList(const std::string &for_printer) {
    try {
        PrinterDevice::Instance().Refresh(for_printer);
    } catch (const std::exception &) {
        // PrinterInstalled asks again and answers for it.
    }
}

// The tests go from opening the printer to querying it to its status word, and the first failure
// sets the message. Any nonzero status word refuses the printer, whatever it reports. On success
// msg is left alone, so it may still hold an earlier text.
bool CheckPrinterStatus(const std::string &name, std::string &msg) {
    device::PrinterStatus st = PrinterDevice::Instance().QueryStatus(name);
    if (!st.opened) {
        msg = "没有找到当前打印机:[" + name + "]！";
        return false;
    }
    if (!st.queried) {
        msg = "当前打印机:[" + name + "]没有联机！";
        return false;
    }
    if (st.status_word != 0) {
        msg = "当前打印机:[" + name + "]当前状态信息:不可用！";
        return false;
    }
    return true;
}

bool CheckPrintersOfSettingsFile(const std::string &settings_file, std::string &msg) {
    RefreshPrinterList();
    if (!PrinterInstalled()) {
        msg = "当前系统没有安装打印机！";
        return false;
    }
    // Only a regular file is a settings file; a directory is as good as none.
    struct stat st {};
    // Returns false without touching msg, so the caller cannot count on a message for a missing
    // file.
    if (settings_file.empty() || stat(settings_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    xml::LoadResult loaded = xml::Document::Load(settings_file);
    if (!loaded) {
        msg = "打印机配置文件错误！";
        return false;
    }
    xml::Node root = loaded.document->Root();
    if (!root) {
        msg = "打印机配置文件错误！";
        return false;
    }
    PrinterDevice &dev = PrinterDevice::Instance();
    // True as soon as one entry's printer is ready; false with msg unchanged when no entry has a
    // Printer child. After a success msg can still hold the failure of an earlier entry, so it
    // means something only with false.
    bool result = false;
    // Every report entry names its printer in Printer/DriverName.
    for (xml::Node entry : root.ChildElements()) {
        xml::Node printer = entry.FirstChildElement("Printer");
        if (!printer) {
            continue;
        }
        xml::Node driver = printer.FirstChildElement("DriverName");
        const std::string d = driver ? Trim(driver.Text()) : std::string();
        std::string name;
        // The order matters: SelectPrinter runs only for a stored name that differs from the
        // current printer. An entry with an empty DriverName checks whichever printer is current,
        // which may be one selected for an earlier entry.
        if (!d.empty() && d != dev.DeviceName() && !dev.SelectPrinter(d)) {
            // A printer that is not there is reported as such, not replaced
            // by whichever printer happens to be selected.
            name = d;
        } else {
            name = dev.DeviceName().empty() ? d : dev.DeviceName();
        }
        result = CheckPrinterStatus(name, msg);
        if (result) {
            break;
        }
    }
    return result;
}

}  // namespace qrp::settings
