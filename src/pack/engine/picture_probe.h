// Recognises the picture formats a report can print from their first bytes
// and reads their pixel size, without decoding the image.
#pragma once

#include "pack/snapshot/page.h"

namespace qrp::pack {

// Fills format, pixelWidth and pixelHeight from data; false for anything
// that is not a JPEG, PNG, BMP or GIF with a positive size.
bool ProbePicture(snapshot::Picture &picture);

}  // namespace qrp::pack
