/*
 * Recognises a picture by its leading signature bytes, so a declared type or file name plays no
 * part. PNG, BMP and GIF keep their size at fixed offsets, while a JPEG has to be walked segment
 * by segment until a frame header turns up. Each branch checks the length before it reads, and
 * results pass through one shared test for a positive size.
 */
#include "pack/engine/picture_probe.h"

#include <cstdint>
#include <cstring>

namespace qrp::pack {

namespace {

uint32_t Be16(const uint8_t *p) {
    return (uint32_t(p[0]) << 8) | p[1];
}
uint32_t Be32(const uint8_t *p) {
    return (Be16(p) << 16) | Be16(p + 2);
}
uint32_t Le16(const uint8_t *p) {
    return (uint32_t(p[1]) << 8) | p[0];
}
// Signed, because a BMP stores a negative height when its rows run top to bottom.
int32_t Le32(const uint8_t *p) {
    return int32_t((Le16(p + 2) << 16) | Le16(p));
}

bool ProbeJpeg(const std::vector<uint8_t> &d, int &w, int &h) {
    size_t i = 2;
    while (i + 4 <= d.size()) {
        if (d[i] != 0xFF)
            return false;
        uint8_t marker = d[i + 1];
        // Extra 0xFF bytes may pad a marker, so step one byte and look again.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // These markers stand alone: no length field follows them.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        uint32_t len = Be16(&d[i + 2]);
        if (len < 2)
            return false;
        bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (i + 9 > d.size())
                return false;
            h = int(Be16(&d[i + 5]));
            w = int(Be16(&d[i + 7]));
            return true;
        }
        // The length counts its own two bytes but not the marker: at i = 2 with len = 16, the next
        // marker is at 20.
        i += 2 + len;
    }
    return false;
}

}  // namespace

bool ProbePicture(snapshot::Picture &picture) {
    const auto &d = picture.data;
    int w = 0, h = 0;
    if (d.size() >= 24 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0 &&
        std::memcmp(&d[12], "IHDR", 4) == 0) {
        picture.format = "png";
        w = int(Be32(&d[16]));
        h = int(Be32(&d[20]));
    } else if (d.size() >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
        picture.format = "jpeg";
        if (!ProbeJpeg(d, w, h))
            return false;
    } else if (d.size() >= 26 && d[0] == 'B' && d[1] == 'M') {
        picture.format = "bmp";
        w = Le32(&d[18]);
        h = Le32(&d[22]);
        if (h < 0)
            h = -h;
    } else if (d.size() >= 10 && (std::memcmp(d.data(), "GIF87a", 6) == 0 ||
                                  std::memcmp(d.data(), "GIF89a", 6) == 0)) {
        picture.format = "gif";
        w = int(Le16(&d[6]));
        h = int(Le16(&d[8]));
    } else {
        return false;
    }
    // On failure here the format is already set, but the pixel size is untouched.
    if (w <= 0 || h <= 0)
        return false;
    picture.pixelWidth = w;
    picture.pixelHeight = h;
    return true;
}

}  // namespace qrp::pack
