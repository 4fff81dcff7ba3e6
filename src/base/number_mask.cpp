/*
 * Reads a number format in two passes. SplitSections cuts the text at semicolons, and ScanMask
 * then counts the placeholders of one section. Both step over quoted literals through SkipQuoted,
 * so a quoted ";" or "0" counts as plain text. The sections are views into the format, and
 * exp_offset counts from the start of the scanned section.
 */
#include "base/number_mask.h"

namespace qrp::numfmt {
namespace {

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

// Offset just after the literal that opens at `open` (its closing quote, or the
// end when it is never closed).
size_t SkipQuoted(std::string_view s, size_t open) {
    // Only the same quote character closes the literal, so "it's" in double quotes is one literal.
    const size_t close = s.find(s[open], open + 1);
    return close == std::string_view::npos ? s.size() : close + 1;
}

}  // namespace

Sections SplitSections(std::string_view format) {
    Sections out;
    size_t start = 0;
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (IsQuote(c)) {
            i = SkipQuoted(format, i);
        } else if (c == ';') {
            // From the fourth section on the text is dropped, yet start still moves on.
            if (out.count < 3)
                out.part[out.count++] = format.substr(start, i - start);
            start = ++i;
        } else {
            ++i;
        }
    }
    // The rest is stored even when empty: "0;" gives two sections, the second one empty, which
    // UsableOr0 turns into the first.
    if (out.count < 3)
        out.part[out.count++] = format.substr(start);
    return out;
}

Mask ScanMask(std::string_view s) {
    Mask m;
    bool seen_point = false;
    int leftmost_int_zero = -1;
    int rightmost_frac_zero = -1;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (IsQuote(c)) {
            i = SkipQuoted(s, i);
            continue;
        }
        switch (c) {
            case '0':
                if (!seen_point) {
                    if (leftmost_int_zero < 0)
                        leftmost_int_zero = m.digit_count;
                } else {
                    rightmost_frac_zero = m.digit_count;
                }
                ++m.digit_count;
                break;
            case '#':
                ++m.digit_count;
                break;
            case '.':
                if (!seen_point) {
                    seen_point = true;
                    m.decimal_index = m.digit_count;
                }
                break;
            case ',':
                m.thousands = true;
                break;
            case 'E':
            case 'e':
                if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
                    m.scientific = true;
                    m.exp_offset = static_cast<int>(i);
                    m.exp_always_signed = s[i + 1] == '+';
                    size_t j = i + 2;
                    // At most four zeros count towards the exponent's minimum digits.
                    while (j < s.size() && s[j] == '0' && m.exp_min_digits < 4) {
                        ++m.exp_min_digits;
                        ++j;
                    }
                    // Whatever follows the exponent is literal text.
                    i = s.size();
                    continue;
                }
                break;
            default:
                break;
        }
        ++i;
    }
    if (!seen_point)
        m.decimal_index = m.digit_count;
    // For "##00.0#" decimal_index is 4, the leftmost integer zero is placeholder 2 and the
    // rightmost fractional zero is placeholder 4, so min_int is 2 and min_frac is 1.
    if (leftmost_int_zero >= 0)
        m.min_int = m.decimal_index - leftmost_int_zero;
    if (rightmost_frac_zero >= 0)
        m.min_frac = rightmost_frac_zero - m.decimal_index + 1;
    return m;
}

}  // namespace qrp::numfmt
