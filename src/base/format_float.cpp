// FormatFloat / FormatCurr: a number through a section of the number format
// language. Digits come from decimal::Digits, rounded half away from zero.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/convert.h"
#include "base/decimal_digits.h"
#include "base/number_format.h"
#include "base/number_mask.h"

namespace qrp {
namespace {

using decimal::Digits;
using numfmt::Mask;
using numfmt::Sections;

// Integers beyond this many digits are not formatted by the mask but in the
// general format (floating values only; currency never gets that large).
constexpr int kMaxMaskIntegerDigits = 18;

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

// Which section shows a value that was not zero but rounded to zero: the zero
// section when there is one, otherwise the first; never the negative one.
int SectionForRoundedZero(const Sections &sections) {
    return sections.UsableOr0(2);
}

// Lays out digits that are already rounded for the mask. Both layouts walk the section through
// ForEachChar and count placeholders in ph, which decides the digit each one receives.
class Writer {
  public:
    Writer(std::string &out, const Mask &mask, const Digits &d) : out_(out), m_(mask), d_(d) {}

    void Plain(std::string_view section) {
        int ph = 0;
        bool point_printed = false;
        ForEachChar(section, [&](char c) {
            if (c != '0' && c != '#')
                return false;
            // Digits left of the first placeholder have none of their own, so the first one prints
            // them: 1234 with one integer placeholder prints 1, 2 and 3 here and 4 just below.
            if (ph == 0) {
                for (int p = d_.exponent - 1; p >= m_.decimal_index; --p)
                    IntegerDigit(p);
            }
            if (ph < m_.decimal_index) {
                IntegerDigit(m_.decimal_index - 1 - ph);
            } else {
                // k is the place after the point, starting at 1.
                const int k = ph - m_.decimal_index + 1;
                char digit = 0;
                if (k <= d_.count - d_.exponent) {
                    // A negative index is a zero between the point and the first stored digit.
                    // 0.05 is digit 5 with exponent -1: k = 1 gives index -1 and prints 0, k = 2
                    // gives index 0 and prints 5.
                    const int index = d_.exponent - 1 + k;
                    digit = index < 0 ? '0' : d_.digit[index];
                } else if (k <= m_.min_frac) {
                    digit = '0';
                }
                if (digit) {
                    // The point waits for the first fraction digit, so a whole number under
                    // optional places ends without a bare point.
                    if (!point_printed)
                        out_.push_back('.');
                    point_printed = true;
                    out_.push_back(digit);
                }
            }
            ++ph;
            return true;
        });
    }

    void Scientific(std::string_view section) {
        int ph = 0;
        bool point_printed = false;
        const size_t exp_at = static_cast<size_t>(m_.exp_offset);
        // Placeholders are only those before the exponent; the rest is text.
        ForEachChar(section.substr(0, exp_at), [&](char c) {
            if (c != '0' && c != '#')
                return false;
            char digit = 0;
            // Digits are taken in order whatever their place; decimal_index only says how many
            // stand before the point. Missing ones become zeros up to the point and then up to
            // min_frac.
            if (ph < d_.count) {
                digit = d_.digit[ph];
            } else if (ph < m_.decimal_index || ph - m_.decimal_index + 1 <= m_.min_frac) {
                digit = '0';
            }
            if (digit) {
                if (ph >= m_.decimal_index && !point_printed) {
                    out_.push_back('.');
                    point_printed = true;
                }
                out_.push_back(digit);
            }
            ++ph;
            return true;
        });
        out_.push_back(section[exp_at]);
        // Moves the point behind decimal_index digits: digits 123 with exponent 4 and one integer
        // placeholder print as 1.23 with exponent 3. Zero has no digits to scale and shows
        // exponent 0.
        const int exponent = d_.IsZero() ? 0 : d_.exponent - m_.decimal_index;
        if (exponent < 0) {
            out_.push_back('-');
        } else if (m_.exp_always_signed) {
            out_.push_back('+');
        }
        char buf[12];
        const auto res = std::to_chars(buf, buf + sizeof buf, std::abs(exponent));
        const int len = static_cast<int>(res.ptr - buf);
        if (len < m_.exp_min_digits)
            out_.append(static_cast<size_t>(m_.exp_min_digits - len), '0');
        out_.append(buf, res.ptr);
        // Steps over the exponent letter, the character after it and the counted exponent digits;
        // what remains is text.
        Literal(section.substr(exp_at + 2 + static_cast<size_t>(m_.exp_min_digits)));
    }

  private:
    // Walks a section, copying quoted text and plain characters; `placeholder`
    // consumes "0" and "#" (returns true when it did). "." and "," only steer
    // the layout and print nothing themselves.
    template <typename F>
    void ForEachChar(std::string_view s, F &&placeholder) {
        size_t i = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (IsQuote(c)) {
                const size_t close = s.find(c, i + 1);
                const size_t end = close == std::string_view::npos ? s.size() : close;
                // An unclosed quote makes the rest of the section literal.
                out_.append(s.substr(i + 1, end - i - 1));
                i = end == s.size() ? end : end + 1;
                continue;
            }
            if (!placeholder(c) && c != '.' && c != ',')
                out_.push_back(c);
            ++i;
        }
    }

    // Text after the exponent: quotes still delimit literals, all else is text.
    void Literal(std::string_view s) {
        // ForEachChar drops points and commas, so the callback prints them itself. Returning false
        // lets ForEachChar print the other characters.
        ForEachChar(s, [this](char c) {
            if (c == '.' || c == ',')
                out_.push_back(c);
            return false;
        });
    }

    // Prints the digit at place p, where 0 is the units. A place above the number prints 0 below
    // min_int and nothing beyond it.
    void IntegerDigit(int p) {
        char digit = 0;
        if (p < d_.exponent) {
            const int index = d_.exponent - 1 - p;
            // Trailing zeros are not stored: 1200 is digits 12 with exponent 4, so place 1 gives
            // index 2, past the count, and prints 0.
            digit = index < d_.count ? d_.digit[index] : '0';
        } else if (p < m_.min_int) {
            digit = '0';
        }
        if (!digit)
            return;
        out_.push_back(digit);
        // The comma follows the digit at places 3, 6 and so on: 1234567 prints as 1,234,567.
        // Skipped places return earlier and leave no comma.
        if (m_.thousands && p > 0 && p % 3 == 0)
            out_.push_back(',');
    }

    std::string &out_;
    const Mask &m_;
    const Digits &d_;
};

}  // namespace

namespace numfmt {

// mask[i] describes sections.part[i]; AppendDigits relies on the shared index.
Compiled Compile(std::string_view format) {
    Compiled c;
    c.sections = SplitSections(format);
    for (int i = 0; i < c.sections.count; ++i)
        c.mask[i] = ScanMask(c.sections.part[i]);
    return c;
}

// A false result leaves `out` untouched, as both refusals come before the first append, and the
// caller can then use the general text.
bool AppendDigits(const Compiled &format, const Digits &raw, bool limit_integer_digits,
                  std::string &out) {
    const Sections &sections = format.sections;
    if (sections.part[0].empty())
        return false;

    // Section 0 is the first one, 1 serves negative values and 2 serves zero.
    int index = 0;
    if (raw.IsZero()) {
        index = sections.UsableOr0(2);
    } else if (raw.negative) {
        index = sections.UsableOr0(1);
    }
    const Mask *mask = &format.mask[index];
    // Rounds a copy, because the sign and the test for a value that became zero still need the raw
    // digits.
    Digits d = raw;
    if (mask->scientific) {
        decimal::RoundToSignificant(d, mask->digit_count);
    } else {
        // Rounding precedes the size check, since a carry can add an integer digit.
        decimal::RoundAtPlaces(d, mask->FracPlaces());
        if (limit_integer_digits && d.exponent > kMaxMaskIntegerDigits)
            return false;
        // The section was chosen by the raw value. When -0.001 rounds to zero at two places, the
        // choice is made again; zero has no digits, so the new mask needs no second rounding.
        if (d.IsZero() && !raw.IsZero()) {
            index = SectionForRoundedZero(sections);
            mask = &format.mask[index];
        }
    }

    const std::string_view section = sections.part[index];
    out.reserve(out.size() + section.size() + 24);
    // A section of its own for negative values shows the sign through its text, so the minus is
    // added only for the first section.
    if (raw.negative && index == 0)
        out.push_back('-');
    Writer writer(out, *mask, d);
    if (mask->scientific) {
        writer.Scientific(section);
    } else {
        writer.Plain(section);
    }
    return true;
}

std::optional<std::string> FormatDigits(std::string_view format, const Digits &raw,
                                        bool limit_integer_digits) {
    std::string out;
    if (!AppendDigits(Compile(format), raw, limit_integer_digits, out))
        return std::nullopt;
    return out;
}

}  // namespace numfmt

std::string FormatFloat(std::string_view format, double value) {
    // FromDouble takes finite values, so NaN and infinities bypass the format.
    if (!std::isfinite(value))
        return FloatToStr(value);
    auto text = numfmt::FormatDigits(format, decimal::FromDouble(value), true);
    return text ? std::move(*text) : FloatToStr(value);
}

std::string FormatCurr(std::string_view format, int64_t ten_thousandths) {
    auto text = numfmt::FormatDigits(format, decimal::FromScaled(ten_thousandths, 4), false);
    return text ? std::move(*text) : CurrToStr(ten_thousandths);
}

std::string FormatInteger(std::string_view format, int64_t value) {
    auto text = numfmt::FormatDigits(format, decimal::FromScaled(value, 0), true);
    // The fallback goes through a double and 15 digits: with a mask, the 19-digit
    // 1234567890123456789 prints as 1.23456789012346E18.
    return text ? std::move(*text) : FloatToStr(static_cast<double>(value));
}

}  // namespace qrp
