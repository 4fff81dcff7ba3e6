// Renaming columns by field name and by column number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_test_support.h"

namespace {

using namespace config_test;

// Renames columns through SetConfigFieldTitle, which finds them by field name, and
// SetConfigIndexTitle, which finds them by position, then reads the file back with ListLines or as
// raw text. Each entry is a "key=title" line. One entry that matches no column, or a title that
// XML cannot hold, refuses the whole edit, and the file must then equal the copy read before the
// call.
std::vector<std::string> ListLines(const std::string &path) {
    Strings list, map;
    Msg msg;
    EXPECT_TRUE(GetConfigFieldList(path.c_str(), &list.p, &map.p, &msg.p)) << msg.str();
    return Lines(list.p);
}

// The column lines of custom.xml: position 3 is a comment, 5 repeats the
// field of 1 in other letter case.
const std::vector<std::string> kCustomColumns = {"1编号", "1本期", "0", "0备注", "0代码", "0空"};

TEST(SetConfigFieldTitle, RenamesEveryColumnOfTheFieldAndKeepsTheRest) {
    Scratch s;
    std::string path = s.Copy("custom.xml");
    // Field names match without regard to letter case, so "code" renames positions 1 and 5
    // together.
    Strings titles{"code=客户编号", "NOTE=说明"};
    Msg msg;
    ASSERT_TRUE(SetConfigFieldTitle(path.c_str(), titles.p, &msg.p)) << msg.str();
    EXPECT_EQ(msg.str(), "");
    EXPECT_EQ(ListLines(path),
              (std::vector<std::string>{"1客户编号", "1本期", "0", "0说明", "0客户编号", "0空"}));
    std::string text = ReadFile(path);
    // Comments, other attributes and other bands must survive the save: the edit changes titles
    // inside the existing document.
    EXPECT_NE(text.find("<!-- 月度明细：列表报表 -->"), std::string::npos);
    EXPECT_NE(text.find("<!-- 备注列 -->"), std::string::npos);
    EXPECT_NE(text.find("Format=\"#,##0.00\""), std::string::npos);
    EXPECT_NE(text.find("Title=\"旧列\""),
              std::string::npos);  // the earlier band is not the column band
}

TEST(SetConfigFieldTitle, UnknownFieldsFailTheWholeEdit) {
    Scratch s;
    std::string path = s.Copy("custom.xml");
    std::string before = ReadFile(path);
    // Only the first entry matches. "CODE " keeps its blank and so differs from CODE, and OLD
    // exists only outside the column band.
    Strings titles{"CODE=姓名", "XYZ=其他", "CODE =x", "OLD=y"};
    Msg msg;
    EXPECT_FALSE(SetConfigFieldTitle(path.c_str(), titles.p, &msg.p));
    // The unmatched names are listed in the order of the entries, exactly as given, including the
    // blank after CODE.
    EXPECT_EQ(msg.str(), "有部分字段没有找到匹配的项目:\n\r  字段名:XYZ, CODE , OLD！");
    EXPECT_EQ(ReadFile(path), before);
}

TEST(SetConfigFieldTitle, LinesWithoutSeparatorRenameTheEmptyField) {
    // A line without "=" has the empty name and value; no column has an
    // empty "Field", so it is reported (with its empty name).
    Scratch s;
    std::string path = s.Copy("account.xml");
    Strings titles{"NAME=名字", "plain"};
    Msg msg;
    EXPECT_FALSE(SetConfigFieldTitle(path.c_str(), titles.p, &msg.p));
    EXPECT_EQ(msg.str(), "有部分字段没有找到匹配的项目:\n\r  字段名:！");
}

TEST(SetConfigIndexTitle, RenamesByColumnNumber) {
    Scratch s;
    std::string path = s.Copy("custom.xml");
    // Positions count from 1, and entries need not be in order. A line is split at its first "=",
    // so position 2 gets the title "甲=乙".
    Strings titles{"1=第一", "6=第六", "2=甲=乙"};
    Msg msg;
    ASSERT_TRUE(SetConfigIndexTitle(path.c_str(), titles.p, &msg.p)) << msg.str();
    EXPECT_EQ(msg.str(), "");
    EXPECT_EQ(ListLines(path),
              (std::vector<std::string>{"1第一", "1甲=乙", "0", "0备注", "0代码", "0第六"}));
}

TEST(SetConfigIndexTitle, NumbersOutsideTheColumnsAreNotFound) {
    // custom.xml has positions 1 to 6, and the whole key must be a number, so "1 " and "1.0" fail.
    // The two long ones do not fit 32 and 64 bits; they too are reported as not found, with their
    // text unchanged.
    struct Case {
        const char *name;
    } cases[] = {
        {"0"},   {"7"},          {"-1"},
        {"abc"}, {""},           {"1 "},
        {"1.0"}, {"2147483648"}, {"99999999999999999999"},
        {"3"},  // a comment holds position 3 but is no column to rename
    };
    Scratch s;
    std::string path = s.Copy("custom.xml");
    std::string before = ReadFile(path);
    for (const Case &c : cases) {
        std::string line = std::string(c.name) + "=新";
        // A valid entry goes first, so an unchanged file also proves that no part of the edit was
        // saved.
        Strings titles{"1=第一", line.c_str()};
        Msg msg;
        EXPECT_FALSE(SetConfigIndexTitle(path.c_str(), titles.p, &msg.p)) << c.name;
        // This message has full-width colons where the one for field names has ASCII colons, so
        // the two texts cannot share a prefix.
        EXPECT_EQ(msg.str(),
                  std::string("有部分字段没有找到匹配的项目：\n\r  字段序号：") + c.name + "！");
        EXPECT_EQ(ReadFile(path), before) << c.name;
    }
}

TEST(SetConfigIndexTitle, HexNumbersCountAsNumbers) {
    Scratch s;
    std::string path = s.Copy("custom.xml");
    // A leading "$" marks a hexadecimal number; "$2" is position 2, which is index 1 of the
    // returned lines.
    Strings titles{"$2=十六进制"};
    Msg msg;
    ASSERT_TRUE(SetConfigIndexTitle(path.c_str(), titles.p, &msg.p)) << msg.str();
    EXPECT_EQ(ListLines(path)[1], "1十六进制");
}

TEST(SetConfigIndexTitle, PositionsAbove255AreNotFound) {
    std::string xml = "<R Type=\"RvCustom\"><Band Type=\"DataView\">";
    // With 300 columns, position 256 does exist, so its refusal comes from the limit on the number
    // and not from the end of the band.
    for (int i = 0; i < 300; ++i)
        xml += "<DataField Field=\"F" + std::to_string(i) + "\"/>";
    xml += "</Band></R>";
    Scratch s;
    std::string path = s.Write("wide.xml", xml);
    Strings ok{"255=最后"};
    Strings beyond{"256=超出"};
    Msg msg;
    EXPECT_TRUE(SetConfigIndexTitle(path.c_str(), ok.p, &msg.p)) << msg.str();
    EXPECT_FALSE(SetConfigIndexTitle(path.c_str(), beyond.p, &msg.p));
    EXPECT_EQ(msg.str(), "有部分字段没有找到匹配的项目：\n\r  字段序号：256！");
}

TEST(TitleEdits, KeepTheFileEncoding) {
    Scratch s;
    std::string path = s.Copy("custom-gb2312.xml");
    Strings titles{"PAY=实发工资"};
    Msg msg;
    ASSERT_TRUE(SetConfigFieldTitle(path.c_str(), titles.p, &msg.p)) << msg.str();
    std::string text = ReadFile(path);
    EXPECT_NE(text.find("encoding=\"GB2312\""), std::string::npos);
    // The title went in as UTF-8 and is stored in the encoding of the file: four characters of two
    // bytes each, where UTF-8 would need twelve bytes.
    EXPECT_NE(text.find("Title=\"\xca\xb5\xb7\xa2\xb9\xa4\xd7\xca\""),
              std::string::npos);  // 实发工资
    // Reading converts back, so callers see UTF-8 again.
    EXPECT_EQ(ListLines(path), (std::vector<std::string>{"1姓名", "0实发工资"}));
}

}  // namespace

namespace {

using namespace config_test;

// Titles the file cannot hold would leave a document that no longer loads.
TEST(TitleEdits, RefuseTextsAnXmlFileCannotHold) {
    // The refused byte strings are not valid UTF-8, except the control character, which XML 1.0
    // does not allow. \xe5\xa7 lacks its third byte, \xc0\xaf spends two bytes on "/", and
    // \xed\xa0\x80 encodes U+D800. The literal with \x01 is split because the "b" would otherwise
    // be read as part of the hex escape.
    struct Case {
        const char *what;
        const char *title;
        bool accepted;
    } cases[] = {
        {"broken UTF-8", "\xff\xfe", false},
        {"cut multi-byte character", "\xe5\xa7", false},
        {"overlong slash", "\xc0\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"control character",
         "a\x01"
         "b",
         false},
        {"markup characters", "<a & \"b\">", true},
        {"tab and line feed", "a\tb\nc", true},
        {"beyond the basic plane", "\xf0\x9f\x98\x80", true},
    };
    for (const Case &c : cases) {
        Scratch s;
        std::string path = s.Copy("account.xml");
        std::string before = ReadFile(path);
        std::string line = std::string("NAME=") + c.title;
        Strings by_field{line.c_str()};
        std::string index_line = std::string("1=") + c.title;
        Strings by_index{index_line.c_str()};
        Msg field_msg, index_msg;
        EXPECT_EQ(SetConfigFieldTitle(path.c_str(), by_field.p, &field_msg.p), c.accepted)
            << c.what;
        // Position 1 of account.xml is the NAME column, so both edits set the same title, and the
        // listing below shows the file after the second one.
        EXPECT_EQ(SetConfigIndexTitle(path.c_str(), by_index.p, &index_msg.p), c.accepted)
            << c.what;
        if (c.accepted) {
            Strings list, map;
            Msg msg;
            ASSERT_TRUE(GetConfigFieldList(path.c_str(), &list.p, &map.p, &msg.p)) << c.what;
            // The title must come back unchanged. An XML parser turns a plain tab or line feed in
            // an attribute into a blank, so these two survive only if they are written as
            // character references.
            EXPECT_STREQ(qrp_strings_value(map.p, "NAME"), c.title) << c.what;
        } else {
            EXPECT_EQ(field_msg.str(), "字段标题中含有不能写入配置文件的字符！") << c.what;
            EXPECT_EQ(index_msg.str(), "字段标题中含有不能写入配置文件的字符！") << c.what;
            EXPECT_EQ(ReadFile(path), before) << c.what;
        }
    }
}

}  // namespace
