/*
 * Trims and compares text byte by byte without a locale, so the bytes of multi-byte UTF-8
 * characters pass through unchanged.
 */
#include "base/text.h"

namespace qrp {

namespace {
// Without the cast, bytes from 0x80 up would be negative where char is signed, and Trim would eat
// UTF-8 characters.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }
char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string Trim(std::string_view s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsTrimmed(s[begin])) ++begin;
    while (end > begin && IsTrimmed(s[end - 1])) --end;
    return std::string(s.substr(begin, end - begin));
}

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = LowerChar(c);
    return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerChar(a[i]) != LowerChar(b[i])) return false;
    }
    return true;
}

}  // namespace qrp
