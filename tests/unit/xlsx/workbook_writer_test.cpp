// The workbook writer fed cell by cell as a generation feeds it, read back
// by openpyxl: merged titles survive constant-memory mode in every shape,
// values keep their types, bad input still gives a workbook that opens.
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "pack/xlsx/workbook_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace qrp::pack;

std::string Scratch(const std::string &name) {
    std::string name_of_dir = "qrp-xlsx-";
    name_of_dir.append(std::to_string(getpid()));
    const fs::path dir = fs::path(::testing::TempDir()) / name_of_dir;
    fs::create_directories(dir);
    return (dir / name).string();
}

// Every cell "A1=value" a line, then the merged ranges, the frozen cell and
// the repeated rows, as openpyxl reads them.
std::string ReadBack(const std::string &path) {
    std::string command =
        "/usr/bin/python3 -c 'import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "for row in ws.iter_rows():\n"
        "    for c in row:\n"
        "        if c.value is not None: print(c.coordinate + \"=\" + repr(c.value))\n"
        "print(\"merged\", sorted(str(r) for r in ws.merged_cells.ranges))\n"
        "print(\"frozen\", ws.freeze_panes, \"titles\", ws.print_title_rows)\n"
        "print(\"breaks\", [b.id for b in ws.row_breaks.brk])' '";
    command.append(path).append("' 2>&1");
    FILE *p = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (p)
        ::pclose(p);
    return out;
}

// The read-back names the cell ("B3=1.5") on a line of its own.
bool Has(const std::string &back, const char *cell) {
    std::string line(1, '\n');
    line.append(cell).push_back('\n');
    return back.find(line) != std::string::npos;
}

CellText At(double left, double top, double width, double height, std::string_view text) {
    CellText t;
    t.left = left;
    t.top = top;
    t.width = width;
    t.height = height;
    t.lineHeight = 0.16;
    t.text = text;
    return t;
}

// Column titles over two rows where two cells reach down through both (the
// case libxlsxwriter's own merge call loses in constant-memory mode), a
// title over two columns, data rows, a total and a footer over every column.
TEST(WorkbookWriter, MergedTitlesKeepEveryTextInConstantMemory) {
    const std::string path = Scratch("titles.xlsx");
    xlsx::WorkbookOptions options;
    options.title = "标题";
    xlsx::WorkbookWriter book(options);
    ASSERT_TRUE(book.Open(path, nullptr));
    const int title = 0, data = 0, total = 0, footer = 0;
    book.Band({&title, false, true, false, 1, 1.0});
    book.Text(At(0, 1.05, 1, 0.6, "编号"));  // rows 1-2
    book.Text(At(1, 1.05, 2, 0.3, "金额"));  // row 1, columns B-C
    book.Text(At(3, 1.05, 1, 0.6, "备注"));  // rows 1-2
    book.Text(At(1, 1.35, 1, 0.3, "本期"));
    book.Text(At(2, 1.35, 1, 0.3, "累计"));
    for (int r = 0; r < 3; ++r) {
        book.Band({&data, true, false, false, 1, 1.7 + r * 0.2});
        std::string name(1, 'C');
        name.append(std::to_string(r));
        CellText code = At(0, 1.7 + r * 0.2, 1, 0.2, name);
        book.Text(code);
        CellText amount = At(1, 1.7 + r * 0.2, 1, 0.2, "1.50");
        amount.value.type = FieldValue::Type::Currency;
        amount.value.integer = 15000 * (r + 1);
        amount.format = "#,##0.00";
        amount.field = 2;
        book.Text(amount);
        CellText sum = At(2, 1.7 + r * 0.2, 1, 0.2, "x");
        sum.value.type = FieldValue::Type::Float;
        sum.value.number = NAN;  // not a number: written as its text
        book.Text(sum);
        book.Text(At(3, 1.7 + r * 0.2, 1, 0.2, "=HYPERLINK(\"x\")"));
    }
    // The title band again at the top of page 2: not written twice.
    book.Band({&title, false, true, true, 2, 0.5});
    book.Text(At(0, 0.55, 1, 0.6, "编号"));
    book.Band({&total, false, false, false, 2, 2.4});
    book.Text(At(0, 2.4, 1, 0.2, "合计"));
    CellText sum = At(2, 2.4, 1, 0.2, "9.00");  // printed under C, sums the field of B
    sum.total = CellTotal::Sum;
    sum.totalValue = 9;
    sum.format = "#,##0.00";
    sum.field = 2;
    book.Text(sum);
    book.Band({&footer, false, false, false, 2, 2.7});
    book.Text(At(0, 2.7, 4, 0.2, "制表：张三"));
    ASSERT_TRUE(book.Close(nullptr));

    std::string back(1, '\n');
    back.append(ReadBack(path));
    for (const char *cell : {"A1='编号'", "B1='金额'", "D1='备注'", "B2='本期'", "C2='累计'",
                             "A3='C0'", "B3=1.5", "C3='x'", "D3='=HYPERLINK(\"x\")'", "B5=4.5",
                             "A6='合计'", "C6='=SUM(B3:B5)'", "A7='制表：张三'"})
        EXPECT_TRUE(Has(back, cell)) << cell << '\n' << back;
    EXPECT_NE(back.find("merged ['A1:A2', 'A7:D7', 'B1:C1', 'D1:D2']"), std::string::npos) << back;
    EXPECT_NE(back.find("frozen A3 titles $1:$2"), std::string::npos) << back;
}

// Data rows whose cells change from row to row: a column's number format,
// its type, a text that needs cleaning between clean ones, a row with fewer
// texts after a longer one. Every cell has its own value and format, none
// takes the one of the cell above.
TEST(WorkbookWriter, EachCellKeepsItsOwnFormatAndText) {
    const std::string path = Scratch("changing.xlsx");
    xlsx::WorkbookOptions options;
    options.title = "变化";
    xlsx::WorkbookWriter book(options);
    ASSERT_TRUE(book.Open(path, nullptr));
    const int data = 0, note = 0;
    struct Row {
        FieldValue::Type type;
        double number;
        const char *format;
        const char *text;
    };
    const Row rows[] = {
        {FieldValue::Type::Float, 0.5, "0.0%", "甲"},
        {FieldValue::Type::Float, 1234.5, "#,##0.00", "乙\x01丙"},  // a control character
        {FieldValue::Type::Float, 0.25, "0.0%", "\xff丁"},          // not UTF-8
        {FieldValue::Type::DateTime, 45473, "yyyy-mm-dd", "戊"},
        {FieldValue::Type::Float, 2, "#,##0.00", "己"},
    };
    double top = 1;
    for (const Row &r : rows) {
        book.Band({&data, true, false, false, 1, top});
        book.Text(At(0, top, 1, 0.2, r.text));
        CellText value = At(1, top, 1, 0.2, "printed");
        value.value.type = r.type;
        value.value.number = r.number;
        value.format = r.format;
        value.field = 1;
        book.Text(value);
        top += 0.2;
    }
    // A band of one text after the rows of two.
    book.Band({&note, false, false, false, 1, top});
    book.Text(At(0, top, 1, 0.2, "完"));
    ASSERT_TRUE(book.Close(nullptr));

    std::string command =
        "/usr/bin/python3 -c 'import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "for row in ws.iter_rows():\n"
        "    for c in row:\n"
        "        if c.value is not None: print(c.coordinate, repr(c.value), c.number_format)' '";
    command.append(path).append("' 2>&1");
    FILE *p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string back(1, '\n');
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        back.append(buf, n);
    ::pclose(p);
    for (const char *line : {"A1 '甲' General", "B1 0.005 0.0%", "A2 '乙丙' General",
                             "B2 1234.5 #,##0.00", "A3 '\xef\xbf\xbd丁' General", "B3 0.0025 0.0%",
                             "B4 datetime.datetime(2024, 6, 30, 0, 0) yyyy-mm-dd",
                             "A5 '己' General", "B5 2 #,##0.00", "A6 '完' General"})
        EXPECT_TRUE(Has(back, line)) << line << '\n' << back;
    EXPECT_EQ(back.find("B6"), std::string::npos) << back;
}

// A list's cells take numbers and dates by value, so their printed text
// need not be made; a text, a value written as its text (not a number, a
// date before March 1900) and anything on a grid, where texts are joined,
// keep it.
TEST(WorkbookWriter, TheTextsAWorkbookStillNeeds) {
    auto value = [](FieldValue::Type type, double number) {
        FieldValue v;
        v.type = type;
        v.number = number;
        return v;
    };
    using T = FieldValue::Type;
    const struct {
        FieldValue value;
        bool list, wanted;
    } cases[] = {
        {value(T::Integer, 0), true, false},      {value(T::Currency, 0), true, false},
        {value(T::Boolean, 0), true, false},      {value(T::Float, 1.5), true, false},
        {value(T::DateTime, 45473), true, false}, {value(T::Float, NAN), true, true},
        {value(T::Float, INFINITY), true, true},  {value(T::DateTime, 60), true, true},
        {value(T::String, 0), true, true},        {value(T::Null, 0), true, true},
        {value(T::Integer, 0), false, true},      {value(T::Float, 1.5), false, true},
    };
    for (const auto &c : cases) {
        xlsx::WorkbookOptions options;
        options.list = c.list;
        const xlsx::WorkbookWriter book(options);
        EXPECT_EQ(book.WantsText(c.value), c.wanted)
            << int(c.value.type) << ' ' << c.value.number << " list " << c.list;
    }
}

// Texts of two pages on one grid: columns where texts begin, a page break
// before the second page, numbers where a field is numeric; bytes that are
// not UTF-8 and control characters still give a workbook that opens.
TEST(WorkbookWriter, OtherReportsAreTextsOnAGrid) {
    const std::string path = Scratch("grid.xlsx");
    xlsx::WorkbookOptions options;
    options.title = "账页";
    options.list = false;
    xlsx::WorkbookWriter book(options);
    ASSERT_TRUE(book.Open(path, nullptr));
    for (int page = 1; page <= 2; ++page) {
        book.Band({nullptr, false, false, false, page, 0});
        book.Text(At(0.5, 0.5, 2, 0.2, "科目"));
        CellText amount = At(3, 0.5, 1, 0.2, "12");
        amount.value.type = FieldValue::Type::Integer;
        amount.value.integer = 12 * page;
        book.Text(amount);
        book.Text(At(
            0.52, 1.0, 2, 0.2,
            page == 1 ? std::string_view("bad \xff\xfe bytes\x01") : std::string_view("第二页")));
    }
    ASSERT_TRUE(book.Close(nullptr));
    std::string back(1, '\n');
    back.append(ReadBack(path));
    for (const char *cell : {"A1='科目'", "B1=12", "A3='科目'", "B3=24", "A4='第二页'"})
        EXPECT_TRUE(Has(back, cell)) << cell << '\n' << back;
    EXPECT_NE(back.find("A2='bad"), std::string::npos) << back;
    EXPECT_NE(back.find("breaks [2]"), std::string::npos) << back;
}

int OpenFiles() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// A report that prints no text at all (libxlsxwriter keeps a sheet's row
// file open when the sheet has no cell), closed or abandoned.
TEST(WorkbookWriter, AReportWithoutTextsLeavesNoFileOpen) {
    const int before = OpenFiles();
    for (bool list : {true, false}) {
        for (bool close : {true, false}) {
            xlsx::WorkbookOptions options;
            options.list = list;
            xlsx::WorkbookWriter book(options);
            ASSERT_TRUE(book.Open(Scratch("empty.xlsx"), nullptr));
            book.Band({nullptr, false, false, false, 1, 0});
            if (close) {
                EXPECT_TRUE(book.Close(nullptr));
            }
        }
    }
    EXPECT_EQ(OpenFiles(), before);
}

}  // namespace
