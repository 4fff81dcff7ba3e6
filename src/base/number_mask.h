// The number format language: sections split on ";" outside quotes, and the
// quantities a section's placeholders define.
#pragma once

#include <string_view>

namespace qrp::numfmt {

// Up to three sections: positive; negative; zero. Later sections are ignored.
struct Sections {
    std::string_view part[3];
    int count = 0;

    // part[i] when it exists and is not empty, otherwise the first section.
    int UsableOr0(int i) const { return i < count && !part[i].empty() ? i : 0; }
};

Sections SplitSections(std::string_view format);

struct Mask {
    int digit_count = 0;    // "0" and "#" placeholders (before the exponent)
    int decimal_index = 0;  // placeholders before the first "."
    int min_int = 0;        // integer digits always printed
    int min_frac = 0;       // fractional digits always printed
    bool thousands = false;
    bool scientific = false;
    int exp_offset = -1;  // byte offset of the exponent letter in the section
    int exp_min_digits = 0;
    bool exp_always_signed = false;  // "E+" rather than "E-"

    int FracPlaces() const { return digit_count - decimal_index; }
};

Mask ScanMask(std::string_view section);

}  // namespace qrp::numfmt
