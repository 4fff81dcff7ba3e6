// The configuration document helpers.
#include "config/helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "xml/document.h"

namespace {

using namespace qrp::config;
using qrp::xml::Document;

// A parse failure is reported with the loader's own error text. ASSERT_TRUE cannot be used here,
// as it returns without a value and this function returns a Document.
Document Parse(const char *text) {
    auto loaded = Document::LoadFromString(text);
    EXPECT_TRUE(loaded) << loaded.error;
    return std::move(*loaded.document);
}

TEST(SortFields, ParseAppendsKeys) {
    // In each part the first character is the flag and the rest is the name, stored as name first:
    // 0NAME becomes NAME with 0. The flag is not checked (XNAME gives X), a lone flag gives an
    // empty name, and a trailing semicolon adds no entry.
    struct Case {
        const char *text;
        TSortFields expected;
    };
    const Case cases[] = {
        {"0NAME;1DATE", {{"NAME", "0"}, {"DATE", "1"}}},
        {"0CODE;1AMOUNT;", {{"CODE", "0"}, {"AMOUNT", "1"}}},
        {"0NAME;", {{"NAME", "0"}}},
        {"", {}},
        {"XNAME", {{"NAME", "X"}}},
        {"0NAME;1", {{"NAME", "0"}, {"", "1"}}},
        {"0 A B ;1名称", {{" A B ", "0"}, {"名称", "1"}}},  // names as written
        {"1;0X", {{"", "1"}, {"X", "0"}}},
    };
    for (const auto &c : cases) {
        // Needs a fresh list for each case, because ParseSortFields adds to what is there, as the
        // last check shows.
        TSortFields list;
        ParseSortFields(list, c.text);
        EXPECT_EQ(list, c.expected) << c.text;
    }
    TSortFields kept = {{"OLD", "1"}};
    ParseSortFields(kept, "0NEW");
    EXPECT_EQ(kept, (TSortFields{{"OLD", "1"}, {"NEW", "0"}}));
}

TEST(SortFields, ExpressionAndString) {
    TSortFields list;
    ParseSortFields(list, "0NAME;1DATE");
    EXPECT_EQ(SortExpression(list), "NAME ASC ,DATE DESC ");
    EXPECT_EQ(SortString(list), "0NAME;1DATE");
    list.clear();
    // Gives four entries, two of them with empty names that the expression leaves out. Only the
    // flag 0 sorts ascending.
    ParseSortFields(list, "1;0NAME;XDATE;1");
    EXPECT_EQ(SortExpression(list), "NAME ASC ,DATE DESC ");  // empty names skipped, X descends
    EXPECT_EQ(SortExpression({}), "");
}

TEST(SameName, FoldsOnlyLatinLetters) {
    EXPECT_TRUE(SameName("RvCustom", "RVCUSTOM"));
    EXPECT_TRUE(SameName("报表Rv", "报表rV"));
    // Blanks are not trimmed before comparing, and a name that is merely a prefix of the other
    // does not match.
    EXPECT_FALSE(SameName("RvCustom", " RvCustom"));
    EXPECT_FALSE(SameName("RvCustom", "RvCustoms"));
}

TEST(GetToken, Table) {
    struct Case {
        const char *text;
        const char *delim;
        int index;
        const char *expected;
    };
    // The cases to keep in mind: an empty part in the middle comes back as the delimiter itself
    // (a;;c at 1 gives a semicolon), while an empty first part gives empty text. The delimiter is
    // matched as a whole string, so a;b is not split by two semicolons, and a multi-byte comma
    // works. Indexes out of range, -1 included, give empty text.
    const Case cases[] = {
        {"a;b;c", ";", 0, "a"},    {"a;b;c", ";", 1, "b"},    {"a;b;c", ";", 2, "c"},
        {"a;b;c", ";", 3, ""},     {"a;b;c", ";", -1, ""},    {"a;;c", ";", 1, ";"},
        {"a;;c", ";", 2, "c"},     {";b", ";", 0, ""},        {"abc", ";", 0, "abc"},
        {"abc", ";", 1, ""},       {"a;b", ";;", 0, "a;b"},   {"a;b", ";;", 1, ""},
        {"宋体,10", ",", 1, "10"}, {"甲，乙", "，", 1, "乙"}, {"", ";", 0, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GetToken(c.text, c.delim, c.index), c.expected)
            << c.text << " [" << c.delim << "] " << c.index;
    }
}

TEST(Attributes, NumbersReadAsZeroWhenUnreadable) {
    Document doc =
        Parse("<r Width=\"12.5\" Bad=\"abc\" Empty=\"\" N=\"7\" Hex=\"$10\" Sp=\" 3\"/>");
    auto r = doc.Root();
    EXPECT_EQ(AttrFloat(r, "Width"), 12.5);
    EXPECT_EQ(AttrFloat(r, "Bad"), 0);
    EXPECT_EQ(AttrFloat(r, "Empty"), 0);
    EXPECT_EQ(AttrFloat(r, "Absent"), 0);
    EXPECT_EQ(AttrFloat(r, "width"), 0);  // names match exactly
    EXPECT_EQ(AttrInt(r, "N"), 7);
    // Text with a fraction is unreadable as an integer, so 12.5 gives 0 and is not cut to 12.
    EXPECT_EQ(AttrInt(r, "Width"), 0);
    // A dollar sign marks hexadecimal, so $10 is 16.
    EXPECT_EQ(AttrInt(r, "Hex"), 16);
    EXPECT_EQ(AttrInt(r, "Sp"), 3);
    // An empty node reads as 0 here, whereas the child readers below throw for one.
    EXPECT_EQ(AttrInt(qrp::xml::Node(), "N"), 0);
}

TEST(ChildReaders, FirstChildWithDefaults) {
    Document doc = Parse(
        "<r><T>  名称 \t</T><T>second</T><I> 3</I><J>3x</J><K>3 </K><F>2.5</F><G>x</G><E/></r>");
    auto r = doc.Root();
    std::string s;
    // Two T children exist; the first is taken and its surrounding blanks and tab are trimmed.
    EXPECT_TRUE(ChildText(r, "T", s, "d"));
    EXPECT_EQ(s, "名称");
    EXPECT_FALSE(ChildText(r, "t", s, "d"));
    EXPECT_EQ(s, "d");
    // A child that exists but is empty counts as found, so the default is not used. ChildInt
    // treats the same child as unreadable and does use it.
    EXPECT_TRUE(ChildText(r, "E", s, "d"));
    EXPECT_EQ(s, "");

    struct IntCase {
        const char *child;
        bool found;
        int32_t value;
    };
    // Leading blanks are accepted, but a trailing blank or letter makes the number unreadable.
    for (const IntCase &c : {IntCase{"I", true, 3}, IntCase{"J", false, 9}, IntCase{"K", false, 9},
                             IntCase{"E", false, 9}, IntCase{"Z", false, 9}}) {
        // Starts at a value that is neither a result nor the default, so a reader that left it
        // untouched on failure would be noticed.
        int32_t v = -1;
        EXPECT_EQ(ChildInt(r, c.child, v, 9), c.found) << c.child;
        EXPECT_EQ(v, c.value) << c.child;
    }
    double f = -1;
    EXPECT_TRUE(ChildFloat(r, "F", f, 4));
    EXPECT_EQ(f, 2.5);
    EXPECT_FALSE(ChildFloat(r, "G", f, 4));
    EXPECT_EQ(f, 4.0);

    qrp::xml::Node none;
    EXPECT_THROW(ChildText(none, "T", s, ""), std::invalid_argument);
    int32_t i = 0;
    EXPECT_THROW(ChildInt(none, "I", i, 0), std::invalid_argument);
    EXPECT_THROW(ChildFloat(none, "F", f, 0), std::invalid_argument);
}

TEST(FindChildByAttr, LastExactMatchWins) {
    Document doc = Parse(
        "<r><Band Type=\"Header\" n=\"1\"/><Band Type=\"header\" n=\"2\"/><band Type=\"Header\" "
        "n=\"3\"/><Band Type=\"Header\" n=\"4\"/><Band n=\"5\"/><!--Band--></r>");
    auto r = doc.Root();
    qrp::xml::Node found;
    // Only bands 1 and 4 match, and the later one wins. Band 2 differs in the letter case of the
    // attribute value, band 3 in that of the element name.
    FindChildByAttr(r, "Band", "Type", "Header", found);
    ASSERT_TRUE(found);
    EXPECT_EQ(found.Attribute("n"), "4");
    // found still holds band 4 from the call before, so this shows that a miss clears the result.
    FindChildByAttr(r, "Band", "Type", "Footer", found);
    EXPECT_FALSE(found);
    // Band 5 has no Type at all, and a missing attribute is not the same as an empty one.
    FindChildByAttr(r, "Band", "Type", "", found);  // the attribute must exist
    EXPECT_FALSE(found);
    EXPECT_THROW(FindChildByAttr(qrp::xml::Node(), "Band", "Type", "Header", found),
                 std::invalid_argument);
}

TEST(SetChildText, ReplacesFirstOrAppendsLast) {
    Document doc = Parse("<r><A>1</A><B>2</B><A>3</A></r>");
    auto r = doc.Root();
    EXPECT_TRUE(SetChildText(r, "A", "x"));
    EXPECT_TRUE(SetChildText(r, "C", "新"));
    // An empty node is refused with false here, not with an exception.
    EXPECT_FALSE(SetChildText(qrp::xml::Node(), "A", "y"));
    // Comparing the whole output also shows that the second A keeps its 3 and that the new C lands
    // after the existing children.
    EXPECT_EQ(doc.SaveToString(), "<r>\n  <A>x</A>\n  <B>2</B>\n  <A>3</A>\n  <C>新</C>\n</r>\n");
}

TEST(MmToInch, DividesBy254Tenths) {
    EXPECT_DOUBLE_EQ(MmToInch(25.4), 1.0);
    EXPECT_DOUBLE_EQ(MmToInch(0), 0.0);
    // The sign is kept: -50.8 / 25.4 = -2.
    EXPECT_DOUBLE_EQ(MmToInch(-50.8), -2.0);
}

}  // namespace
