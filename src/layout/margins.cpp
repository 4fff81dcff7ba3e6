#include "layout/builders.h"

namespace qrp::layout {

// Process-wide, as the host's reports have always had them; every list,
// account and position build sets them before use.
double LeftMargin = 0.3;
double TopMargin = 0.4;

}  // namespace qrp::layout
