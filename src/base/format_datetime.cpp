// FormatDateTime: a date-time value through the date format language.
#include <charconv>
#include <cmath>

#include "base/convert.h"

namespace qrp {
namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 1899-12-30 to 0001-01-01 and to 9999-12-31.
constexpr int64_t kFirstDay = -693593;
constexpr int64_t kLastDay = 2958465;

// Calendar and clock fields of one value, filled by Decode; they are meaningful only after it
// returned true.
struct Parts {
    int year, month, day, day_of_week;  // day_of_week: 1 = Sunday
    int hour, minute, second, ms;
    bool HasTime() const { return hour || minute || second || ms; }
};

// Rounds to the millisecond first, so the date and the time always agree
// (23:59:59.9996 is the next day at midnight). Before 1899-12-30 the day is
// the truncated whole part and the time the fraction's absolute value.
bool Decode(DateTime value, Parts &out) {
    // NaN would pass the range comparison below, as comparisons with it are false, and then reach
    // the integer cast.
    if (!std::isfinite(value))
        return false;
    const double scaled = std::nearbyint(value * static_cast<double>(kMsPerDay));
    // Bounds the value before the cast, because converting a double beyond int64's range is
    // undefined. The exact day limits are checked afterwards on integers.
    if (std::fabs(scaled) > static_cast<double>((kLastDay + 1) * kMsPerDay))
        return false;
    const int64_t ms = static_cast<int64_t>(scaled);
    // Division truncates toward zero. For -1.25 the milliseconds are -108000000, which gives day
    // -1 and, from the absolute value, 21600000 ms: 06:00 on 1899-12-29.
    const int64_t day = ms / kMsPerDay;
    if (day < kFirstDay || day > kLastDay)
        return false;
    int64_t time = (ms < 0 ? -ms : ms) % kMsPerDay;
    out.ms = static_cast<int>(time % 1000);
    time /= 1000;
    out.second = static_cast<int>(time % 60);
    time /= 60;
    out.minute = static_cast<int>(time % 60);
    out.hour = static_cast<int>(time / 60);

    // Civil date from a day count (proleptic Gregorian, eras of 400 years).
    const int64_t z = day + 693594 + 305;  // days since 0000-03-01
    // The smallest accepted day gives z = 306, so z is not negative and plain division finds the
    // era.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    // Year within the era, 0 to 399. The three corrections cancel the leap days, so that the last
    // day of a leap year does not spill into the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // Day of a year that starts on 1 March; a leap day is then the last day and needs no case of
    // its own.
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March = 0. Five months from March span 153 days, and (153 * mp + 2) / 5
    // is the number of days before month mp: 31 for April, 61 for May.
    const int64_t mp = (5 * doy + 2) / 153;
    out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next civil year.
    out.year = static_cast<int>(yoe + era * 400 + (out.month <= 2 ? 1 : 0));
    // 1899-12-30 was a Saturday.
    out.day_of_week = static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
    return true;
}

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The word must be in lower case, since only s is folded, and `at` must not exceed s.size(), or
// the unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view s, size_t at, std::string_view word) {
    if (s.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (Lower(s[at + i]) != word[i])
            return false;
    }
    return true;
}

// Length of the 12-hour marker ("am/pm", "a/p", "ampm") at `at`, or 0.
size_t AmPmLength(std::string_view s, size_t at) {
    if (StartsWithNoCase(s, at, "am/pm"))
        return 5;
    if (StartsWithNoCase(s, at, "a/p"))
        return 3;
    if (StartsWithNoCase(s, at, "ampm"))
        return 4;
    return 0;
}

// True when a 12-hour marker follows before the next hour specifier.
bool AmPmAhead(std::string_view s, size_t from) {
    for (size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (IsQuote(c)) {
            // A marker inside quotes is text and does not count. An unclosed quote takes the rest
            // of the format, so no marker can follow it.
            const size_t close = s.find(c, i + 1);
            if (close == std::string_view::npos)
                return false;
            i = close;
        } else if (c == 'h' || c == 'H') {
            // A marker belongs to the nearest hour before it: in "h h a/p" the first hour stays on
            // the 24-hour clock and the second uses 12 hours.
            return false;
        } else if ((c == 'a' || c == 'A') && AmPmLength(s, i)) {
            return true;
        }
    }
    return false;
}

// Pads with zeros on the left but never cuts: 7 with min_digits 3 gives 007, and 123 with
// min_digits 1 gives 123.
void AppendNumber(std::string &out, int value, int min_digits) {
    char buf[12];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    const int len = static_cast<int>(res.ptr - buf);
    if (len < min_digits)
        out.append(static_cast<size_t>(min_digits - len), '0');
    out.append(buf, res.ptr);
}

// Walks a format once and appends to the caller's string. It keeps references, so the output,
// parts and settings must outlive it.
class Formatter {
  public:
    Formatter(std::string &out, const Parts &parts, const FormatSettings &settings)
        : out_(out), t_(parts), s_(settings) {}

    // Nested formats ("c", "ddddd", "t"...) expand one level deep; inside a
    // nested format they print nothing.
    void Append(std::string_view f, int level) {
        // Quoted text and separators leave this unchanged, so the "mm" in "h:mm" still follows the
        // "h".
        char last_letter = 0;  // "m" right after "h" means minutes
        bool twelve_hour_seen = false;
        size_t i = 0;
        while (i < f.size()) {
            const char c = f[i];
            if (IsQuote(c)) {
                const size_t close = f.find(c, i + 1);
                // An unclosed quote runs to the end of the format.
                const size_t end = close == std::string_view::npos ? f.size() : close;
                out_.append(f.substr(i + 1, end - i - 1));
                i = end == f.size() ? end : end + 1;
                continue;
            }
            if (!IsLetter(c)) {
                if (c == '/') {
                    out_.append(s_.date_separator);
                } else if (c == ':') {
                    out_.append(s_.time_separator);
                } else {
                    out_.push_back(c);
                }
                ++i;
                continue;
            }
            size_t count = 1;
            // A run needs the same case as well as the same letter: "dD" is two runs of one.
            while (i + count < f.size() && f[i + count] == c)
                ++count;
            const char letter = Lower(c);
            // Only the outermost call may expand a nested format. Without this, a short date
            // format that contains "ddddd" would recurse without end.
            const bool nested_ok = level == 0;
            switch (letter) {
                case 'a':
                    if (const size_t len = AmPmLength(f, i)) {
                        AmPm(f.substr(i, len));
                        twelve_hour_seen = true;
                        // The marker's length replaces the run length, which is only 1 for
                        // "am/pm", so that the loop steps over the whole marker.
                        count = len;
                    } else if (count >= 4) {
                        out_.append(s_.long_day_names[t_.day_of_week - 1]);
                    } else if (count == 3) {
                        out_.append(s_.short_day_names[t_.day_of_week - 1]);
                    } else {
                        // Consumes one letter at a time, so "aa" prints both letters in two
                        // passes.
                        count = 1;  // a lone "a" is text
                        out_.push_back(c);
                    }
                    break;
                case 'c':
                    if (nested_ok) {
                        // The nested call has its own last_letter and twelve_hour_seen; a marker
                        // in a nested format does not change the hours of the outer one.
                        Append(s_.short_date_format, 1);
                        // Midnight shows the date alone, without a space after it.
                        if (t_.HasTime()) {
                            out_.push_back(' ');
                            Append(s_.long_time_format, 1);
                        }
                    }
                    break;
                case 'd':
                    if (count <= 2) {
                        AppendNumber(out_, t_.day, static_cast<int>(count));
                    } else if (count == 3) {
                        out_.append(s_.short_day_names[t_.day_of_week - 1]);
                    } else if (count == 4) {
                        out_.append(s_.long_day_names[t_.day_of_week - 1]);
                    } else if (nested_ok) {
                        // Five letters give the short date, six or more the long one.
                        Append(count == 5 ? s_.short_date_format : s_.long_date_format, 1);
                    }
                    break;
                case 'm':
                    if (count <= 2) {
                        // In "h:mm" this is the minute, in "yyyy/mm" the month. After any other
                        // letter run, such as seconds, it is the month again.
                        AppendNumber(out_, last_letter == 'h' ? t_.minute : t_.month,
                                     static_cast<int>(count));
                    } else if (count == 3) {
                        out_.append(s_.short_month_names[t_.month - 1]);
                    } else {
                        out_.append(s_.long_month_names[t_.month - 1]);
                    }
                    break;
                case 'y':
                    if (count <= 2) {
                        // Two digits even for a single "y": 2005 prints as 05.
                        AppendNumber(out_, t_.year % 100, 2);
                    } else {
                        AppendNumber(out_, t_.year, 4);
                    }
                    break;
                case 'h': {
                    int hour = t_.hour;
                    // A marker printed earlier keeps later hours on the 12-hour clock; otherwise
                    // the format is searched ahead.
                    if (twelve_hour_seen || AmPmAhead(f, i + count)) {
                        hour %= 12;
                        // Hours 0 and 12 both show as 12, while 13 shows as 1.
                        if (hour == 0)
                            hour = 12;
                    }
                    AppendNumber(out_, hour, count >= 2 ? 2 : 1);
                    break;
                }
                case 'n':
                    AppendNumber(out_, t_.minute, count >= 2 ? 2 : 1);
                    break;
                case 's':
                    AppendNumber(out_, t_.second, count >= 2 ? 2 : 1);
                    break;
                case 'z':
                    // The run length sets the padding, not a rounding: 7 ms prints as 7, 07 or
                    // 007, and 123 ms prints in full even for "z".
                    AppendNumber(out_, t_.ms, count >= 3 ? 3 : static_cast<int>(count));
                    break;
                case 't':
                    if (nested_ok) {
                        Append(count == 1 ? s_.short_time_format : s_.long_time_format, 1);
                    }
                    break;
                default:
                    // Letters without a meaning print as written, the whole run at once.
                    out_.append(f.substr(i, count));
                    break;
            }
            last_letter = letter;
            i += count;
        }
    }

  private:
    // "am/pm" and "a/p" print their own letters in the case written.
    void AmPm(std::string_view marker) {
        const bool pm = t_.hour >= 12;
        // The length tells the three markers apart: 5 is "am/pm", 3 is "a/p" and 4 is "ampm",
        // which takes its texts from the settings.
        if (marker.size() == 5) {
            out_.append(marker.substr(pm ? 3 : 0, 2));
        } else if (marker.size() == 3) {
            out_.push_back(marker[pm ? 2 : 0]);
        } else {
            out_.append(pm ? s_.time_pm_string : s_.time_am_string);
        }
    }

    std::string &out_;
    const Parts &t_;
    const FormatSettings &s_;
};

}  // namespace

std::string FormatDateTime(std::string_view format, DateTime value,
                           const FormatSettings &settings) {
    Parts parts;
    // A value that is not finite or lies outside years 1 to 9999 gives an empty text.
    if (!Decode(value, parts))
        return {};
    std::string out;
    out.reserve(format.size() + 16);
    Formatter(out, parts, settings).Append(format.empty() ? std::string_view("c") : format, 0);
    return out;
}

std::string FormatDateTime(std::string_view format, DateTime value) {
    return FormatDateTime(format, value, DefaultFormatSettings());
}

}  // namespace qrp
