// What generation draws into, and how it measures text. The stream writer
// and the font manager stand behind them in a real generation; tests may
// record and measure on their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pack/fonts/font.h"
#include "pack/snapshot/page.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack {

class PageSink {
  public:
    virtual ~PageSink() = default;
    virtual void BeginPage(double width, double height, int orientation) = 0;
    virtual void Text(const Font &font, std::string_view utf8, double left, double top,
                      double width, double height, snapshot::Justify justify, bool truncate) = 0;
    virtual void Deferred(snapshot::DeferredText text) = 0;
    virtual void Line(const snapshot::Line &line) = 0;
    virtual void Picture(const snapshot::Picture &picture, double x, double y, double w,
                         double h) = 0;
    virtual void EndPage() = 0;
};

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

}  // namespace qrp::pack
