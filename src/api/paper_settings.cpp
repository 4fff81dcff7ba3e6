#include "api/paper_settings.h"

#include "device/printer_device.h"

namespace qrp::api {

namespace {

struct SavedPaper {
    bool saved = false;
    int size_code = 0;
    int length = 0;
    int panning_width = 0;  // printers leave it 0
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
    saved.saved = true;
}

void RestorePaperSettings() {
    SavedPaper &saved = Saved();
    if (!saved.saved)
        return;
    device::PrinterDevice::Instance().SetPaperSize(saved.size_code, saved.panning_width,
                                                   saved.length);
    saved.saved = false;
}

}  // namespace qrp::api
