#include "host/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qrp::host::StringList;

StringList Sample() {
    return StringList({"A=1", "plain", "Key = v", "b=x=y", "=empty", "a=2"});
}

TEST(StringListNames, SplitAtTheFirstSeparatorWithoutTrimming) {
    StringList list = Sample();
    EXPECT_EQ(list.Name(0), "A");
    EXPECT_EQ(list.ValueFromIndex(0), "1");
    EXPECT_EQ(list.Name(1), "");
    EXPECT_EQ(list.ValueFromIndex(1), "");
    EXPECT_EQ(list.Name(2), "Key ");
    EXPECT_EQ(list.ValueFromIndex(2), " v");
    EXPECT_EQ(list.Name(3), "b");
    EXPECT_EQ(list.ValueFromIndex(3), "x=y");
}

TEST(StringListNames, IndexOfNameFindsTheFirstPairFoldingLatinLetters) {
    struct Case {
        const char *name;
        int index;
    } cases[] = {
        {"A", 0},       // first of the two "a" lines
        {"a", 0},       // letter case ignored
        {"KEY ", 2},    // trailing blank is part of the name
        {"Key", -1},    // ...so it must be given
        {"plain", -1},  // a line without "=" is no pair
        {"", 4},        // "=empty" has the empty name
        {"B", 3},       // value holding "=" still splits at the first one
        {"missing", -1},
    };
    StringList list = Sample();
    for (const Case &c : cases)
        EXPECT_EQ(list.IndexOfName(c.name), c.index) << c.name;
}

TEST(StringListNames, IndexOfNameDoesNotFoldOtherCharacters) {
    StringList list({"\xc3\x84=1", "\xef\xbc\xa1=2"});  // Ä, full-width Ａ
    EXPECT_EQ(list.IndexOfName("\xc3\xa4"), -1);        // ä
    EXPECT_EQ(list.IndexOfName("A"), -1);
    EXPECT_EQ(list.IndexOfName("\xef\xbc\xa1"), 1);
}

TEST(StringListValues, ReadGivesEmptyForMissingNames) {
    StringList list = Sample();
    EXPECT_EQ(list.Value("a"), "1");
    EXPECT_EQ(list.Value("nothing"), "");
    EXPECT_EQ(list.Value("plain"), "");
}

TEST(StringListValues, SetReplacesTheWholeFirstLineOrAppends) {
    struct Case {
        const char *name;
        const char *value;
        std::vector<std::string> after;
    } cases[] = {
        {"a", "9", {"a=9", "x", "A=3"}},  // caller's spelling replaces, only the first
        {"new", "v", {"A=1", "x", "A=3", "new=v"}},
        {"A", "", {"x", "A=3"}},                 // empty value deletes the first match
        {"missing", "", {"A=1", "x", "A=3"}},    // deleting nothing changes nothing
        {"x", "1", {"A=1", "x", "A=3", "x=1"}},  // a plain line is not a pair
    };
    for (const Case &c : cases) {
        StringList list({"A=1", "x", "A=3"});
        list.SetValue(c.name, c.value);
        EXPECT_EQ(list.Lines(), c.after) << c.name << "=" << c.value;
    }
}

TEST(StringListLines, AddCountDeleteAndClear) {
    StringList list;
    EXPECT_TRUE(list.Empty());
    list.Add("one");
    list.Add("");
    list.Add("three=3");
    EXPECT_EQ(list.Count(), 3);
    list.Delete(1);
    list.Delete(7);  // out of range: ignored
    list.Delete(-1);
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"one", "three=3"}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
