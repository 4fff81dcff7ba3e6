// Text to number conversions, Round, and ISO 8601 dates.
#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

#include "base/convert.h"

namespace qrp {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The "C" locale, so that "." is the decimal point whatever the process's locale.
locale_t CLocale() {
    // Created once, on first use, and kept for the life of the process; initialising a function
    // static is thread-safe.
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

}  // namespace

// Writes value only on success. Leading blanks are skipped, but a trailing blank fails like any
// other character that is not a digit.
bool TryStrToInt(std::string_view s, int32_t &value) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;  // blanks only, not tabs
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';

    bool hex = false;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == s.size())
        return false;  // empty, a sign or a prefix alone

    if (hex) {
        // Up to 32 bits, wrapping into the negative range ($FFFFFFFF is -1).
        uint32_t bits = 0;
        int significant = 0;
        for (; i < s.size(); ++i) {
            int d = HexValue(s[i]);
            if (d < 0)
                return false;
            // Leading zeros do not count towards the eight digits, so $0000000001 is 1 while
            // $100000000 is refused.
            if (significant > 0 || d != 0)
                ++significant;
            if (significant > 8)
                return false;
            bits = (bits << 4) | static_cast<uint32_t>(d);
        }
        // Unsigned negation wraps by definition, so -$1 becomes $FFFFFFFF and is stored as -1.
        if (negative)
            bits = 0u - bits;
        value = static_cast<int32_t>(bits);
        return true;
    }

    // The negative side reaches one further. Checking after each digit also keeps magnitude far
    // below the 64-bit limit, however long the text is.
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i]))
            return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(s[i] - '0');
        if (magnitude > limit)
            return false;
    }
    // Widened to 64 bits before negating, since 2147483648 has no positive int32_t form.
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                     : static_cast<int32_t>(magnitude);
    return true;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
    int32_t value;
    return TryStrToInt(text, value) ? value : fallback;
}

// Checks the syntax by hand and leaves only the conversion to strtod_l, which by itself would also
// take hexadecimal, "inf" and "nan". Writes value only on success.
bool TryStrToFloat(std::string_view s, double &value) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && s[begin] == ' ')
        ++begin;
    while (end > begin && s[end - 1] == ' ')
        --end;
    s = s.substr(begin, end - begin);

    // Rebuild the number in the form strtod reads: sign, digits, point, exponent.
    std::string clean;
    clean.reserve(s.size() + 1);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        clean += s[i++];
    size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) {
        clean += s[i++];
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        clean += s[i++];
        while (i < s.size() && IsDigit(s[i])) {
            clean += s[i++];
            ++digits;
        }
    }
    // Digits on either side of the point are enough: ".5" and "5." pass, while "." or a sign alone
    // fails.
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        // Collected apart from clean, so that an exponent without digits can be dropped together
        // with its sign: "1E+" also reads as 1.
        std::string exponent = "e";
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            exponent += s[i++];
        size_t exp_digits = 0;
        while (i < s.size() && IsDigit(s[i])) {
            exponent += s[i++];
            ++exp_digits;
        }
        if (exp_digits > 0)
            clean += exponent;  // "1E" reads as 1: the number is optional
    }
    if (i != s.size())
        return false;

    errno = 0;
    double v = strtod_l(clean.c_str(), nullptr, CLocale());
    // Only overflow is refused; a number too small for a double, such as 1e-400, still succeeds
    // with the tiny or zero result of strtod_l.
    if (std::isinf(v))
        return false;  // beyond the range of a double
    value = v;
    return true;
}

double StrToFloatDef(std::string_view text, double fallback) {
    double value;
    return TryStrToFloat(text, value) ? value : fallback;
}

int64_t RoundHalfEven(double value) {
    // Judged on the binary value, independent of the floating point rounding mode.
    // NaN gives 0, and values beyond the 64-bit range stop at its ends.
    if (std::isnan(value))
        return 0;
    // The literal rounds to 2^63 as a double, so >= stops each value whose cast to int64_t would
    // be undefined.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    double floor = std::floor(value);
    double diff = value - floor;
    double result = floor;
    if (diff > 0.5) {
        result = floor + 1;
    } else if (diff == 0.5) {
        // The floor is the lower neighbour for negative values too: 2.5 has floor 2, which is
        // even, and gives 2; -2.5 has floor -3, which is odd, and gives -2.
        result = std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
    }
    return static_cast<int64_t>(result);
}

namespace {

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, as it indexes the table.
int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Days from 1899-12-30 to the given date of the proleptic Gregorian calendar.
int64_t DaysSince18991230(int y, int m, int d) {
    // Counts years from March, so January and February belong to the year before and the leap day
    // comes last. The days are then summed within 400-year eras of 146097 days. For 2024-03-01,
    // era is 5, yoe 24, doy 0 and doe 8766, which gives Unix day 19783 and a result of 45352.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t unix_days = era * 146097 + doe - 719468;
    return unix_days + 25569;  // 1970-01-01 is day 25569
}

// Reads exactly n digits at s[i] into out.
bool Fixed(std::string_view s, size_t &i, size_t n, int &out) {
    // A failed read leaves i where it was, though out may already have been changed.
    if (i + n > s.size())
        return false;
    out = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!IsDigit(s[i + k]))
            return false;
        out = out * 10 + (s[i + k] - '0');
    }
    i += n;
    return true;
}

// Moves past c only when it is there, so it serves both for required separators and for testing
// optional parts such as the seconds.
bool Expect(std::string_view s, size_t &i, char c) {
    if (i < s.size() && s[i] == c) {
        ++i;
        return true;
    }
    return false;
}

}  // namespace

// Accepts a date alone or a date with at least hours and minutes; seconds and their fraction are
// optional. Anything left over, such as a zone suffix, fails. Writes value only on success.
bool TryParseIsoDateTime(std::string_view s, DateTime &value) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    size_t i = 0;
    int y, m, d;
    if (!Fixed(s, i, 4, y) || !Expect(s, i, '-') || !Fixed(s, i, 2, m) || !Expect(s, i, '-') ||
        !Fixed(s, i, 2, d)) {
        return false;
    }
    // The month must be checked before DaysInMonth is called, because the tests run left to right
    // and the call indexes a table by month.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m))
        return false;

    int hh = 0, mm = 0, ss = 0;
    double fraction = 0;
    if (i < s.size()) {
        if (s[i] != 'T' && s[i] != ' ')
            return false;
        ++i;
        if (!Fixed(s, i, 2, hh) || !Expect(s, i, ':') || !Fixed(s, i, 2, mm))
            return false;
        if (Expect(s, i, ':')) {
            if (!Fixed(s, i, 2, ss))
                return false;
            if (Expect(s, i, '.')) {
                double scale = 0.1;
                size_t start = i;
                for (; i < s.size() && IsDigit(s[i]); ++i, scale /= 10) {
                    fraction += (s[i] - '0') * scale;
                }
                if (i == start)
                    return false;
            }
        }
        if (i != s.size() || hh > 23 || mm > 59 || ss > 59)
            return false;
    }

    // The time is rounded to whole milliseconds before it becomes a fraction of a day. 1899-12-29
    // 06:00 has date -1 and time 0.25, giving -1.25 and not -0.75.
    const double date = static_cast<double>(DaysSince18991230(y, m, d));
    double ms = std::nearbyint(((hh * 60.0 + mm) * 60.0 + ss + fraction) * 1000.0);
    const double time = ms / 86400000.0;
    // Before 1899-12-30 the time of day counts away from zero, as the date does.
    value = date < 0 ? date - time : date + time;
    return true;
}

}  // namespace qrp
