// Whether a text from the host can be stored in an XML file: well-formed
// UTF-8 made only of characters XML 1.0 allows. Anything else would be
// written as is and leave a file that no longer loads.
#pragma once

#include <string_view>

namespace qrp::config {

bool IsWritableXmlText(std::string_view text);

}  // namespace qrp::config
