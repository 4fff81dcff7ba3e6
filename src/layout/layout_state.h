// The layout state that a report job keeps for its builders, and the narrow
// context a build gets: the project, the job's dataset connection and rows,
// its print settings and the printer device. Builders never see the job.
#pragma once

#include <string>
#include <vector>

namespace qrp::pack {
class TRvProject;
class TRvDataSetConnection;
class TRaveDataView;
class TRaveDataBand;
class TRaveRegion;
class RowSource;
class TRavePage;
}  // namespace qrp::pack
namespace qrp::device {
class PrinterDevice;
}
namespace qrp::config {
struct TPrintConfig;
}

namespace qrp::layout {

// The paper's printable area in the page's own coordinates (MeasurePrintableFrame).
struct PrintableFrame {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Reset by the job at the start of every build (Reset()).
struct LayoutState {
    double ScalePercent = 100;
    // Margins in inches of list and account reports (the printer's printable
    // offset plus a fixed gap) and of position reports; every build sets
    // them before use.
    double LeftMargin = 0.3;
    double TopMargin = 0.4;
    double PageWidth = 0;  // inches, orientation applied
    double PageHeight = 0;
    int ParamCounter = 0;
    int ComponentCounter = 0;
    double RegionWidth = 0;
    double RegionHeight = 0;
    // Where header, footer and page number must print, as the main region's
    // build measured it for the scale used.
    PrintableFrame Printable;
    double ColumnsWidth = 0;
    int ColumnCount = 0;
    int VisibleColumnCount = 0;
    std::vector<double> ColumnWidths;
    std::vector<double> TitleRowHeights;
    std::vector<std::vector<int>> TitleCellIds;
    pack::TRaveDataView *ReportDataView = nullptr;
    pack::TRaveDataBand *DataBand = nullptr;
    pack::TRaveRegion *MainRegion = nullptr;

    void Reset() {
        ParamCounter = 0;
        ComponentCounter = 0;
        ColumnWidths.clear();
        TitleRowHeights.clear();
        TitleCellIds.clear();
        ScalePercent = 100;
        ForgetComponents();
    }

    // The components of an earlier build live in a project that was closed.
    void ForgetComponents() {
        DataBand = nullptr;
        ReportDataView = nullptr;
        MainRegion = nullptr;
    }
};

// What a build may touch. The report name the build adds is written into
// `ReportName`; a position report records its user paper in `PrintConfig`.
struct LayoutContext {
    pack::TRvProject &Project;
    LayoutState &State;
    config::TPrintConfig &PrintConfig;
    device::PrinterDevice &Device;
    pack::TRvDataSetConnection *Connection = nullptr;  // the job's "Myrvds8988"
    const pack::RowSource *Rows = nullptr;             // the host's dataset, or null
    std::string &ReportName;
    pack::TRavePage *Page = nullptr;  // set by the build: the new report's first page
};

}  // namespace qrp::layout
