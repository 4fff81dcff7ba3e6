// The configuration and settings checks of 'quorprint check': what the
// builders and the settings reader read differently from what was written
// (an unknown element or attribute, a value they take as another, a format
// that prints other than it says), and data that a column's type cannot
// print. Each finding is one line naming the element or field.
#pragma once

#include <string>
#include <vector>

#include "xml/node.h"

namespace qrp::device {
class PrinterDevice;
}
namespace qrp::host {
class DataSet;
}

namespace quorprint {

// The configuration below `root`: elements and attributes of its report kind.
std::vector<std::string> CheckConfiguration(qrp::xml::Node root);

// The settings file's entry for the configuration: numbers that are not
// numbers, and a paper or source the printer the request chose lacks.
// The paper is checked only when the report prints on it (not a position
// report, which makes its own).
std::vector<std::string> CheckSettingsEntry(const std::string &settings_file,
                                            const std::string &config_file,
                                            qrp::device::PrinterDevice &device, bool check_paper);

// Visible numeric and date columns whose data field holds text: their values
// print as they are and their totals as 0.
std::vector<std::string> CheckColumnData(qrp::xml::Node root, qrp::host::DataSet &data);

// All three, as 'quorprint check' runs them after the report was prepared
// (data may be none).
std::vector<std::string> CheckWhatIsRead(qrp::xml::Node root, const std::string &settings_file,
                                         const std::string &config_file,
                                         qrp::device::PrinterDevice &device,
                                         qrp::host::DataSet *data);

}  // namespace quorprint
