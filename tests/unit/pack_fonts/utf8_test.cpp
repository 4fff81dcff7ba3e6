// The inline decoder of the shaping path against the full one: every
// sequence of up to three bytes, whole, cut short and followed by more text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pack/fonts/utf8.h"

namespace qrp::pack {
namespace {

// Both decoders over all of `s`: the same characters, the same positions.
void ExpectSameDecoding(std::string_view s) {
    size_t fast = 0, full = 0;
    while (full < s.size()) {
        ASSERT_LT(fast, s.size());
        const char32_t a = NextChar(s, fast), b = NextCodepoint(s, full);
        ASSERT_EQ(a, b) << "at " << full;
        ASSERT_EQ(fast, full);
    }
    EXPECT_EQ(fast, s.size());
}

TEST(NextChar, DecodesAsTheFullDecoder) {
    for (unsigned lead = 0; lead < 256; ++lead) {
        for (unsigned second = 0; second < 256; ++second) {
            const char a = char(lead), b = char(second);
            ExpectSameDecoding(std::string{a});
            ExpectSameDecoding(std::string{a, b});
            ExpectSameDecoding(std::string{a, b, 'x'});
            for (unsigned third = 0; third < 256; ++third) {
                const char c = char(third);
                const std::string three{a, b, c};
                ExpectSameDecoding(three);
                // Cut short inside a longer buffer: nothing past the end is read.
                ExpectSameDecoding(std::string_view(three).substr(0, 2));
                if (lead >= 0xE0)  // the leads of three bytes and more, before more text
                    ExpectSameDecoding(std::string{a, b, c, '\x80', 'y'});
            }
        }
    }
    ExpectSameDecoding("销售明细 A000001 南京长城贸易有限公司 \xF0\x9F\x98\x80 \xED\xA0\x80");
}

}  // namespace
}  // namespace qrp::pack
