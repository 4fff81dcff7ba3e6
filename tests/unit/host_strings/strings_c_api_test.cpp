/*
 * Exercises the string list of the C interface: adding lines, reading them by index or by name,
 * clearing, and calls without a list. A missing line or name reads as NULL, which keeps it apart
 * from a line that is present but empty.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "quorreportprint.h"

namespace {

// Lets unique_ptr release the list even when a fatal assertion leaves the test early.
struct ListDeleter {
    void operator()(QrpStrings *p) const { qrp_strings_free(p); }
};
using ListPtr = std::unique_ptr<QrpStrings, ListDeleter>;

TEST(StringsCApi, LinesAndValues) {
    ListPtr list(qrp_strings_new());
    ASSERT_NE(list, nullptr);
    qrp_strings_add(list.get(), "NAME=姓名");
    qrp_strings_add(list.get(), nullptr);  // NULL is the empty line
    qrp_strings_add(list.get(), "K=a=b");
    EXPECT_EQ(qrp_strings_count(list.get()), 3);
    EXPECT_STREQ(qrp_strings_get(list.get(), 0), "NAME=姓名");
    EXPECT_STREQ(qrp_strings_get(list.get(), 1), "");
    // Three lines have the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(qrp_strings_get(list.get(), 3), nullptr);
    EXPECT_EQ(qrp_strings_get(list.get(), -1), nullptr);
    EXPECT_STREQ(qrp_strings_value(list.get(), "name"), "姓名");
    EXPECT_STREQ(qrp_strings_value(list.get(), "K"), "a=b");
    EXPECT_EQ(qrp_strings_value(list.get(), "none"), nullptr);
    EXPECT_EQ(qrp_strings_value(list.get(), nullptr), nullptr);  // no line "=..."
    qrp_strings_add(list.get(), "=x");
    EXPECT_STREQ(qrp_strings_value(list.get(), nullptr), "x");
    qrp_strings_clear(list.get());
    EXPECT_EQ(qrp_strings_count(list.get()), 0);
}

TEST(StringsCApi, NullListIsHarmless) {
    qrp_strings_add(nullptr, "a=b");
    qrp_strings_clear(nullptr);
    EXPECT_EQ(qrp_strings_count(nullptr), 0);
    EXPECT_EQ(qrp_strings_get(nullptr, 0), nullptr);
    EXPECT_EQ(qrp_strings_value(nullptr, "a"), nullptr);
    qrp_strings_free(nullptr);
    qrp_free(nullptr);
    // Memory from malloc must be acceptable to qrp_free.
    void *p = std::malloc(4);
    qrp_free(p);
}

}  // namespace
