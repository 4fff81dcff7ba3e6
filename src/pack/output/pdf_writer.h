// The PDF writer: a page range of a page source as one document. Faces are
// embedded as CID font subsets with ToUnicode maps (text can be searched and
// copied), JPEG pictures pass through, other pictures become compressed
// images with alpha, content streams are compressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/output/page_source.h"

namespace qrp::pack::output {

struct PdfOptions {
    int firstPage = 1;  // from 1
    int lastPage = 0;   // 0, or past the last page: up to the last page
    // Print scale in percent, about the page's top left corner.
    double scaleX = 100;
    double scaleY = 100;
};

// The document in memory; nullopt and a message when the range holds no
// page or a face or picture of the source cannot be used.
std::optional<std::vector<uint8_t>> WritePdf(const PageSource &source, const PdfOptions &options,
                                             std::string *error);

// The document into a file; a failed write leaves no file behind.
bool WritePdfFile(const PageSource &source, const PdfOptions &options, const std::string &path,
                  std::string *error);

}  // namespace qrp::pack::output
