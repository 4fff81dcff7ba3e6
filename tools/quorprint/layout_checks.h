// The layout checks of 'quorprint check': what a built list report would
// print in the wrong place or cut, found from the configuration and the
// measures of its build. Each finding is one line naming the element.
#pragma once

#include <string>
#include <vector>

#include "layout/layout_state.h"
#include "xml/node.h"

namespace quorprint {

// `root` is the configuration's root element; `state` the layout state of
// its build (column widths, title grid, region width).
std::vector<std::string> CheckListLayout(qrp::xml::Node root,
                                         const qrp::layout::LayoutState &state);

// Position reports: items that stand outside their page.
std::vector<std::string> CheckPositionLayout(qrp::xml::Node root);

}  // namespace quorprint
