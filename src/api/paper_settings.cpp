#include "api/paper_settings.h"

#include <string>

#include "device/printer_device.h"

namespace qrp::api {

namespace {

struct SavedPaper {
    bool saved = false;
    int size_code = 0;
    int length = 0;
    int panning_width = 0;  // printers leave it 0
    // A request may also turn the page or switch the source (a position
    // report feeds its user paper by hand): both go back too, or the next
    // report would wait at the printer for hand-fed paper.
    std::string printer;
    int orientation = device::kPortrait;
    int default_source = 0;
    bool source_field = false;
};

SavedPaper &Saved() {
    static SavedPaper saved;
    return saved;
}

}  // namespace

void SavePaperSettings() {
    SavedPaper &saved = Saved();
    if (saved.saved)
        return;
    device::PrinterDevice &device = device::PrinterDevice::Instance();
    const device::DeviceMode *mode = device.Mode();
    if (!mode)
        return;
    saved.size_code = mode->paper_size;
    saved.length = mode->paper_length;
    saved.panning_width = mode->panning_width;
    saved.printer = device.DeviceName();
    saved.orientation = mode->orientation;
    saved.default_source = mode->default_source;
    saved.source_field = (mode->fields & device::field::kDefaultSource) != 0;
    saved.saved = true;
}

void RestorePaperSettings() {
    SavedPaper &saved = Saved();
    if (!saved.saved)
        return;
    device::PrinterDevice &device = device::PrinterDevice::Instance();
    device.SetPaperSize(saved.size_code, saved.panning_width, saved.length);
    if (device::DeviceMode *mode = device.Mode()) {
        if (device.DeviceName() == saved.printer) {
            mode->orientation = saved.orientation;
            mode->default_source = saved.default_source;
            if (saved.source_field)
                mode->fields |= device::field::kDefaultSource;
            else
                mode->fields &= ~device::field::kDefaultSource;
        } else {
            // The request chose another printer: it goes back to how that
            // printer starts, the saved values being another printer's.
            device.ResetSourceAndOrientation();
        }
    }
    saved.saved = false;
}

}  // namespace qrp::api
