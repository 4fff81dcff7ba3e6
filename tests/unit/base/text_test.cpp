/*
 * Checks trimming at both ends and comparison that ignores ASCII case, including on UTF-8 text.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Trim, RemovesBlanksAndControlCharactersAtBothEnds) {
    EXPECT_EQ(qrp::Trim("  \t a b \r\n"), "a b");
    EXPECT_EQ(qrp::Trim(""), "");
    EXPECT_EQ(qrp::Trim(" \x01 "), "");
    EXPECT_EQ(qrp::Trim("\xe5\xa7\x93 "), "\xe5\xa7\x93");  // multi-byte characters stay
}

TEST(EqualsIgnoringAsciiCase, FoldsOnlyLatinLetters) {
    EXPECT_TRUE(qrp::EqualsIgnoringAsciiCase("RvCustom", "RVCUSTOM"));
    EXPECT_FALSE(qrp::EqualsIgnoringAsciiCase("RvCustom", " RvCustom"));
    // The second bytes differ by 0x20, just as ASCII cases do, yet must not match.
    EXPECT_FALSE(qrp::EqualsIgnoringAsciiCase("\xc3\x84", "\xc3\xa4"));  // Ä and ä differ
}

}  // namespace
