// Enumerations and small value types of report components. The numeric
// values are part of the template format and of what the builders set.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace qrp::pack {

// Horizontal justification of texts and memos.
enum TPrintJustify : uint8_t { pjCenter = 0, pjLeft = 1, pjRight = 2 };

// Where a band prints relative to its controller.
enum TBandPrintLoc : uint8_t {
    plBodyHeader = 0,
    plGroupHeader = 1,
    plRowHeader = 2,
    plMaster = 3,
    plDetail = 4,
    plRowFooter = 5,
    plGroupFooter = 6,
    plBodyFooter = 7,
};

// When a band prints: the first time, and again at the top of a new page or column.
enum TBandPrintOcc : uint8_t { poFirst = 0, poNewPage = 1, poNewColumn = 2 };

// Aggregate of a calculated text.
enum TCalcType : uint8_t { ctCount = 0, ctSum = 1, ctMin = 2, ctMax = 3, ctAverage = 4 };

// Pen style of lines.
enum TPenStyle : uint8_t {
    psSolid = 0,
    psDash = 1,
    psDot = 2,
    psDashDot = 3,
    psDashDotDot = 4,
    psClear = 5,
};

// Anchor byte of a control: the high four bits anchor vertically, the low
// four horizontally, both with these values.
enum TAnchorValue : uint8_t {
    anMin = 0,      // top or left
    anMax = 1,      // bottom or right
    anCenter = 2,   // centre
    anStretch = 3,  // the far edge follows the parent's growth
    anResize = 4,   // size grows in proportion
    anSpread = 5,   // position moves in proportion
};
constexpr uint8_t AnchorVert(uint8_t anchor) {
    return anchor >> 4;
}
constexpr uint8_t AnchorHorz(uint8_t anchor) {
    return anchor & 0x0F;
}
constexpr uint8_t MakeAnchor(uint8_t vert, uint8_t horz) {
    return static_cast<uint8_t>((vert << 4) | (horz & 0x0F));
}

// Writer orientation.
enum TOrientation : uint8_t { poPortrait = 0, poLandScape = 1 };

// How the snapshot writer stores its stream.
enum TStreamMode : uint8_t { smMemory = 0, smFile = 1, smUser = 2, smTempFile = 3 };

// A set of small enumeration values, as a bit mask.
template <class E>
class EnumSet {
  public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> values) {
        for (E v : values)
            Include(v);
    }
    static constexpr EnumSet FromBits(uint32_t bits) {
        EnumSet s;
        s.bits_ = bits;
        return s;
    }
    constexpr bool Contains(E v) const { return (bits_ >> static_cast<unsigned>(v)) & 1u; }
    constexpr void Include(E v) { bits_ |= 1u << static_cast<unsigned>(v); }
    constexpr void Exclude(E v) { bits_ &= ~(1u << static_cast<unsigned>(v)); }
    constexpr uint32_t Bits() const { return bits_; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool operator==(const EnumSet &) const = default;

  private:
    uint32_t bits_ = 0;
};

using TBandPrintLocSet = EnumSet<TBandPrintLoc>;
using TBandPrintOccSet = EnumSet<TBandPrintOcc>;

// The print settings of a band.
struct TRaveBandStyle {
    TBandPrintLocSet PrintLoc;
    TBandPrintOccSet PrintOcc;
    bool operator==(const TRaveBandStyle &) const = default;
};

}  // namespace qrp::pack
