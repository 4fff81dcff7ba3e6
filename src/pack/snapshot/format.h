// The layout of the snapshot stream, shared by its writer and reader.
//
//   header     magic "QRPSNAP\x1a", u32 version, u32 flags, u64 directory
//              offset, u64 directory length (32 bytes, little-endian)
//   pages      one block of drawing operations per page
//   appendix   operations placed when the stream was finished (deferred
//              texts), continuing their page's block
//   pictures   the pictures' bytes
//   directory  page offsets, title, face table, glyph table, picture table
//   u32        CRC-32 of everything before it
//
// A page block: f64 width, f64 height, zigzag orientation, then operations.
// Positions are integers of 1/7200 inch (1/100 point), each relative to the
// previous operation's position on the page; an operation's first byte holds
// its kind in the low three bits and flags above.
//
// A text operation carries its content, the glyphs of the run: the face's
// index, the glyph count and per glyph an index into the glyph table. The
// content is written in place the first time; a later run with the same
// content may instead carry kShared and the stream offset of that first copy.
// The glyph table holds each distinct (glyph id, advance, character) once,
// advances in 1/8192 of the run's em, so an entry serves every size.
#pragma once

#include <cmath>
#include <cstdint>

namespace qrp::pack::snapshot::format {

inline constexpr uint8_t kMagic[8] = {'Q', 'R', 'P', 'S', 'N', 'A', 'P', 0x1A};
inline constexpr uint32_t kVersion = 2;
inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kTrailerSize = 4;

inline constexpr double kUnitsPerInch = 7200;
inline constexpr double kAdvanceUnitsPerEm = 8192;

enum OpKind : uint8_t { kText = 1, kLine = 2, kRect = 3, kPicture = 4 };
inline constexpr uint8_t kKindMask = 0x07;

// Text flags.
inline constexpr uint8_t kUnderline = 0x08;
inline constexpr uint8_t kStrikeOut = 0x10;
inline constexpr uint8_t kNewSize = 0x20;
inline constexpr uint8_t kNewColor = 0x40;
inline constexpr uint8_t kShared = 0x80;  // content by offset, not in place
// Line flags: style in bits 3-4, then kNewWidth, kNewColor.
inline constexpr uint8_t kStyleShift = 3;
inline constexpr uint8_t kStyleMask = 0x18;
inline constexpr uint8_t kNewWidth = 0x20;
// Rect flags.
inline constexpr uint8_t kFilled = 0x08;

// Face flags.
inline constexpr uint8_t kSyntheticBold = 1;
inline constexpr uint8_t kSyntheticItalic = 2;

// Nearest integer, halves away from zero (std::llround without the call),
// for |v| < 2^52.
inline int64_t RoundHalfAway(double v) {
    int64_t i = static_cast<int64_t>(v);  // toward zero
    double frac = v - static_cast<double>(i);
    i += (frac >= 0.5) - (frac <= -0.5);
    return i;
}

inline int64_t ToUnits(double inches) {
    double u = inches * kUnitsPerInch;
    // Keep absurd coordinates representable instead of overflowing.
    if (!(u > -1e15)) [[unlikely]]
        return -1000000000000000LL;
    if (!(u < 1e15)) [[unlikely]]
        return 1000000000000000LL;
    return RoundHalfAway(u);
}
inline double FromUnits(int64_t units) {
    return units / kUnitsPerInch;
}

// The operation state both ends keep while going through a page.
struct OpState {
    int64_t x = 0, y = 0;
    float size = -1;
    uint32_t color = 0;
    double lineWidth = -1;
};

}  // namespace qrp::pack::snapshot::format
