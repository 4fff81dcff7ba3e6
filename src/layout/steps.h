// The steps of the list, account and position builds. The entry points are
// in builders.h; these are declared for the builds and for tests.
#pragma once

#include <string>
#include <string_view>

#include "layout/layout_state.h"
#include "pack/engine/controls.h"
#include "pack/engine/report.h"
#include "xml/node.h"

namespace qrp::layout {

// ---- list report ----
void MeasureListColumns(LayoutContext &context, xml::Node dataView);
void BuildPageNumberFooter(LayoutContext &context, pack::TRavePage &page);

// Height of the page-number region under a list report's main region.
inline constexpr double kPageNumberHeight = 0.2;

// Main region of list and account reports, with room for `below` inches
// under it inside the printable area; false with the message when the page
// does not give a usable region.
bool BuildMainRegion(LayoutContext &context, pack::TRavePage &page, double below,
                     std::string &message);

void BuildHeaderBand(LayoutContext &context, xml::Node band, pack::TRavePage &page,
                     pack::TRaveRegion &region);
void BuildFooterBand(LayoutContext &context, xml::Node band, pack::TRavePage &page,
                     pack::TRaveRegion &region);
void BuildTextRow(LayoutContext &context, xml::Node row, pack::TRavePage &page, double &y,
                  pack::TRaveBand &band);
void BuildTableRow(LayoutContext &context, xml::Node table, pack::TRavePage &page, double &y,
                   pack::TRaveBand &band);

// ---- column titles ----
struct CellRect {
    double top = 0, left = 0, width = 0, height = 0;
};
void BuildTitleBand(LayoutContext &context, xml::Node root, pack::TRavePage &page,
                    pack::TRaveRegion &region);
double BuildTitleGrid(LayoutState &state, xml::Node dataTitle);
bool IsTitleRowContiguous(const LayoutState &state, size_t row);
CellRect GetTitleCellRect(const LayoutState &state, size_t row, size_t column, size_t span);
void BuildTitleTextRow(LayoutContext &context, xml::Node row, size_t index, pack::TRaveBand &band,
                       pack::TRavePage &page, std::string_view previousType);
void BuildTitleParentRow(LayoutContext &context, xml::Node row, size_t index, pack::TRaveBand &band,
                         pack::TRavePage &page, std::string_view previousType);
void BuildTitleDetailRow(LayoutContext &context, xml::Node dataView, size_t index,
                         pack::TRaveBand &band, pack::TRavePage &page,
                         std::string_view previousType);
void BuildTitleIndexRow(LayoutContext &context, xml::Node dataView, size_t index,
                        pack::TRaveBand &band, pack::TRavePage &page,
                        std::string_view previousType);

// ---- data and totals ----
void BuildDataView(LayoutContext &context, xml::Node dataView);
void BuildDataBand(LayoutContext &context, xml::Node dataView, pack::TRavePage &page,
                   pack::TRaveRegion &region);
void BuildTotalBand(LayoutContext &context, xml::Node root, pack::TRavePage &page,
                    pack::TRaveRegion &region);
// Every plain band of the page gets the data band as its controller.
void ControlPlainBands(LayoutContext &context, pack::TRavePage &page);

// ---- account report ----
void MeasureAccountColumns(LayoutContext &context, xml::Node dataView);
bool ComputeAccountColumnWidths(LayoutState &state, xml::Node dataView);
void BuildAccountBand(LayoutContext &context, xml::Node dataView, pack::TRavePage &page,
                      pack::TRaveRegion &region);

// ---- position report ----
void BuildPositionItems(LayoutContext &context, xml::Node band, pack::TRavePage &page,
                        pack::TRaveRegion &region);

// The build's general failure message.
inline constexpr const char *kBuildError = "初始化报表过程中出错！";

}  // namespace qrp::layout
