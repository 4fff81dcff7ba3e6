// The small builders every report kind shares: page metrics, component names,
// alignment words, percentages, font specifications, parameter expressions,
// the list report's column widths and the placement of wrapped text.
#pragma once

#include <string>
#include <string_view>

#include "layout/layout_state.h"
#include "pack/engine/controls.h"
#include "pack/engine/report.h"
#include "xml/node.h"

namespace qrp::layout {

// Margins of list and account reports: the printer's printable offset plus
// 0.3 inch (left) and 0.4 inch (top). Sets the state's LeftMargin and TopMargin.
void ComputeListMargins(device::PrinterDevice &device, LayoutState &state);

// The printer's printable offsets in inches (a resolution of 0 counts as 100).
double PrintableOffsetX(device::PrinterDevice &device);
double PrintableOffsetY(device::PrinterDevice &device);

// PageWidth and PageHeight of the printer's current paper, orientation
// applied; 8.5 by 11 inches when the printer names no papers.
void MeasurePage(device::PrinterDevice &device, LayoutState &state);

// The print scale the output step will apply: the stored manual scale, or
// the automatic one of the build; 100 without valid settings.
int UsedPrintScale(const LayoutContext &context);

// The paper's printable area in the coordinates the page's regions are
// placed in (inches, before the fine offsets move the regions and the print
// scale scales the page), so that what a region keeps inside it prints
// inside the area: the printer's unprintable border where it tells one, at
// least 5 mm for the built-in PDF printer (its pages are printed again on
// real printers) and for a printer that tells none. Needs PageWidth and
// PageHeight measured.
PrintableFrame MeasurePrintableFrame(const LayoutContext &context);

// The stretch of a header or footer band of `width`, in a region at
// `regionLeft`, that lies inside the frame: where its rows and tables are
// placed. The whole band when nothing of it would print outside.
struct BandStretch {
    double left = 0, width = 0;
};
BandStretch InsideFrame(const PrintableFrame &frame, double regionLeft, double width);

// ComponentCounter + 1 in decimal; the counter keeps the new value.
std::string NextComponentNumber(LayoutState &state);

pack::TPrintJustify ParseAlign(std::string_view word);

// "25%" gives 0.25; anything without "%", not a number, or not positive 0.1.
double ParsePercent(std::string_view text);

// How a visible column's "Length" adds to ColumnsWidth: as written (account
// reports), or as one inch when it is 0 or less (list reports).
enum class ColumnLengths { AsWritten, AtLeastAnInchWhenUnset };

// ColumnCount (child nodes of the DataView band), VisibleColumnCount and
// ColumnsWidth of the band; all 0 without one.
void CountVisibleColumns(LayoutState &s, const xml::Node &dataView, ColumnLengths lengths);

// The width of the next cell of a row that fills `width`, starting at `x`:
// its share, or the rest of the row when the share (nearly) reaches the end,
// which fills the row. `x` moves past the cell.
double TakeCellWidth(double share, double width, double &x);

// Applies a font specification ("Font:宋体;Size:12;Style:Bold") to a font:
// face, size and style always come from it or its defaults (Arial 10
// regular). Returns the font's line height in inches.
double ApplyFontSpec(pack::Font &font, std::string_view spec);

// The calling pattern of every builder: the component's font is copied,
// the trimmed specification applied and the result copied back, so colour
// stays the component's. Returns the line height.
double ApplyFontTo(pack::TRaveText &component, std::string_view spec);

enum class TermKind { None, Literal, Expression };

// Takes the next "+"-separated term off `rest` (blanked in place and trimmed).
TermKind SplitParamTerm(std::string &rest, std::string &term);

// The data-field text of a parameter expression: literals become report
// parameters MyParamPm8988<n>, other terms pass unchanged, " + " between.
std::string BuildParamExpression(LayoutContext &context, std::string_view text);

// Fills ColumnWidths from the DataView band (none: empty) and returns the
// value to store in ColumnsWidth. Columns that fit are stretched to RegionWidth.
double ComputeColumnWidths(LayoutState &state, xml::Node dataView);

// Top and height of a memo that prints `lines` lines of line height
// `lineHeight` in a cell (cellTop, cellHeight): centred when they fit, from
// the cell's top when they do not. No line counts as one.
struct WrappedPlacement {
    double top = 0;
    double height = 0;
};
WrappedPlacement PlaceWrappedLines(double cellTop, double cellHeight, double lineHeight,
                                   size_t lines);

// Sets Top and Height of a memo (text, font and width already set) wrapped
// into a cell, by the number of lines the engine will print its text in.
void PlaceWrappedMemo(pack::TRaveMemo &memo, double cellTop, double cellHeight, double lineHeight);

// The last Band child of the root whose "Type" is exactly `type`, or none.
xml::Node FindBand(xml::Node root, std::string_view type);

// Column position `index` (from 0) of a band: its child node, or none.
xml::Node ChildAt(xml::Node band, size_t index);

// A control of the page named prefix + next component number.
template <class T>
T *CreateNamed(LayoutContext &context, pack::TRavePage &page, pack::TRaveComponent *parent,
               std::string_view prefix) {
    return page.Create<T>(parent, std::string(prefix) + NextComponentNumber(context.State));
}

// Ruling lines, announced to the project. A horizontal line has height 0, a
// vertical one width 0.
pack::TRaveHLine *AddHLine(LayoutContext &context, pack::TRavePage &page,
                           pack::TRaveComponent *parent, double top, double left, double width,
                           std::string_view prefix = "HLine");
pack::TRaveVLine *AddVLine(LayoutContext &context, pack::TRavePage &page,
                           pack::TRaveComponent *parent, double top, double left, double height);

void Announce(LayoutContext &context, pack::TRaveComponent &component);

// Creates a report in the project, records its name and first page.
pack::TRavePage &AddBuildReport(LayoutContext &context);

}  // namespace qrp::layout
