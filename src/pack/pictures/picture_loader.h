// Pictures for reports: BMP, PNG, JPEG and GIF files loaded through
// gdk-pixbuf. A picture keeps the file's own bytes (so a JPEG can pass into
// a PDF untouched) together with its format and pixel size; outputs decode
// it to pixels when they draw it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/snapshot/page.h"

namespace qrp::pack::pictures {

// The largest picture file read, and the most pixels an image may have.
inline constexpr int64_t kMaxPictureFileBytes = int64_t{64} << 20;
inline constexpr int64_t kMaxPicturePixels = 100'000'000;

// Loads and checks a picture file (only a regular file of at most
// kMaxPictureFileBytes, of at most kMaxPicturePixels). A missing, unreadable, empty or broken
// file, or a format other than the four, gives nullopt and a message.
std::optional<snapshot::Picture> LoadPicture(const std::string &path, std::string *error);

// The same from bytes already in memory.
std::optional<snapshot::Picture> LoadPictureBytes(std::vector<uint8_t> bytes, std::string *error);

// Pixels of a decoded picture: rows top to bottom, 4 bytes per pixel in the
// order R, G, B, A, alpha not premultiplied.
struct Pixels {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;  // false: every alpha byte is 255
    std::vector<uint8_t> rgba;
};

// Decodes a picture's bytes; broken data gives nullopt and a message. With a
// maximum size, a larger image is scaled down while it decodes (keeping its
// shape) so that it never takes more memory than the size it is shown at.
std::optional<Pixels> DecodePicture(const snapshot::Picture &picture, std::string *error,
                                    int maxWidth = 0, int maxHeight = 0);

}  // namespace qrp::pack::pictures
