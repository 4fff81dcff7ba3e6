// How generation measures text for wrapping. The font manager stands behind
// it in a generation; wrapping rules can be exercised with any measure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pack/fonts/font.h"

namespace qrp::pack {

class TextMeasure {
  public:
    virtual ~TextMeasure() = default;
    virtual double Width(const Font &font, std::string_view utf8) = 0;
    virtual double LineSpacing(const Font &font) = 0;
};

// Splits a memo's text into the lines that fit a width: Chinese (and other
// ideographic) text breaks between any two characters, Latin text at blanks,
// a word wider than the line at the character that does not fit; line feeds
// always break.
std::vector<std::string> WrapText(TextMeasure &measure, const Font &font, std::string_view text,
                                  double width);

// The number of lines a memo of this font and width prints its text in:
// WrapText with the font manager generation measures with, so a builder can
// place the memo by what will print (0 for an empty text, which prints
// nothing).
size_t PrintedLineCount(const Font &font, std::string_view text, double width);

}  // namespace qrp::pack
