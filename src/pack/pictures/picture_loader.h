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

// Loads and checks a picture file. A missing, unreadable, empty or broken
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

// Decodes a picture's bytes; broken data gives nullopt and a message.
std::optional<Pixels> DecodePicture(const snapshot::Picture &picture, std::string *error);

}  // namespace qrp::pack::pictures
