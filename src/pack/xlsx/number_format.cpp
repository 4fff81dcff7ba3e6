/*
 * Translates display formats into Excel format codes in a single left-to-right scan, with no state
 * kept between calls. Both converters hand quoted text and stray characters to the same literal
 * helpers, and the date converter also measures runs of a repeated letter. The percent divisor is
 * read from a finished Excel format, so conversion comes first: the workbook writer converts, asks
 * for the divisor, then divides the value by it.
 */
#include "pack/xlsx/number_format.h"

#include <cctype>

namespace qrp::pack::xlsx {

namespace {

// Characters Excel shows as they are in a number format without quoting.
bool PlainInExcel(char c) {
    return std::string_view(" -+()$:!^&'~{}<>=/").find(c) != std::string_view::npos;
}

// Appends a literal character: quoted when it is not plain in Excel.
void Literal(std::string &out, std::string_view text) {
    // Only a lone character can go out bare; longer text is quoted even when every character in it
    // is plain.
    if (text.size() == 1 && PlainInExcel(text[0])) {
        out += text;
        return;
    }
    out += '"';
    // A double quote inside the text would end the literal early, so it is dropped: 'a"b' becomes
    // "ab".
    for (char c : text)
        if (c != '"')
            out += c;
    out += '"';
}

// The length of the UTF-8 character that starts at `at`.
size_t CharLength(std::string_view s, size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut short by the end of the string must not carry the scan past it.
    return std::min(n, s.size() - at);
}

// Text between quotes of either kind, copied as one literal; returns the
// position after the closing quote (the end when it is missing).
size_t Quoted(std::string_view f, size_t i, std::string &out) {
    const char quote = f[i];
    const size_t end = f.find(quote, i + 1);
    const std::string_view text =
        f.substr(i + 1, (end == std::string_view::npos ? f.size() : end) - i - 1);
    if (!text.empty())
        Literal(out, text);
    return end == std::string_view::npos ? f.size() : end + 1;
}

// Counts repeats regardless of case, so "YyyY" gives 4; `i` must lie inside `f`.
size_t Run(std::string_view f, size_t i) {
    size_t n = 1;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
    while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c)
        ++n;
    return n;
}

// `word` must be lower case, since only `f` is folded; `i` may not exceed the size of `f`, or the
// unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view f, size_t i, std::string_view word) {
    if (f.size() - i < word.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(f[i + k])) != word[k])
            return false;
    return true;
}

}  // namespace

std::string ExcelNumberFormat(std::string_view f) {
    std::string out;
    for (size_t i = 0; i < f.size();) {
        const char c = f[i];
        if (c == '"' || c == '\'') {
            i = Quoted(f, i, out);
        } else if (c == '0' || c == '#' || c == '.' || c == ',' || c == '%' || c == ';') {
            out += c;
            ++i;
        } else if ((c == 'E' || c == 'e') && i + 1 < f.size() &&
                   (f[i + 1] == '+' || f[i + 1] == '-')) {
            // An e is an exponent only with a sign after it: "0.00e+00" becomes "0.00E+00", while
            // any other e is quoted as text.
            out += 'E';
            out += f[i + 1];
            i += 2;
        } else {
            const size_t n = CharLength(f, i);
            Literal(out, f.substr(i, n));
            i += n;
        }
    }
    return out;
}

double PercentDivisor(std::string_view f) {
    double divisor = 1;
    bool quoted = false;
    for (char c : f) {
        // A "%" inside quotes is mere text and does not scale; "0.0%" gives 100, so 12.5 is stored
        // as 0.125 and shows as 12.5%.
        if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted)
            break;
        else if (c == '%' && !quoted)
            divisor *= 100;
    }
    return divisor;
}

std::string ExcelDateFormat(std::string_view f) {
    if (f.empty())
        return "yyyy/m/d h:mm:ss";
    std::string out;
    for (size_t i = 0; i < f.size();) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
        if (f[i] == '"' || f[i] == '\'') {
            i = Quoted(f, i, out);
            continue;
        }
        // Tested before the single letters, or the m of "am/pm" would be taken for a month.
        if (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "ampm")) {
            out += "AM/PM";
            i += StartsWithNoCase(f, i, "am/pm") ? 5 : 4;
            continue;
        }
        if (StartsWithNoCase(f, i, "a/p")) {
            out += "A/P";
            i += 3;
            continue;
        }
        // Format letters are taken as a whole run, anything else as one complete UTF-8 character,
        // so multibyte text is never split.
        const size_t n = std::string_view("cdmyhnszt").find(c) != std::string_view::npos
                             ? Run(f, i)
                             : CharLength(f, i);
        switch (c) {
            case 'c':
                out += "yyyy/m/d h:mm:ss";
                break;
            case 'd':
                // One to four d's carry over unchanged, five are the short date, six or more the
                // long one.
                out += n >= 6   ? "yyyy\"年\"m\"月\"d\"日\""
                       : n == 5 ? "yyyy/m/d"
                                : std::string(n, 'd');
                break;
            case 'm':
                out += std::string(std::min<size_t>(n, 4), 'm');
                break;
            case 'y':
                out += n <= 2 ? "yy" : "yyyy";
                break;
            case 'h':
                out += std::string(std::min<size_t>(n, 2), 'h');
                break;
            case 'n':
                // Excel writes minutes with m as well, so "hh:nn" becomes "hh:mm".
                out += std::string(std::min<size_t>(n, 2), 'm');
                break;
            case 's':
                out += std::string(std::min<size_t>(n, 2), 's');
                break;
            case 'z':
                out += n >= 3 ? "000" : std::string(n, '0');
                break;
            case 't':
                out += n >= 2 ? "h:mm:ss" : "h:mm";
                break;
            case '/':
            case ':':
            case ' ':
            case '-':
            case '.':
                // Written bare because Literal would quote the point, and "ss.zzz" must become
                // "ss.000" for Excel to show fractions of a second.
                out += f[i];
                break;
            default:
                Literal(out, f.substr(i, n));
                break;
        }
        i += n;
    }
    return out;
}

}  // namespace qrp::pack::xlsx
