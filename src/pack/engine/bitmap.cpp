/*
 * Loads a bitmap control's picture as shared, read-only data; the old image goes first, so a
 * failed load leaves the control empty.
 */
#include "pack/engine/controls.h"
#include "pack/pictures/picture_loader.h"

namespace qrp::pack {

bool TRaveBitmap::LoadFromFile(const std::string &path) {
    ClearImage();
    auto picture = pictures::LoadPicture(path, nullptr);
    if (!picture)
        return false;
    image_ = std::make_shared<const snapshot::Picture>(std::move(*picture));
    file_ = path;
    return true;
}

void TRaveBitmap::ClearImage() {
    image_.reset();
    file_.clear();
}

}  // namespace qrp::pack
