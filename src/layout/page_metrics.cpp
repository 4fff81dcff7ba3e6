/*
 * Converts what the printer device reports into the inches the layout works in: page size, list
 * margins, and the printable frame with the print scale and fine offsets undone. MeasurePage must
 * run before MeasurePrintableFrame, which reads the page size from the state. The frame also
 * depends on the scale, so a change of ScalePercent calls for a new frame.
 */
#include <algorithm>

#include "config/print_config.h"
#include "device/printer_device.h"
#include "layout/builders.h"
#include "layout/shared.h"

namespace qrp::layout {

namespace {

double Dpi(int resolution) {
    return resolution == 0 ? 100.0 : static_cast<double>(resolution);
}

// A border no printer prints into; a PDF printed later on a real printer
// loses its outer 4 to 5 mm.
constexpr double kSafeBorder = 5 / 25.4;

}  // namespace

int UsedPrintScale(const LayoutContext &context) {
    return context.PrintConfig.Valid
               ? config::PrintScale(context.PrintConfig, context.State.ScalePercent)
               : 100;
}

PrintableFrame MeasurePrintableFrame(const LayoutContext &context) {
    device::PrinterDevice &device = context.Device;
    const device::Margins m = device.PaperMargins();
    // One positive side is enough: the other sides then count as real zeros, except on the PDF
    // backend.
    const bool told = m.left > 0 || m.top > 0 || m.right > 0 || m.bottom > 0;
    const double least = !told || device.BackendKind() == "pdf" ? kSafeBorder : 0;
    // Margins come in tenths of a millimetre, so 127 gives 0.5 inch.
    auto border = [&](int tenths) { return std::max(tenths / 254.0, least); };
    const LayoutState &s = context.State;
    const int scale = UsedPrintScale(context);
    // Dividing by the scale undoes it: at 50 %, a border of 0.25 inch takes 0.5 inch of page
    // coordinates. A scale of 0 or less counts as 1 to avoid dividing by zero.
    const double k = scale > 0 ? scale / 100.0 : 1.0;
    const config::TPrintConfig &pc = context.PrintConfig;
    const double dx = pc.Valid ? pc.OffSetX / 25.4 : 0;
    const double dy = pc.Valid ? pc.OffSetY / 25.4 : 0;
    PrintableFrame f;
    f.left = border(m.left) / k - dx;
    f.top = border(m.top) / k - dy;
    f.right = (s.PageWidth - border(m.right)) / k - dx;
    f.bottom = (s.PageHeight - border(m.bottom)) / k - dy;
    return f;
}

BandStretch InsideFrame(const PrintableFrame &frame, double regionLeft, double width) {
    const double left = std::max(0.0, frame.left - regionLeft);
    const double right = std::min(width, frame.right - regionLeft);
    // Without an overlap the full width is returned, so callers get no negative stretch.
    if (!(right > left))
        return {0, width};
    return {left, right - left};
}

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
    // The loop has no break, so the last paper with the matching code wins.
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
    // The swap comes after the fallbacks, so it also turns the default size, giving 11 by 8.5.
    if (mode->orientation == device::kLandscape)
        std::swap(state.PageWidth, state.PageHeight);
}

}  // namespace qrp::layout
