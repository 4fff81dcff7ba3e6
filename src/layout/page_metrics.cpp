#include "device/printer_device.h"
#include "layout/builders.h"
#include "layout/shared.h"

namespace qrp::layout {

namespace {

double Dpi(int resolution) {
    return resolution == 0 ? 100.0 : static_cast<double>(resolution);
}

}  // namespace

double PrintableOffsetX(device::PrinterDevice &device) {
    return device.Offset().x / Dpi(device.GetResolution().x);
}

double PrintableOffsetY(device::PrinterDevice &device) {
    return device.Offset().y / Dpi(device.GetResolution().y);
}

void ComputeListMargins(device::PrinterDevice &device, LayoutState &state) {
    state.LeftMargin = PrintableOffsetX(device) + 0.3;
    state.TopMargin = PrintableOffsetY(device) + 0.4;
}

void MeasurePage(device::PrinterDevice &device, LayoutState &state) {
    state.PageWidth = 8.5;
    state.PageHeight = 11;
    const std::vector<device::Paper> &papers = device.Papers();
    const device::DeviceMode *mode = device.Mode();
    // A driver without paper names leaves the defaults, and no orientation.
    if (papers.empty() || mode == nullptr)
        return;
    for (const device::Paper &paper : papers) {
        if (paper.code != mode->paper_size)
            continue;
        state.PageWidth = paper.width / 254.0;
        state.PageHeight = paper.length / 254.0;
        if (state.PageWidth <= 0)
            state.PageWidth = 8.5;
        if (state.PageHeight <= 0)
            state.PageHeight = 11;
    }
    if (mode->orientation == device::kLandscape)
        std::swap(state.PageWidth, state.PageHeight);
}

}  // namespace qrp::layout
