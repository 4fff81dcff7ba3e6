#include "host/dataset_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qrp::host {

namespace {

constexpr int64_t kDaysTo1970 = 25569;  // 1899-12-30 .. 1970-01-01

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads exactly n digits at s[pos].
bool Digits(std::string_view s, size_t pos, size_t n, unsigned &out) {
    if (pos + n > s.size())
        return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!IsDigit(s[pos + i]))
            return false;
        out = out * 10 + static_cast<unsigned>(s[pos + i] - '0');
    }
    return true;
}

bool IsLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

void CivilFromDays(int64_t days1970, int64_t &y, unsigned &m, unsigned &d) {
    // Eras of 400 years, March-based years, so that the leap day ends a year.
    int64_t z = days1970 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

void AppendPadded(std::string &out, int64_t v, int width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = static_cast<int>(r.ptr - buf); n < width; ++n)
        out += '0';
    out.append(buf, r.ptr);
}

}  // namespace

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + kDaysTo1970;
}

namespace {

constexpr uint64_t kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
// Exponents beyond this are clamped: they make any amount overflow or vanish.
constexpr int64_t kExponentClamp = 100000;

// The parts of a number text, found in one scan. Numbers from spreadsheets
// come with thousands separators ("1,234.50"): a "," is allowed only where it
// groups the digits before the point by three, after at most one sign; a
// comma anywhere else (a decimal comma, "1,5") makes the text no number.
struct NumberParts {
    bool negative = false;
    bool grouped = false;  // `whole` holds "," between its groups
    bool point = false;
    bool exponent = false;
    std::string_view number;    // the text without blanks and without a leading "+"
    std::string_view whole;     // digits before the point
    std::string_view fraction;  // digits after it
    int64_t exponent_value = 0;
};

// The grammar of every number reader: blanks, an optional "+", an optional
// "-", digits with an optional point and fraction (at least one digit in
// all), an optional exponent with at least one digit, blanks.
bool ScanNumber(std::string_view text, NumberParts &out) {
    const std::string_view t = TrimBlanks(text);
    const size_t n = t.size();
    size_t i = 0;
    bool plus = false;
    if (i < n && t[i] == '+') {
        plus = true;
        ++i;
    }
    out.number = t.substr(i);
    if (i < n && t[i] == '-') {
        out.negative = true;
        ++i;
    }
    const size_t whole_begin = i;
    while (i < n && IsDigit(t[i]))
        ++i;
    if (i < n && t[i] == ',') {
        const size_t lead = i - whole_begin;
        if (lead == 0 || lead > 3 || (plus && out.negative))
            return false;
        while (i < n && t[i] == ',') {
            if (i + 4 > n || !IsDigit(t[i + 1]) || !IsDigit(t[i + 2]) || !IsDigit(t[i + 3]))
                return false;
            i += 4;
        }
        if (i < n && t[i] != '.')
            return false;
        out.grouped = true;
    }
    out.whole = t.substr(whole_begin, i - whole_begin);
    if (i < n && t[i] == '.') {
        out.point = true;
        const size_t fraction_begin = ++i;
        while (i < n && IsDigit(t[i]))
            ++i;
        out.fraction = t.substr(fraction_begin, i - fraction_begin);
    }
    if (out.whole.empty() && out.fraction.empty())
        return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        out.exponent = true;
        ++i;
        bool negative_exponent = false;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            negative_exponent = t[i++] == '-';
        const size_t exponent_begin = i;
        int64_t e = 0;
        for (; i < n && IsDigit(t[i]); ++i)
            e = std::min<int64_t>(e * 10 + (t[i] - '0'), kExponentClamp);
        if (i == exponent_begin)
            return false;
        out.exponent_value = negative_exponent ? -e : e;
    }
    return i == n;
}

// The integer of a number without point and exponent; false past int64.
bool WholeValue(const NumberParts &p, int64_t &value) {
    if (p.point || p.exponent)
        return false;
    uint64_t acc = 0;
    const uint64_t limit = p.negative ? kInt64Max + 1 : kInt64Max;
    for (char c : p.whole) {
        if (c == ',')
            continue;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (acc > (limit - d) / 10)
            return false;
        acc = acc * 10 + d;
    }
    value = p.negative ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
    return true;
}

// The amount of a number in ten-thousandths, exactly from its decimal digits;
// digits below 1/10000 round half away from zero. False beyond the range of
// amounts (the magnitude of INT64_MAX, on both sides).
bool ScaledValue(const NumberParts &p, int64_t &ten_thousandths) {
    if (!p.grouped && !p.exponent && p.whole.size() <= 14) {
        // The common amount: at most 18 digits kept, no overflow to watch.
        uint64_t acc = 0;
        for (char c : p.whole)
            acc = acc * 10 + static_cast<uint64_t>(c - '0');
        for (size_t k = 0; k < 4; ++k)
            acc =
                acc * 10 + (k < p.fraction.size() ? static_cast<uint64_t>(p.fraction[k] - '0') : 0);
        if (p.fraction.size() > 4 && p.fraction[4] >= '5')
            ++acc;
        ten_thousandths = p.negative ? -static_cast<int64_t>(acc) : static_cast<int64_t>(acc);
        return true;
    }
    // The digits d[0..count) with the point after the whole digits, moved
    // by the exponent; the amount keeps the digits above 10^-4. Grouped
    // digits come as a lead of one to three digits, then "," and three
    // digits for each group.
    const int64_t raw = static_cast<int64_t>(p.whole.size());
    const int64_t groups =
        p.grouped ? static_cast<int64_t>(std::count(p.whole.begin(), p.whole.end(), ',')) : 0;
    const int64_t whole_digits = raw - groups;
    const int64_t lead = raw - 4 * groups;
    const int64_t count = whole_digits + static_cast<int64_t>(p.fraction.size());
    const int64_t kept = whole_digits + p.exponent_value + 4;
    auto digit = [&](int64_t k) -> uint64_t {
        char c;
        if (k >= count)
            return 0;
        if (k >= whole_digits)
            c = p.fraction[static_cast<size_t>(k - whole_digits)];
        else if (k < lead)
            c = p.whole[static_cast<size_t>(k)];
        else
            c = p.whole[static_cast<size_t>(lead + (k - lead) / 3 * 4 + 1 + (k - lead) % 3)];
        return static_cast<uint64_t>(c - '0');
    };
    uint64_t acc = 0;
    for (int64_t k = 0; k < kept; ++k) {
        if (k >= count && acc == 0)
            break;  // zeros after zero
        const uint64_t d = digit(k);
        if (acc > (kInt64Max - d) / 10)
            return false;
        acc = acc * 10 + d;
    }
    if (kept >= 0 && kept < count && digit(kept) >= 5) {
        if (acc == kInt64Max)
            return false;
        ++acc;
    }
    ten_thousandths = p.negative ? -static_cast<int64_t>(acc) : static_cast<int64_t>(acc);
    return true;
}

// A finite double of a number, as the standard library reads its text.
bool RealValue(const NumberParts &p, double &value) {
    std::string plain;
    std::string_view text = p.number;
    if (p.grouped) {
        plain.reserve(text.size());
        for (char c : text)
            if (c != ',')
                plain += c;
        text = plain;
    }
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

bool ParseInteger(std::string_view text, int64_t &value) {
    NumberParts p;
    return ScanNumber(text, p) && WholeValue(p, value);
}

bool ParseDecimal(std::string_view text, double &value) {
    NumberParts p;
    return ScanNumber(text, p) && RealValue(p, value);
}

bool ParseCurrency(std::string_view text, int64_t &ten_thousandths) {
    NumberParts p;
    return ScanNumber(text, p) && ScaledValue(p, ten_thousandths);
}

void ClassifyText(std::string_view text, TextClass &out) {
    NumberParts p;
    if (ScanNumber(text, p)) {
        if (WholeValue(p, out.integer)) {
            constexpr int64_t kMaxWholeAmount = std::numeric_limits<int64_t>::max() / 10000;
            out.kinds = kIntegerText | kRealText;
            if (out.integer >= -kMaxWholeAmount && out.integer <= kMaxWholeAmount) {
                out.kinds |= kAmountText;
                out.amount = out.integer * 10000;
            }
            return;
        }
        if (!p.exponent && p.fraction.size() <= 4 && ScaledValue(p, out.amount)) {
            out.kinds = kAmountText | kRealText;
            return;
        }
        out.kinds = RealValue(p, out.real) ? kRealText : 0u;
        return;
    }
    out.kinds = ParseIsoDateTime(text, out.days) ? kIsoDateText : 0u;
}

unsigned TextKinds(std::string_view text) {
    TextClass c;
    ClassifyText(text, c);
    return c.kinds;
}

bool ParseIsoDateTime(std::string_view text, qrp::DateTime &value) {
    std::string_view s = TrimBlanks(text);
    if (s.size() == 10) {
        // A date alone, the common case: no time of day to add.
        unsigned year, month, day;
        if (!Digits(s, 0, 4, year) || s[4] != '-' || !Digits(s, 5, 2, month) || s[7] != '-' ||
            !Digits(s, 8, 2, day) || year < 1 || month < 1 || month > 12 || day < 1 ||
            day > DaysInMonth(year, month))
            return false;
        value = static_cast<double>(DaysFromCivil(year, month, day));
        return true;
    }
    unsigned year, month, day;
    if (!Digits(s, 0, 4, year) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, month) ||
        s[7] != '-' || !Digits(s, 8, 2, day))
        return false;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    double seconds = 0;
    if (s.size() > 10) {
        if (s[10] != 'T' && s[10] != ' ')
            return false;
        unsigned hh, mm, ss = 0;
        if (!Digits(s, 11, 2, hh) || s.size() < 16 || s[13] != ':' || !Digits(s, 14, 2, mm))
            return false;
        size_t pos = 16;
        double fraction = 0;
        if (pos < s.size()) {
            if (s[pos] != ':' || !Digits(s, pos + 1, 2, ss))
                return false;
            pos += 3;
            if (pos < s.size()) {
                if (s[pos] != '.' && s[pos] != ',')
                    return false;
                double scale = 0.1;
                size_t first = ++pos;
                for (; pos < s.size() && IsDigit(s[pos]); ++pos, scale /= 10)
                    fraction += (s[pos] - '0') * scale;
                if (pos == first || pos != s.size())
                    return false;
            }
        }
        if (hh > 23 || mm > 59 || ss > 59)
            return false;
        seconds = hh * 3600.0 + mm * 60.0 + ss + fraction;
    }
    const double days = static_cast<double>(DaysFromCivil(year, month, day));
    const double time = seconds / 86400.0;
    // Before the epoch the time of day still counts away from zero.
    value = days < 0 ? days - time : days + time;
    return true;
}

bool ParseBoolean(std::string_view text, bool &value) {
    std::string_view t = TrimBlanks(text);
    auto is = [&](std::string_view word) {
        if (t.size() != word.size())
            return false;
        for (size_t i = 0; i < t.size(); ++i) {
            char c = t[i] >= 'A' && t[i] <= 'Z' ? static_cast<char>(t[i] - 'A' + 'a') : t[i];
            if (c != word[i])
                return false;
        }
        return true;
    };
    if (is("true") || t == "1") {
        value = true;
        return true;
    }
    if (is("false") || t == "0") {
        value = false;
        return true;
    }
    return false;
}

bool ConvertText(FieldType type, std::string_view text, Value &value) {
    if (type == FieldType::String) {
        value = Value::String(text);
        return true;
    }
    if (TrimBlanks(text).empty()) {
        value = Value();
        return true;
    }
    switch (type) {
        case FieldType::Integer: {
            int64_t v;
            if (!ParseInteger(text, v))
                return false;
            value = Value::Integer(v);
            return true;
        }
        case FieldType::Float: {
            double v;
            if (!ParseDecimal(text, v))
                return false;
            value = Value::Float(v);
            return true;
        }
        case FieldType::Currency: {
            int64_t v;
            if (!ParseCurrency(text, v))
                return false;
            value = Value::Currency(v);
            return true;
        }
        case FieldType::DateTime: {
            qrp::DateTime v;
            if (!ParseIsoDateTime(text, v))
                return false;
            value = Value::DateTime(v);
            return true;
        }
        case FieldType::Boolean: {
            bool v;
            if (!ParseBoolean(text, v))
                return false;
            value = Value::Boolean(v);
            return true;
        }
        case FieldType::String:
            break;
    }
    return false;
}

void AppendIsoDateTime(qrp::DateTime value, std::string &out) {
    double whole = std::trunc(value);
    double fraction = std::fabs(value - whole);
    int64_t ms = std::llround(fraction * 86400000.0);
    int64_t days = static_cast<int64_t>(whole);
    if (ms >= 86400000) {  // rounding reached the next day
        ms -= 86400000;
        days += value < 0 ? -1 : 1;
    }
    int64_t y;
    unsigned m, d;
    CivilFromDays(days - kDaysTo1970, y, m, d);
    AppendPadded(out, y, 4);
    out += '-';
    AppendPadded(out, m, 2);
    out += '-';
    AppendPadded(out, d, 2);
    if (ms == 0)
        return;
    out += 'T';
    AppendPadded(out, ms / 3600000, 2);
    out += ':';
    AppendPadded(out, ms / 60000 % 60, 2);
    out += ':';
    AppendPadded(out, ms / 1000 % 60, 2);
    if (ms % 1000) {
        out += '.';
        AppendPadded(out, ms % 1000, 3);
    }
}

}  // namespace qrp::host
