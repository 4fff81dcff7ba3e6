// The floor of an Excel export through libxlsxwriter: the rows of the
// reference list report written straight from the CSV into a constant-memory
// workbook, one typed cell a field with a bordered format a column (the
// number and date formats the export gives them), and nothing a report
// library does in between (no report, no layout, no display formats):
//
//   qrp_xlsx_floor IN.csv OUT.xlsx
//
// The file is synced before the program ends, as the export's atomic writer
// syncs its file. What the export costs beyond this is ours; what this costs
// is libxlsxwriter's and zlib's.
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Days since 1899-12-30 (Excel's serial dates) of a "yyyy-mm-dd" date.
double SerialDate(std::string_view text) {
    if (text.size() < 10)
        return 0;
    int y = std::atoi(std::string(text.substr(0, 4)).c_str());
    const int m = std::atoi(std::string(text.substr(5, 2)).c_str());
    const int d = std::atoi(std::string(text.substr(8, 2)).c_str());
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long year_of_era = y - era * 400;
    const long day_of_year = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // Days from 1970-01-01, then moved to Excel's epoch.
    return double(era * 146097 + day_of_era - 719468 + 25569);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qrp_xlsx_floor IN.csv OUT.xlsx\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "qrp_xlsx_floor: cannot read %s\n", argv[1]);
        return 1;
    }
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(argv[2], &options);
    lxw_worksheet *sheet = workbook ? workbook_add_worksheet(workbook, nullptr) : nullptr;
    if (!sheet) {
        std::fprintf(stderr, "qrp_xlsx_floor: cannot create %s\n", argv[2]);
        return 1;
    }
    // One format a kind of cell, each used for every cell of its kind:
    // libxlsxwriter hashes a format that is the duplicate of another again
    // on every cell.
    auto format = [&](const char *number_format, lxw_format_alignments align) {
        lxw_format *f = workbook_add_format(workbook);
        format_set_border(f, LXW_BORDER_THIN);
        format_set_align(f, align);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        if (number_format)
            format_set_num_format(f, number_format);
        return f;
    };
    lxw_format *text = format(nullptr, LXW_ALIGN_LEFT);
    lxw_format *date = format("yyyy-mm-dd", LXW_ALIGN_CENTER);
    lxw_format *count = format("0", LXW_ALIGN_RIGHT);
    lxw_format *amount = format("#,##0.00", LXW_ALIGN_RIGHT);

    std::string line;
    std::getline(in, line);  // the field names
    std::vector<std::string> cells;
    lxw_row_t row = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        cells.clear();
        size_t start = 0;
        for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            cells.emplace_back(line, start, comma - start);
        cells.emplace_back(line, start);
        if (cells.size() < 6)
            continue;
        worksheet_write_string(sheet, row, 0, cells[0].c_str(), text);
        worksheet_write_string(sheet, row, 1, cells[1].c_str(), text);
        worksheet_write_number(sheet, row, 2, SerialDate(cells[2]), date);
        worksheet_write_number(sheet, row, 3, std::strtod(cells[3].c_str(), nullptr), count);
        worksheet_write_number(sheet, row, 4, std::strtod(cells[4].c_str(), nullptr), amount);
        if (!cells[5].empty())
            worksheet_write_string(sheet, row, 5, cells[5].c_str(), text);
        ++row;
    }
    if (workbook_close(workbook) != LXW_NO_ERROR) {
        std::fprintf(stderr, "qrp_xlsx_floor: cannot write %s\n", argv[2]);
        return 1;
    }
    const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        std::fprintf(stderr, "qrp_xlsx_floor: cannot sync %s\n", argv[2]);
        return 1;
    }
    ::close(fd);
    std::printf("%u rows\n", unsigned(row));
    return 0;
}
