// Pictures as PDF image objects: baseline or progressive JPEG bytes pass
// through (DCTDecode), everything else is decoded to RGB with an SMask for
// alpha, compressed.
#pragma once

#include <string>

#include "pack/output/pdf_file.h"
#include "pack/snapshot/page.h"

namespace qrp::pack::output {

bool WritePdfImage(PdfFile &file, int object, const snapshot::Picture &picture, std::string *error);

// Components and size of a JPEG from its frame header; false when the bytes
// have none a PDF reader can take as they are.
bool JpegFrame(const std::vector<uint8_t> &data, int &components, int &width, int &height);

}  // namespace qrp::pack::output
