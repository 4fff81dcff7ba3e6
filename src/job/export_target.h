// Writing a job's generated pages to files instead of a printer: one PDF
// document, or one PNG image per page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "job/printer_target.h"

namespace qrp::pack::snapshot {
class StreamReader;
}

namespace qrp::job {

class TRvReport;

enum class ExportFormat { Pdf, Png, Xlsx };

struct ExportRequest {
    ExportFormat format = ExportFormat::Pdf;
    // PDF, XLSX: the file. PNG: a pattern where "%d" stands for the page number
    // (page-%d.png); without "%d" the number goes before the extension.
    std::string path;
    double dpi = 96;  // PNG only
    // Told the pages written so far and the pages to write, after each page.
    std::function<void(int written, int total)> progress = nullptr;
};

// The file name of page `page` of a PNG export.
std::string PngPageFile(const std::string &pattern, int page);

// Generates the job's pages and writes the page range of its settings;
// returns the files written, raises on failure.
std::vector<std::string> ExportToFiles(TRvReport &job, const ExportRequest &request);

// Writes pages already generated (a preview's) at their print scales: the
// span, cut to the pages there are; returns the files written, raises on
// failure. A PDF appears whole or not at all, PNG pages all or none.
std::vector<std::string> ExportPages(const pack::snapshot::StreamReader &reader, double scaleX,
                                     double scaleY, PageSpan span, const ExportRequest &request);

}  // namespace qrp::job
