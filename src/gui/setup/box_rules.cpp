/*
 * Turns the text left in a box into the number or text the box keeps, with a stored value or a
 * default taking over when the text is no finite number. The page and spin box rules go through
 * NearestInteger, which leaves its output untouched on failure, so they load the fallback first
 * and may ignore the result.
 */
#include "gui/setup/box_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/convert.h"

namespace qrp::gui::setup {

namespace {

double ClampOffset(double mm) {
    return std::clamp(mm, -kMaxOffsetMm, kMaxOffsetMm);
}

}  // namespace

bool NearestInteger(std::string_view text, int &value) {
    double number = 0;
    if (!TryStrToFloat(text, number) || !std::isfinite(number))
        return false;
    // Far beyond any box's range; keeps the conversion defined.
    constexpr double kLimit = 1e9;
    value = static_cast<int>(RoundHalfEven(std::clamp(number, -kLimit, kLimit)));
    return true;
}

int SpinBoxExit(std::string_view text, int fallback, int low, int high) {
    int value = fallback;
    NearestInteger(text, value);
    return std::clamp(value, low, high);
}

std::string OffsetExit(std::string_view text, double stored) {
    double number = 0;
    if (!TryStrToFloat(text, number) || !std::isfinite(number))
        return FloatToStr(stored);
    return FormatFloat("0.#", ClampOffset(number));
}

double OffsetValue(std::string_view text) {
    double number = 0;
    if (!TryStrToFloat(text, number) || !std::isfinite(number))
        return 0;
    return ClampOffset(number);
}

std::string PageFromExit(const PageRangeBoxes &boxes, int stored_from) {
    int from = stored_from;
    NearestInteger(boxes.from, from);
    if (from <= 0)
        from = 1;
    // The last page limits the first only when it reads as at least 1: from 7 with to 5 gives 5,
    // but with to 0 the 7 stays.
    int to = 0;
    if (NearestInteger(boxes.to, to) && to >= 1 && from > to)
        from = to;
    return IntToStr(from);
}

std::string PageToExit(const PageRangeBoxes &boxes, int stored_to, int page_count) {
    int to = stored_to;
    NearestInteger(boxes.to, to);
    if (to <= 0)
        to = stored_to;
    int from = 0;
    if (NearestInteger(boxes.from, from) && to < from)
        to = from;
    // The page count is applied last and so wins over the first page: from 9, to 3 and 5 pages
    // raises to to 9, then cuts it to 5.
    if (page_count > 0 && to > page_count)
        to = page_count;
    return IntToStr(to);
}

}  // namespace qrp::gui::setup
