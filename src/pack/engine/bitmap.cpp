#include <fstream>
#include <iterator>

#include "pack/engine/controls.h"
#include "pack/engine/picture_probe.h"

namespace qrp::pack {

bool TRaveBitmap::LoadFromFile(const std::string &path) {
    ClearImage();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    snapshot::Picture picture;
    picture.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!ProbePicture(picture))
        return false;
    image_ = std::make_shared<const snapshot::Picture>(std::move(picture));
    file_ = path;
    return true;
}

void TRaveBitmap::ClearImage() {
    image_.reset();
    file_.clear();
}

}  // namespace qrp::pack
