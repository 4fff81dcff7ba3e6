/*
 * Runs the CSV reader on real files and checks what comes back: a data set with field types,
 * values, nulls and a sort order, or null with a message. Some tests open fixtures under kDir;
 * those on CsvText write the text of a case to a temporary file and read that. A failed open gives
 * null, so a test asserts the data set before it looks inside. Amounts are compared as whole
 * counts of 1/10000, so 1234.50 is 12345000. CapturedWarnings must exist before the read whose
 * warnings are checked, because it collects them through the global log hook.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "host/dataset_open.h"

namespace qrp::host {
namespace {

// Ends with a slash because file names are appended directly. The bare value also serves below as
// a path that names a directory.
const std::string kDir = QRP_FIXTURES "/dataset/";

std::unique_ptr<MemoryDataSet> Open(const std::string &name, std::string &message) {
    return OpenCsv(kDir + name, message);
}

TEST(Csv, QuotedFieldsCommasQuotesAndLineBreaks) {
    std::string message;
    auto ds = Open("quoted.csv", message);
    ASSERT_TRUE(ds) << message;
    EXPECT_TRUE(ds->Active());
    ASSERT_EQ(ds->RecordCount(), 3);
    ASSERT_EQ(ds->Fields().size(), 5u);
    EXPECT_EQ(ds->Fields()[1].name, "NAME");
    EXPECT_EQ(ds->ValueAt(0, 1).AsString(), "Smith, John");
    EXPECT_EQ(ds->ValueAt(0, 4).AsString(), "He said \"hi\"");
    EXPECT_EQ(ds->ValueAt(1, 1).AsString(), "张三");
    EXPECT_EQ(ds->ValueAt(1, 4).AsString(), "two\r\nlines");
    EXPECT_TRUE(ds->ValueAt(2, 4).IsNull());
    // CRLF line ends do not leak into the last field or the types.
    EXPECT_EQ(ds->Fields()[0].type, FieldType::Integer);
    EXPECT_EQ(ds->Fields()[2].type, FieldType::Currency);
    // 1200.50 counted in ten-thousandths.
    EXPECT_EQ(ds->ValueAt(0, 2).AsCurrency(), 12005000);
    EXPECT_EQ(ds->Fields()[3].type, FieldType::DateTime);
    EXPECT_EQ(ds->ValueAt(2, 3).Text(), "2023-12-31T08:30:00");
}

TEST(Csv, ByteOrderMarkIsSkipped) {
    std::string message;
    auto ds = Open("bom.csv", message);
    ASSERT_TRUE(ds) << message;
    EXPECT_EQ(ds->Fields()[0].name, "NAME");
    // The header says NAME, so this lookup also shows that field names match without regard to
    // letter case. A byte order mark left in the name would make it fail.
    EXPECT_EQ(ds->FieldIndex("name"), 0);
    EXPECT_EQ(ds->ValueAt(1, 1).AsInteger(), 2);
}

TEST(Csv, EachColumnTakesTheTypeAllItsValuesShare) {
    std::string message;
    auto ds = Open("types.csv", message);
    ASSERT_TRUE(ds) << message;
    const FieldType expected[] = {FieldType::Integer, FieldType::Float,  FieldType::DateTime,
                                  FieldType::String,  FieldType::String, FieldType::String};
    ASSERT_EQ(ds->Fields().size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(ds->Fields()[i].type, expected[i]) << ds->Fields()[i].name;
    // The largest 64-bit integer must survive exactly; a reading that went through a double would
    // round it.
    EXPECT_EQ(ds->ValueAt(3, 0).AsInteger(), INT64_MAX);
    EXPECT_TRUE(ds->ValueAt(2, 0).IsNull());
    EXPECT_DOUBLE_EQ(ds->ValueAt(3, 1).AsFloat(), 300);
    EXPECT_DOUBLE_EQ(ds->ValueAt(1, 2).AsDateTime(), 45352.5);
    // A quoted empty cell is an empty text, an unquoted one null.
    EXPECT_FALSE(ds->ValueAt(2, 3).IsNull());
    EXPECT_EQ(ds->ValueAt(2, 3).AsString(), "");
    EXPECT_TRUE(ds->ValueAt(0, 5).IsNull());
    EXPECT_EQ(ds->ValueAt(1, 4).AsString(), "2024-01-01");
}

TEST(Csv, AmountsSortNumerically) {
    std::string message;
    auto ds = Open("amounts.csv", message);
    ASSERT_TRUE(ds) << message;
    // Sorting changes which record ValueAt(r, ...) returns, so the loop below reads the ids in
    // sorted order and joins them for a single comparison.
    ASSERT_TRUE(ds->Sort("AMOUNT ASC ").ok());
    std::string ids;
    for (int r = 0; r < ds->RecordCount(); ++r)
        ids += ds->ValueAt(r, 0).Text();
    EXPECT_EQ(ids, "4231");
}

TEST(Csv, UnreadableSourcesGiveAClearMessage) {
    // These paths are complete, so they go to OpenCsv directly. The expected texts are fragments,
    // which leaves the rest of the wording free to change.
    struct {
        std::string path;
        std::string expected;  // part of the message
    } cases[] = {
        {kDir + "ragged.csv", "第 3 行"},
        {kDir + "empty.csv", "CSV 文件为空"},
        {kDir + "unclosed.csv", "引号没有结束"},
        {kDir + "no-such-file.csv", "无法打开 CSV 文件"},
        {kDir, "不是普通文件"},
    };
    for (const auto &c : cases) {
        std::string message;
        EXPECT_EQ(OpenCsv(c.path, message), nullptr) << c.path;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

// Gives each test its own temporary file. The process id and the test name in the path keep tests
// running in parallel from overwriting one another.
class CsvText : public testing::Test {
  protected:
    std::unique_ptr<MemoryDataSet> Read(const std::string &text, std::string &message) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before OpenCsv reads it. Binary mode keeps \n and \r\n as the case wrote them.
        // A further Read in the same test replaces the earlier content.
        std::ofstream(path_, std::ios::binary) << text;
        return OpenCsv(path_, message);
    }
    // Runs after a failed ASSERT too, and removing a file that was never written is no error.
    void TearDown() override { std::filesystem::remove(path_); }
    std::string path_ = (std::filesystem::temp_directory_path() /
                         ("qrp_csv_" + std::to_string(getpid()) + "_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv"))
                            .string();
};

TEST_F(CsvText, EdgesOfTheFormat) {
    struct {
        const char *text;
        int64_t rows;
        const char *last;  // Text() of the last field of the last row
    } cases[] = {
        {"A,B\n1,x", 1, "x"},             // no line break at the end
        {"A,B\n1,x\n\n2,y\n\n", 2, "y"},  // blank lines skipped
        {"A,B\n1,\n", 1, ""},             // trailing empty field is null
        {"A,B\r\n1,\"a\"\"\"\r\n", 1, "a\""},
        {"A,B\n1,\"x,\ny\"\n", 1, "x,\ny"},
        {"A\n", 0, nullptr},  // header only
        {"\xEF\xBB\xBF"
         "A,B\n1,2\n",
         1, "2"},
    };
    for (const auto &c : cases) {
        std::string message;
        auto ds = Read(c.text, message);
        ASSERT_TRUE(ds) << c.text << ": " << message;
        ASSERT_EQ(ds->RecordCount(), c.rows) << c.text;
        // A file with only a header has no last row, and c.rows - 1 would be -1.
        if (c.last) {
            int last = static_cast<int>(ds->Fields().size()) - 1;
            EXPECT_EQ(ds->ValueAt(c.rows - 1, last).Text(), c.last) << c.text;
        }
    }
}

// A column of decimals with at most four places is a column of amounts, read
// exactly from the digits; more places, an exponent or a value beyond the
// amounts make it a column of reals.
TEST_F(CsvText, DecimalColumnsOfAmountsAreExact) {
    std::string message;
    // Each column tests one rule. MIXED has whole numbers, one decimal and an empty cell; LONG has
    // five places in its first cell; EXP has an exponent; HUGE starts just above the largest
    // amount, 922337203685477.5807. AMOUNT holds that largest amount itself and a quoted number
    // with a thousands separator.
    auto ds = Read(
        "AMOUNT,MIXED,LONG,EXP,HUGE\n"
        "922337203685477.5807,1,0.12345,1e3,922337203685478\n"
        "-0.01,2.5,1,2,1.5\n"
        "\"1,234.50\",-3,2,3,2\n"
        "12345678901234.5678,,3,4,3\n"
        "0.015,4,4,5,4\n",
        message);
    ASSERT_TRUE(ds) << message;
    const FieldType types[] = {FieldType::Currency, FieldType::Currency, FieldType::Float,
                               FieldType::Float, FieldType::Float};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ds->Fields()[i].type, types[i]) << ds->Fields()[i].name;
    // The texts times 10000: -0.01 is -100, 1,234.50 is 12345000 and 0.015 is 150. The first and
    // fourth need more digits than a double holds, so they show that the digits are read without
    // rounding.
    const int64_t amounts[] = {INT64_MAX, -100, 12345000, 123456789012345678, 150};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(ds->ValueAt(r, 0).AsCurrency(), amounts[r]) << r;
    EXPECT_EQ(ds->ValueAt(0, 0).Text(), "922337203685477.5807");
    EXPECT_EQ(ds->ValueAt(3, 0).Text(), "12345678901234.5678");
    EXPECT_EQ(ds->ValueAt(2, 1).AsCurrency(), -30000);
    EXPECT_TRUE(ds->ValueAt(3, 1).IsNull());
    EXPECT_DOUBLE_EQ(ds->ValueAt(0, 2).AsFloat(), 0.12345);
}

// A column of few distinct texts keeps each text once and a code a row: the
// same values, nulls and empty texts, the same order when sorted (letter
// case ignored, ties in their order), and rows can still be appended.
TEST_F(CsvText, RepeatedTextsAreKeptOnceEach) {
    const char *names[] = {"张三", "abc", "Abc", "李四", "Zed"};
    std::string text = "NAME,CODE,NOTE\n";
    for (int i = 0; i < 3000; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "C%05d", i);
        // i * 7 % 5 runs through 0, 2, 4, 1, 3, so all five names occur equally often and
        // neighbouring rows differ. The code is different in every row and later tells which row
        // is which.
        text.append(names[i * 7 % 5]).append(",").append(code).append(",");
        // By i % 3 the note is an unquoted empty cell (null), a quoted empty cell (empty text) or
        // a real text.
        text.append(i % 3 == 0 ? "" : i % 3 == 1 ? "\"\"" : "备注").append("\n");
    }
    std::string message;
    auto ds = Read(text, message);
    ASSERT_TRUE(ds) << message;
    EXPECT_TRUE(ds->ColumnAt(0).IsDictionary());
    EXPECT_FALSE(ds->ColumnAt(1).IsDictionary());  // no code repeats
    EXPECT_TRUE(ds->ColumnAt(2).IsDictionary());
    // Allows two bytes a row plus 100 bytes for everything else, 6100 in all, which leaves no room
    // for a copy of the name in each row.
    EXPECT_LT(ds->ColumnAt(0).MemoryBytes(), 3000u * 2 + 100);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(ds->ValueAt(i, 0).AsString(), names[i * 7 % 5]) << i;
        ASSERT_EQ(ds->ValueAt(i, 2).IsNull(), i % 3 == 0) << i;
        if (i % 3 != 0) {
            ASSERT_EQ(ds->ValueAt(i, 2).AsString(), i % 3 == 1 ? "" : "备注") << i;
        }
    }

    ASSERT_TRUE(ds->Sort("NAME ASC ,NOTE DESC ").ok());
    std::vector<int> expected(3000);
    for (int i = 0; i < 3000; ++i)
        expected[i] = i;
    // The expected place of each name: abc and Abc tie, and both come before Zed, which holds only
    // if case is ignored, since 'Z' is below 'a' in ASCII. 张三 precedes 李四 by code point.
    auto rank = [&](int i) {
        const std::string name = names[i * 7 % 5];
        return name == "abc" || name == "Abc" ? 0 : name == "Zed" ? 1 : name == "张三" ? 2 : 3;
    };
    auto note = [](int i) { return i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : 2; };  // null < "" < 备注
    // Starts from the file order 0 to 2999 and must be stable, because many rows tie on both keys
    // and the data set is expected to keep those in file order. The reversed comparison of the
    // notes stands for DESC.
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return note(a) > note(b);
    });
    // Comparing the unique codes checks the position of every row, including rows whose name and
    // note are equal.
    for (int r = 0; r < 3000; ++r) {
        char code[16];
        std::snprintf(code, sizeof code, "C%05d", expected[r]);
        ASSERT_EQ(ds->ValueAt(r, 1).AsString(), code) << r;
    }

    // One value per field, in field order. The name is not among the five already stored, and
    // after the append the column no longer reports itself as a dictionary.
    const Value row[] = {Value::String("new"), Value::String("C99999"), Value()};
    ASSERT_TRUE(ds->AppendValues(row).ok());
    EXPECT_FALSE(ds->ColumnAt(0).IsDictionary());
    ASSERT_TRUE(ds->Sort("").ok());
    EXPECT_EQ(ds->ValueAt(3000, 0).AsString(), "new");
    // The last row from the file must still hold its own texts after the change of storage: 2999 *
    // 7 % 5 is 3, so 李四, and 2999 % 3 is 2, so its note is not null.
    EXPECT_EQ(ds->ValueAt(2999, 0).AsString(), names[2999 * 7 % 5]);
    EXPECT_TRUE(ds->ValueAt(2999, 2).IsNull() == (2999 % 3 == 0));
}

TEST_F(CsvText, MalformedFilesAreRefusedWithTheLine) {
    // Lines are counted from 1 with the header as the first. "A,a" is refused as a duplicate
    // because field names differ only in case, and a file of blank lines counts as empty.
    struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"A,B\n1,2,3\n", "第 2 行"},
        {"A,B\n1,2\n\"x\ny\"\n", "第 3 行"},  // the line where the record starts
        {"A,B\n\"x\"y,2\n", "多余的字符"},
        {"A,a\n1,2\n", "重复"},
        {"A,,C\n1,2,3\n", "空的字段名"},
        {"\n\n", "CSV 文件为空"},
    };
    for (const auto &c : cases) {
        std::string message;
        EXPECT_EQ(Read(c.text, message), nullptr) << c.text;
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.text << ": " << message;
    }
}

TEST_F(CsvText, FieldsSpanningReadBlocks) {
    // A quoted field longer than the reader's block, with quotes and commas at its edges.
    std::string big(1 << 21, 'x');
    // Puts a single quote at index 1048575 of the 2 MiB value, close to the 1 MiB mark. The loop
    // below doubles it, as a quoted field requires, and the reader must give back just one.
    big[(1 << 20) - 1] = '"';
    std::string field;
    for (char ch : big) {
        field += ch;
        if (ch == '"')
            field += '"';
    }
    std::string message;
    // The short second row shows that reading goes on at the right place after the long field.
    auto ds = Read("A,B\n1,\"" + field + "\"\n2,z\n", message);
    ASSERT_TRUE(ds) << message;
    ASSERT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(ds->ValueAt(0, 1).AsString(), big);
    EXPECT_EQ(ds->ValueAt(1, 1).AsString(), "z");
}

// Spreadsheets save CSV as GB18030 (GBK) or as UTF-8 with or without a byte
// order mark: every form reads the same rows.
TEST(CsvEncoding, DetectedOrNamedEncodingsReadTheSameRows) {
    // A null encoding means that the case names none and the reader has to tell it from the bytes.
    const struct {
        const char *file;
        const char *encoding;
    } cases[] = {
        {"encoding-utf8.csv", nullptr},     {"encoding-bom.csv", nullptr},
        {"encoding-gb18030.csv", nullptr},  {"encoding-gb18030.csv", "GBK"},
        {"encoding-gb18030.csv", "gb2312"}, {"encoding-utf8.csv", "UTF-8"},
        {"encoding-bom.csv", "auto"},
    };
    for (const auto &c : cases) {
        std::string message;
        auto ds = OpenCsv(kDir + c.file, message, c.encoding ? c.encoding : "");
        ASSERT_TRUE(ds) << c.file << ": " << message;
        ASSERT_EQ(ds->RecordCount(), 3) << c.file;
        EXPECT_EQ(ds->Fields()[0].name, "NAME") << c.file;
        EXPECT_EQ(ds->ValueAt(0, 0).AsString(), "甲001") << c.file;
        EXPECT_EQ(ds->ValueAt(1, 2).AsString(), "含,逗号") << c.file;
        // Quoted numbers with thousands separators are numbers.
        EXPECT_EQ(ds->Fields()[1].type, FieldType::Currency) << c.file;
        EXPECT_EQ(ds->ValueAt(0, 1).AsCurrency(), 12345000) << c.file;
        EXPECT_EQ(ds->ValueAt(2, 1).AsCurrency(), -20000000) << c.file;
    }
}

TEST(CsvEncoding, AFileNotInItsEncodingIsRefusedWithTheLine) {
    const struct {
        const char *file;
        const char *encoding;
        const char *message;
    } cases[] = {
        {"encoding-bad.csv", "", "CSV 文件第 3 行既不是 UTF-8 也不是 GB18030 编码"},
        {"encoding-gb18030.csv", "UTF-8", "CSV 文件第 2 行不是 UTF-8 编码"},
        // Its UTF-8 甲 on line 2 is no GB18030.
        {"encoding-bad.csv", "GB18030", "CSV 文件第 2 行不是 GB18030 编码"},
        {"encoding-utf8.csv", "KLINGON-8", "不支持的 CSV 文件编码：KLINGON-8"},
    };
    for (const auto &c : cases) {
        std::string message;
        EXPECT_EQ(OpenCsv(kDir + c.file, message, c.encoding), nullptr) << c.file;
        // Compares only the beginning of the message, so text after the expected part does not
        // matter.
        EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message)
            << c.file << ": " << message;
    }
}

TEST_F(CsvText, AGb18030CharacterCutByTheReadBlockIsWhole) {
    // "AB\n" puts every two-byte character at an odd offset, so the block
    // boundary at 1 MiB falls inside one.
    std::string gb = "AB\n";
    std::string utf8 = "AB\n";
    // 600000 characters of two bytes make 1200000 bytes, enough to pass 1 MiB (1048576). The
    // character that starts at offset 1048575 has its second byte in the next block.
    for (int i = 0; i < 600000; ++i) {
        gb += "\xBC\xD7";  // 甲
        utf8 += "甲";
    }
    gb += "\n";
    std::string message;
    auto ds = Read(gb, message);
    ASSERT_TRUE(ds) << message;
    ASSERT_EQ(ds->RecordCount(), 1);
    // substr(3) drops the header "AB\n". Only gb was given a closing line break, so what remains
    // is exactly the cell.
    EXPECT_EQ(ds->ValueAt(0, 0).AsString(), utf8.substr(3));
}

// Collects log lines for as long as it lives. The hook holds a plain pointer to this object, so it
// must not be copied or moved meanwhile, and two of them must not overlap: the second takes over
// the hook, and the end of either clears it.
struct CapturedWarnings {
    std::vector<std::string> lines;
    CapturedWarnings() {
        diag::SetLog(
            [](void *self, int, const char *text) {
                static_cast<CapturedWarnings *>(self)->lines.emplace_back(text);
            },
            this);
    }
    // Detaches the hook before lines is destroyed; a later log call would otherwise write into a
    // dead object.
    ~CapturedWarnings() { diag::SetLog(nullptr, nullptr); }
};

TEST(CsvEncoding, ACellThatIsNotANumberMakesItsColumnTextWithAWarning) {
    CapturedWarnings log;
    std::string message;
    auto ds = OpenCsv(kDir + "amount-text.csv", message);
    ASSERT_TRUE(ds) << message;
    EXPECT_EQ(ds->Fields()[1].type, FieldType::String);
    // One warning for the column, and it must name the line, the column and the offending cell.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "CSV 文件第 4 行第 2 列（AMOUNT）的值“n/a”不是数字，这一列按文本读取：" + kDir +
                  "amount-text.csv");
    // A column of texts from its first cell is no news.
    log.lines.clear();
    ASSERT_TRUE(OpenCsv(kDir + "encoding-utf8.csv", message));
    EXPECT_TRUE(log.lines.empty());
}

// A NUL byte in the cell the warning quotes: the host's log receives the
// whole line (the NUL written \0), not the part before it.
TEST(CsvEncoding, AWarningQuotingACellWithANulByteIsWhole) {
    const std::string path =
        ::testing::TempDir() + "qrp-nul-" + std::to_string(::getpid()) + ".csv";
    // The length 22 is needed because a string built from the literal alone would stop at the NUL:
    // 12 bytes of header, 4 of the first row and 6 of the second, NUL included. Adjust it when the
    // text changes.
    std::ofstream(path, std::ios::binary) << std::string("CODE,AMOUNT\nA,1\nB,x\0y\n", 22);
    CapturedWarnings log;
    std::string message;
    auto ds = OpenCsv(path, message);
    // Removed before the assertions, since a failed ASSERT returns at once and this test has no
    // fixture to clean up.
    std::remove(path.c_str());
    ASSERT_TRUE(ds) << message;
    // The log hands over a C string, which ends at the first NUL, so the full line can only arrive
    // if the NUL was written out as the two characters \0.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "CSV 文件第 3 行第 2 列（AMOUNT）的值“x\\0y”不是数字，这一列按文本读取：" + path);
}

}  // namespace
}  // namespace qrp::host
