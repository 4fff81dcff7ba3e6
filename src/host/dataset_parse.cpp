#include "host/dataset_parse.h"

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

// Numbers from spreadsheets come with thousands separators ("1,234.50").
// A text with a "," is a number only when the commas group the digits
// before the point by three; the digits without the commas go to `plain`.
// A comma anywhere else (a decimal comma, "1,5") leaves the text as it is.
bool WithoutGroupSeparators(std::string_view text, std::string &plain) {
    text = TrimBlanks(text);
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t lead = 0;
    while (i + lead < text.size() && IsDigit(text[i + lead]))
        ++lead;
    if (lead == 0 || lead > 3 || i + lead >= text.size() || text[i + lead] != ',')
        return false;
    plain.assign(text.substr(0, i + lead));
    i += lead;
    while (i < text.size() && text[i] == ',') {
        if (i + 4 > text.size() || !IsDigit(text[i + 1]) || !IsDigit(text[i + 2]) ||
            !IsDigit(text[i + 3]))
            return false;
        plain.append(text.substr(i + 1, 3));
        i += 4;
    }
    if (i < text.size() && text[i] != '.')
        return false;
    const std::string_view rest = text.substr(i);
    if (rest.find(',') != std::string_view::npos)
        return false;
    plain.append(rest);
    return true;
}

// The text a number parser reads: as given, or without its separators.
bool NumberText(std::string_view &text, std::string &plain) {
    if (text.find(',') == std::string_view::npos)
        return true;
    if (!WithoutGroupSeparators(text, plain))
        return false;
    text = plain;
    return true;
}

}  // namespace

bool ParseInteger(std::string_view text, int64_t &value) {
    std::string plain;
    if (!NumberText(text, plain))
        return false;
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    size_t start = text.front() == '-' ? 1 : 0;
    if (start == text.size())
        return false;
    for (size_t i = start; i < text.size(); ++i)
        if (!IsDigit(text[i]))
            return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ParseDecimal(std::string_view text, double &value) {
    std::string plain;
    if (!NumberText(text, plain))
        return false;
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Check the grammar ourselves: from_chars would also take inf, nan and hex.
    size_t i = 0, n = text.size();
    if (i < n && text[i] == '-')
        ++i;
    size_t digits = 0;
    while (i < n && IsDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exp_digits = 0;
        while (i < n && IsDigit(text[i]))
            ++i, ++exp_digits;
        if (exp_digits == 0)
            return false;
    }
    if (i != n)
        return false;
    auto r = std::from_chars(text.data(), text.data() + n, value);
    return r.ec == std::errc() && r.ptr == text.data() + n && std::isfinite(value);
}

bool ParseCurrency(std::string_view text, int64_t &ten_thousandths) {
    std::string plain;
    if (!NumberText(text, plain))
        return false;
    std::string_view t = TrimBlanks(text);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    bool negative = !t.empty() && t.front() == '-';
    if (negative)
        t.remove_prefix(1);
    if (t.find_first_of("eE") != std::string_view::npos) {
        double d;
        if (!ParseDecimal(text, d))
            return false;
        double scaled = std::round(d * 10000.0);
        if (!(std::fabs(scaled) < 9.2e18))
            return false;
        ten_thousandths = static_cast<int64_t>(scaled);
        return true;
    }
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t acc = 0;
    size_t i = 0, digits = 0, decimals = 0;
    bool round_up = false;
    auto push = [&](char c) {
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (acc > (kMax - d) / 10)
            return false;
        acc = acc * 10 + d;
        return true;
    };
    for (; i < t.size() && IsDigit(t[i]); ++i, ++digits)
        if (!push(t[i]))
            return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        for (; i < t.size() && IsDigit(t[i]); ++i, ++digits) {
            if (decimals < 4) {
                if (!push(t[i]))
                    return false;
                ++decimals;
            } else if (decimals == 4) {
                round_up = t[i] >= '5';
                ++decimals;
            }
        }
    }
    if (digits == 0 || i != t.size())
        return false;
    for (; decimals < 4; ++decimals)
        if (!push('0'))
            return false;
    if (round_up) {
        if (acc == kMax)
            return false;
        ++acc;
    }
    ten_thousandths = negative ? -static_cast<int64_t>(acc) : static_cast<int64_t>(acc);
    return true;
}

bool ParseIsoDateTime(std::string_view text, qrp::DateTime &value) {
    std::string_view s = TrimBlanks(text);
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
