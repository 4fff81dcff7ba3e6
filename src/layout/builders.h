// The three report builders the job dispatches to by the configuration's
// report kind. Each adds a new report to the open project and records its
// name in the context; false with the build's message otherwise.
#pragma once

#include <string>

#include "layout/layout_state.h"

namespace qrp::xml {
class Node;
}

namespace qrp::layout {

bool BuildCustomReport(LayoutContext &context, const xml::Node &root, std::string &message);
bool BuildAccountReport(LayoutContext &context, const xml::Node &root, std::string &message);
bool BuildPositionReport(LayoutContext &context, const xml::Node &root, std::string &message);

}  // namespace qrp::layout
