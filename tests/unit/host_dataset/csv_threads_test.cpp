// A CSV file read on several threads gives what one thread gives: the same
// types, values, nulls, warnings and errors, wherever the stretches of the
// threads begin (inside quoted fields too) and whatever misleads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "host/dataset_csv_read.h"
#include "host/dataset_parse.h"

namespace qrp::host {
namespace {

struct Warnings {
    std::vector<std::string> lines;
    Warnings() {
        diag::SetLog(
            [](void *self, int, const char *text) {
                static_cast<Warnings *>(self)->lines.emplace_back(text);
            },
            this);
    }
    ~Warnings() { diag::SetLog(nullptr, nullptr); }
};

// Everything a reading gives, as one text.
std::string Outcome(const std::string &path, const CsvReadOptions &options, int &stretches) {
    Warnings warnings;
    std::string message;
    auto ds = ReadCsv(path, message, "", options, &stretches);
    std::string out;
    for (const std::string &w : warnings.lines)
        out += "warning " + w + "\n";
    if (!ds)
        return out + "error " + message + "\n";
    for (const Field &f : ds->Fields())
        out += f.name + ":" + std::to_string(static_cast<int>(f.type)) + " ";
    out += "\n";
    for (int64_t r = 0; r < ds->RecordCount(); ++r) {
        for (int f = 0; f < static_cast<int>(ds->Fields().size()); ++f) {
            const Value v = ds->ValueAt(r, f);
            if (v.IsNull()) {
                out += "<null>";
                continue;
            }
            out += '[';
            v.AppendText(out);
            out += ']';
        }
        out += "\n";
    }
    return out;
}

// Rows of a report, with every kind of cell, `rows` of them. (Appended
// piece by piece: GCC 12 warns wrongly about chains of string +.)
std::string Rows(int rows, const std::function<std::string(int)> &extra) {
    std::string s = "CODE,NAME,DAY,QTY,AMOUNT,NOTE,EXTRA\r\n";
    for (int i = 1; i <= rows; ++i) {
        s.append("A").append(std::to_string(i)).append(",");
        if (i % 7 == 0)
            s.append("\"张, \"\"三\"\"\"");
        else
            s.append("李四").append(std::to_string(i % 13));
        s.append(",2024-0").append(std::to_string(1 + i % 9)).append("-1");
        s.append(std::to_string(i % 9)).append(",");
        if (i % 11 != 0)
            s.append(std::to_string(i % 500));
        s.append(",").append(std::to_string(i * 37 % 100000)).append(".");
        s.append(std::to_string(10 + i % 90)).append(",");
        s.append(i % 5 == 0 ? "\"备注\n第二行\"" : (i % 12 == 0 ? "" : "备注"));
        s.append(",").append(extra(i)).append(i % 3 == 0 ? "\n" : "\r\n");
    }
    return s;
}

class CsvThreads : public testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove(path_); }
    std::string Write(const std::string &text) {
        std::ofstream(path_, std::ios::binary) << text;
        return path_;
    }
    std::string path_ = (std::filesystem::temp_directory_path() /
                         ("qrp_csv_threads_" + std::to_string(getpid()) + "_" +
                          testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv"))
                            .string();
};

TEST_F(CsvThreads, EveryCountOfThreadsReadsWhatOneReads) {
    const int kRows = 3000;
    const struct {
        const char *name;
        std::string text;
        bool split;  // the records are counted in stretches of their own
    } cases[] = {
        {"plain", Rows(kRows, [](int i) { return std::to_string(i); }), true},
        // Long quoted fields with line breaks: stretches begin inside them.
        {"long quoted fields",
         Rows(kRows,
              [](int i) {
                  std::string field = "z";
                  if (i % 4 == 0)
                      field.assign(1, '"').append(300, 'x').append("\n\"\"\n").append(200, 'y') +=
                          '"';
                  return field;
              }),
         true},
        // A quote inside an unquoted field is a character; it turns the
        // parity of the quotes after it.
        {"quotes inside unquoted fields",
         Rows(kRows, [](int i) { return i % 50 == 0 ? std::string("ab\"c") : "d"; }), false},
        // There the misled stretches would read records that look right: a
        // stretch that begins at "y\"" takes it for a record of one field.
        {"misleading quotes in one column",
         [] {
             std::string s = "A\n";
             for (int i = 0; i < 20000; ++i)
                 s.append(i % 50 == 7 ? "ab\"c\n" : "\"x\ny\"\n");
             return s;
         }(),
         false},
        // Integers in the first rows, amounts later; amounts, then reals.
        {"types settled late",
         Rows(kRows, [](int i) { return i < 2500 ? std::to_string(i) : "1.5"; }), true},
        {"amounts then reals", Rows(kRows, [](int i) { return i < 2900 ? "2.25" : "0.123456"; }),
         true},
        {"days then times",
         Rows(kRows, [](int i) { return i < 2000 ? "2024-03-01" : "2024-03-01T08:30"; }), true},
        // A column of numbers that one late cell makes text: the warning
        // names its line.
        {"a late text", Rows(kRows, [](int i) { return i == 2777 ? "n/a" : "1"; }), true},
        {"a late ragged row",
         Rows(kRows, [](int i) { return i == 2600 ? std::string("1,2") : "1"; }), false},
        {"a late quote error",
         Rows(kRows, [](int i) { return i == 2400 ? std::string("\"x\"y") : "1"; }), false},
        {"an unclosed quote", Rows(kRows, [](int) { return "1"; }) + "A0,\"open", false},
        // Blocks of the first scan without a quote, inside and outside a
        // quoted field: a field of lines longer than a block, closed in the
        // next stretch and followed by a field longer than a block.
        {"fields longer than a block of the scan",
         [] {
             std::string s = "A,B\n";
             for (int i = 0; i < 4000; ++i)
                 s.append(std::to_string(i)).append(",x\n");
             s.append("1,\"");
             for (int i = 0; i < 120000; ++i)
                 s.append("line\n");
             s.append("\"").append(300000, 'b').append("\n");
             for (int i = 0; i < 4000; ++i)
                 s.append(std::to_string(i)).append(",y\n");
             return s;
         }(),
         false},
        {"blank lines and a last line without its end",
         Rows(kRows, [](int) { return "1"; }).insert(37, "\n\n\r\n") +
             "\r\n\r\nA9,x,2024-01-01,1,1.00,y,1",
         true},
    };
    for (const auto &c : cases) {
        const std::string path = Write(c.text);
        CsvReadOptions one;
        one.threads = 1;
        int stretches = 0;
        const std::string expected = Outcome(path, one, stretches);
        EXPECT_EQ(stretches, 1) << c.name;
        for (int threads : {2, 3, 5, 8}) {
            CsvReadOptions many;
            many.threads = threads;
            many.min_stretch_bytes = 4096;
            EXPECT_EQ(Outcome(path, many, stretches), expected) << c.name << ", " << threads;
            if (c.split) {
                EXPECT_EQ(stretches, threads) << c.name;
            }
        }
    }
}

// The values the counting keeps of a column (and converts when a later
// text widens its type) are those its texts convert to, on one thread and on
// several, where a double could not hold the kept integer exactly too.
TEST_F(CsvThreads, KeptValuesAreThoseOfTheTexts) {
    const struct {
        std::vector<std::string> early, late;  // texts: many early ones, then the late
        FieldType type;
    } cases[] = {
        {{"1", "-2", "", "30000"}, {"3.5"}, FieldType::Currency},
        {{"7", "\"\"", "100000"}, {"8"}, FieldType::Integer},
        {{"9007199254740993", "-9007199254740995"}, {"1.5"}, FieldType::Float},
        // As a double the count 2258848920572997260 / 10000 is ...299.75, not .726.
        {{"225884892057299.7260", "1"}, {"1e0"}, FieldType::Float},
        {{"0.1", "2.25"}, {"0.123456"}, FieldType::Float},
        {{"1", "2"}, {"1e3"}, FieldType::Float},
        {{"2024-03-01", "1899-12-29"}, {"2024-03-02T12:00"}, FieldType::DateTime},
        {{"12.5", "3"}, {"n/a"}, FieldType::String},
    };
    for (const auto &c : cases) {
        std::vector<std::string> texts;
        for (int i = 0; i < 3000; ++i)
            texts.push_back(c.early[i % c.early.size()]);
        texts.insert(texts.end(), c.late.begin(), c.late.end());
        std::string file = "V,X\n";  // two columns: an empty cell is no blank line
        for (const std::string &t : texts)
            file.append(t).append(",x\n");
        const std::string path = Write(file);
        for (int threads : {1, 4}) {
            CsvReadOptions options;
            options.threads = threads;
            options.min_stretch_bytes = 1024;
            std::string message;
            Warnings quiet;
            auto ds = ReadCsv(path, message, "", options);
            ASSERT_TRUE(ds) << message;
            ASSERT_EQ(ds->Fields()[0].type, c.type) << c.late[0];
            ASSERT_EQ(ds->RecordCount(), static_cast<int64_t>(texts.size()));
            for (size_t r = 0; r < texts.size(); ++r) {
                std::string text = texts[r] == "\"\"" ? "" : texts[r];
                Value expected;
                ASSERT_TRUE(ConvertText(c.type, text, expected)) << text;
                if (c.type == FieldType::String && texts[r].empty())
                    expected = Value();  // an unquoted empty cell
                ASSERT_EQ(ds->ValueAt(static_cast<int64_t>(r), 0), expected)
                    << c.late[0] << " row " << r << " " << texts[r] << ", " << threads;
            }
        }
    }
}

// The outcomes the cases above compare, read on one thread.
TEST_F(CsvThreads, TheCasesHoldWhatTheyAreMeantTo) {
    CsvReadOptions one;
    int stretches = 0;
    const std::string late =
        Outcome(Write(Rows(3000, [](int i) { return i == 2777 ? "n/a" : "1"; })), one, stretches);
    // Line 1 is the header, and one row in five spans two lines.
    EXPECT_NE(late.find("warning CSV 文件第 3333 行第 7 列（EXTRA）的值“n/a”不是数字"),
              std::string::npos)
        << late.substr(0, 300);
    const std::string types =
        Outcome(Write(Rows(3000, [](int i) { return i < 2500 ? std::to_string(i) : "1.5"; })), one,
                stretches);
    EXPECT_EQ(types.substr(0, types.find('\n')),
              "CODE:0 NAME:0 DAY:4 QTY:1 AMOUNT:3 NOTE:0 EXTRA:3 ");
    const std::string ragged =
        Outcome(Write(Rows(3000, [](int i) { return i == 2600 ? std::string("1,2") : "1"; })), one,
                stretches);
    EXPECT_NE(ragged.find("error CSV 文件第 3120 行的字段多于标题行的 7 个"), std::string::npos)
        << ragged;
}

}  // namespace
}  // namespace qrp::host
