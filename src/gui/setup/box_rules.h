// What the page setup's boxes make of the text the user leaves in them: the
// number each box keeps, or the stored value it puts back. Kept apart from
// the widgets so the rules read (and test) as plain text in, text out.
#pragma once

#include <string>
#include <string_view>

namespace qrp::gui::setup {

// Offsets beyond this many millimetres either way are cut to it, as the
// print exports cut the caller's.
inline constexpr double kMaxOffsetMm = 200;

// A spin box's text on leaving it: the decimal value rounded to the nearest
// integer (a half to the even neighbour) and kept within low .. high; text
// that is not a number gives fallback (also kept within the range).
int SpinBoxExit(std::string_view text, int fallback, int low, int high);

// An offset box's text on leaving it: the number shown with one decimal at
// most ("1.25" gives "1.3"), kept within -200 .. 200; text that is not a
// number puts back the stored offset in shortest decimal form.
std::string OffsetExit(std::string_view text, double stored);

// The number an offset box holds (0 when it holds none), within -200 .. 200.
double OffsetValue(std::string_view text);

// The page boxes of the range: both first take the nearest integer of their
// decimal value (text that is not a number gives the stored value back).
struct PageRangeBoxes {
    std::string from;
    std::string to;
};

// Leaving the first page box: 0 or less becomes 1; beyond the last page box
// it becomes that value.
std::string PageFromExit(const PageRangeBoxes &boxes, int stored_from);

// Leaving the last page box: 0 or less becomes the stored last page; below
// the first page box it becomes that value; with a known page count (above
// 0) it is kept within it.
std::string PageToExit(const PageRangeBoxes &boxes, int stored_to, int page_count);

// The nearest integer of a box's decimal text; false for text that is not a
// number (or out of the integer range).
bool NearestInteger(std::string_view text, int &value);

}  // namespace qrp::gui::setup
