// ShowPageSetup: runs the page setup dialog for one report and saves what
// the user confirmed, first the print settings, then the column choices.
#pragma once

#include <string>

#include "config/print_config.h"

namespace qrp::gui::setup {

// msg: "请先安装打印机！" (no printer; false), "0" (confirmed; false when a
// save failed, which the user is told) or "1" (cancelled or closed; true,
// the printer device as it was before). A confirmed dialog's record goes
// into record, saved or not; a cancelled one leaves it as it was.
bool ShowPageSetup(const std::string &settings_file, const std::string &config_file, int page_count,
                   int copies_override, int scale_override, config::TPrintConfig &record,
                   std::string &msg, int first_tab);

}  // namespace qrp::gui::setup
