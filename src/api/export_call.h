// qrp_export: a report generated as the print exports generate it and
// written to a file, on any thread, beside any number of other exports.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quorreportprint.h"

namespace qrp::api {

// The progress of one export (the command line's progress line), told on
// the exporting thread: the status text of every page laid out ("正在生成第
// n 页"), and the pages written so far of the pages to write.
struct ExportProgress {
    std::function<void(const std::string &status)> status;
    std::function<void(int written, int total)> written;
};

// The body of qrp_export, with the progress a C caller has no room for.
// The files written go to `files` when it is given.
bool RunExport(const QrpExportRequest *request, char **msg, const ExportProgress &progress,
               std::vector<std::string> *files = nullptr);

}  // namespace qrp::api
