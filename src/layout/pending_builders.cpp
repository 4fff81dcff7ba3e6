// Until the list, account and position builders are in, those report kinds
// fail as a build does.
#include "layout/builders.h"

namespace qrp::layout {

double LeftMargin = 0.3;
double TopMargin = 0.4;

namespace {
bool NotBuilt(std::string &message) {
    message = "初始化报表过程中出错！";
    return false;
}
}  // namespace

bool BuildCustomReport(LayoutContext &, const xml::Node &, std::string &message) {
    return NotBuilt(message);
}
bool BuildAccountReport(LayoutContext &, const xml::Node &, std::string &message) {
    return NotBuilt(message);
}
bool BuildPositionReport(LayoutContext &, const xml::Node &, std::string &message) {
    return NotBuilt(message);
}

}  // namespace qrp::layout
