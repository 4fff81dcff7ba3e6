/*
 * Feeds pseudo-random formats to FormatFloat, FormatCurr and FormatDateTime and checks only that
 * the results are well-formed UTF-8, not what they say. The seed is fixed, so each run tries the
 * same formats and a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/convert.h"

namespace qrp {
namespace {

// The lead byte gives the length and the bytes after it must start with the bits 10. For 元, E5 85
// 83, E5 >> 4 is 14, so the length is 3. Cut to two bytes, it fails the size test, which comes
// first so that s[i + k] stays in range.
bool IsValidUtf8(const std::string &s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t len = c < 0x80         ? 1
                           : (c >> 5) == 6  ? 2
                           : (c >> 4) == 14 ? 3
                           : (c >> 3) == 30 ? 4
                                            : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        }
        i += len;
    }
    return true;
}

// Random formats made of the languages' own characters, Chinese text and
// quotes: every result must be well-formed text (a Chinese character is never
// cut), whatever the format and the value.
TEST(FormatRobustness, RandomFormatsGiveWellFormedText) {
    const std::vector<std::string> number_pieces = {"0", "#",  ".",  ",",  ";", "E+", "e-",  "E",
                                                    "'", "\"", "元", "零", "%", "-",  "0000"};
    const std::vector<std::string> date_pieces = {"y",  "m",  "d",     "h",   "n",    "s", "z", "t",
                                                  "c",  "a",  "am/pm", "a/p", "ampm", "/", ":", "'",
                                                  "\"", "年", "月",    " ",   "M",    "D"};
    const double values[] = {
        0,       -0.0,      1234.5678, -0.004,       1e20,
        -1e-300, 45356.588, -1.25,     2958465.9999, std::numeric_limits<double>::max()};
    // The state must not be zero, or the shifts and xors would return zero forever.
    uint64_t x = 0x2545F4914F6CDD1Dull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int i = 0; i < 5000; ++i) {
        std::string nf, df;
        const int len = static_cast<int>(next() % 12);
        for (int k = 0; k < len; ++k) {
            nf += number_pieces[next() % number_pieces.size()];
            df += date_pieces[next() % date_pieces.size()];
        }
        for (double v : values) {
            ASSERT_TRUE(IsValidUtf8(FormatFloat(nf, v))) << nf << " " << v;
            // This draws from the same sequence as the formats, so adding a value to the list
            // changes all later formats.
            ASSERT_TRUE(IsValidUtf8(FormatCurr(nf, static_cast<int64_t>(next())))) << nf;
            ASSERT_TRUE(IsValidUtf8(FormatDateTime(df, v))) << df << " " << v;
        }
    }
}

}  // namespace
}  // namespace qrp
