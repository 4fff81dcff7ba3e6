// The direct floor of the reference list report: the same pages written as
// bare content streams straight from the CSV, with nothing a report library
// does in between (no layout, no display formats, no font embedding, no
// shaping), compressed as ours are: ISA-L's igzip at level 0 with one set of
// Huffman codes, made from the first page:
//
//   qrp_direct_floor IN.csv OUT.pdf
//
// Per page the header, the two title rows, 36 rows of six cells with their
// rules, and "第n/N页"; on the last page the totals and the footer. Text
// goes out as 2-byte codes like our CID fonts, in a standard font, so the
// file is a valid PDF whose content streams are about as large as ours.
#include <isa-l/igzip_lib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Also the divisor that turns a row index into a page: row i lies on page i / 36 at place i % 36.
constexpr int kRowsPerPage = 36;
// X positions in points: the first six are the left edges of the columns, the seventh is the right
// edge of the table. Loops over cells therefore stop at 6, while the vertical rules use all seven.
constexpr double kColumns[] = {33.5, 92.3, 228.1, 290.8, 332.6, 405.7, 561.8};

// Two decimals, without printf: content streams hold millions of numbers.
void Num(std::string &out, double v) {
    // Works in whole hundredths from here on: 92.3 becomes 9230 and comes out as "92.30 ".
    // Rounding comes before the sign test, so -0.001 gives "0.00" and not "-0.00".
    long long n = std::llround(v * 100);
    if (n < 0) {
        out.push_back('-');
        n = -n;
    }
    char buf[24];
    // The digits come out lowest first, so the buffer is filled from its end towards its start.
    // The space written first ends up last and separates this number from the next operand or
    // operator.
    char *p = buf + sizeof buf;
    *--p = ' ';
    *--p = char('0' + n % 10);
    *--p = char('0' + n / 10 % 10);
    *--p = '.';
    n /= 100;
    // The body runs once even for zero, so 0.5 keeps its leading digit: "0.50".
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n);
    out.append(p, size_t(buf + sizeof buf - p));
}

// 4 hex digits per character of UTF-8 text, as a CID font's codes.
void Text(std::string &out, double x, double y, std::string_view utf8) {
    static const char hex[] = "0123456789ABCDEF";
    out += "BT /F1 10 Tf ";
    Num(out, x);
    Num(out, y);
    out += "Td <";
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length of the sequence and the top bits of the code point. For
        // E7 AC AC the length is 3 and the mask 0x0F leaves 7; the two following bytes add six
        // bits each, giving 0x7B2C, written as "7B2C".
        uint32_t cp = b;
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (len > 1) {
            cp = b & (0xFF >> (len + 1));
            // The second condition keeps a sequence cut off at the end of the text from reading
            // beyond it; i then steps past the end and the outer loop stops.
            for (int k = 1; k < len && i + size_t(k) < utf8.size(); ++k)
                cp = cp << 6 | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        }
        i += size_t(len);
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(hex[(cp >> shift) & 0xF]);
    }
    out += "> Tj ET\n";
}

void Rule(std::string &out, double x1, double y1, double x2, double y2) {
    Num(out, x1);
    Num(out, y1);
    out += "m ";
    Num(out, x2);
    Num(out, y2);
    out += "l S\n";
}

// Every comma separates, quoted or not, so cells must not contain one. "a,,b" gives three cells,
// and an empty line gives one empty cell. The views point into the caller's text and live only as
// long as it does.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> cells;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
        // The pass at i == line.size() closes the last cell, which has no comma after it.
        if (i == line.size() || line[i] == ',') {
            cells.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return cells;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qrp_direct_floor IN.csv OUT.pdf\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string_view> lines;
    // Starts behind the header row. The lines are views into data, which must stay unchanged until
    // the last page is written. A last line without a line break still counts.
    for (size_t start = data.find('\n') + 1; start < data.size();) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos)
            end = data.size();
        lines.emplace_back(data.data() + start, end - start);
        start = end + 1;
    }
    FILE *out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    isal_hufftables codes;
    // The index is the object number. Entry 0 is the free entry of the cross-reference table; 1 to
    // 3 are reserved now because pages refer to objects 2 and 3 before these are written.
    std::vector<uint64_t> offsets{0, 0, 0, 0};  // 1 catalog, 2 pages, 3 font
    uint64_t at = 0;
    // All output must go through here: at counts the bytes written so far, and the cross-reference
    // offsets are taken from it.
    auto write = [&](std::string_view s) {
        std::fwrite(s.data(), 1, s.size(), out);
        at += s.size();
    };
    write("%PDF-1.7\n");
    // Rounds up: 73 rows give (73 + 35) / 36 = 3 pages.
    const int pages = int((lines.size() + kRowsPerPage - 1) / kRowsPerPage);
    std::string content;
    std::vector<uint8_t> packed;
    std::vector<int> pageObjects;
    long long qty = 0, cents = 0;
    for (int p = 0; p < pages; ++p) {
        content = "0.75 w\n";
        Text(content, 260, 800, "销售明细");
        Text(content, 520, 780, "第 " + std::to_string(p + 1) + " 页");
        const char *titles[] = {"编号", "客户名称", "日期", "数量", "金额", "备注"};
        for (int c = 0; c < 6; ++c)
            Text(content, kColumns[c] + 2, 740, titles[c]);
        // PDF y grows upwards, so y is the lower edge of a row and falls by 18 each time. On a
        // full page the last row stands at 90 and y ends at 72, which puts the totals at 58 and
        // the footer at 32.
        double y = 720;
        for (int r = 0; r < kRowsPerPage; ++r) {
            const size_t i = size_t(p) * kRowsPerPage + size_t(r);
            if (i >= lines.size())
                break;
            const auto cells = Split(lines[i]);
            for (size_t c = 0; c < 6 && c < cells.size(); ++c)
                Text(content, kColumns[c] + 2, y + 4, cells[c]);
            // Amounts are summed as whole cents, so rounding errors do not build up over many
            // rows. The cells are copied to strings because atoll and atof need a terminating
            // zero, which a view lacks.
            if (cells.size() > 4) {
                qty += std::atoll(std::string(cells[3]).c_str());
                cents += std::llround(std::atof(std::string(cells[4]).c_str()) * 100);
            }
            for (double x : kColumns)
                Rule(content, x, y, x, y + 18);
            Rule(content, kColumns[0], y, kColumns[6], y);
            y -= 18;
        }
        if (p + 1 == pages) {
            Text(content, kColumns[0] + 2, y - 14, "合计");
            Text(content, kColumns[3] + 2, y - 14, std::to_string(qty));
            Text(content, kColumns[4] + 2, y - 14, std::to_string(cents / 100));
            Text(content, kColumns[0] + 2, y - 40, "制表：张三");
        }
        Text(content, 500, 30, "第" + std::to_string(p + 1) + "/" + std::to_string(pages) + "页");

        // Must run before the first compression, since all pages share these codes.
        // isal_create_hufftables gives a code to every symbol, including those the first page
        // never used, so later pages can still be encoded.
        if (p == 0) {
            isal_huff_histogram histogram{};
            isal_update_histogram(reinterpret_cast<uint8_t *>(content.data()), int(content.size()),
                                  &histogram);
            isal_create_hufftables(&codes, &histogram);
        }
        // The one-shot call needs room for the whole result at once; the extra bytes leave space
        // for the wrapper and for data that hardly shrinks.
        packed.resize(content.size() + 1024);
        isal_zstream zs;
        isal_deflate_stateless_init(&zs);
        zs.level = 0;
        zs.hufftables = &codes;
        // FlateDecode expects the zlib wrapper around the deflate data, neither raw deflate nor
        // gzip.
        zs.gzip_flag = IGZIP_ZLIB;
        zs.next_in = reinterpret_cast<uint8_t *>(content.data());
        zs.avail_in = uint32_t(content.size());
        zs.next_out = packed.data();
        zs.avail_out = uint32_t(packed.size());
        zs.end_of_stream = 1;
        zs.flush = NO_FLUSH;
        if (isal_deflate_stateless(&zs) != COMP_OK) {
            std::fprintf(stderr, "qrp_direct_floor: compression failed\n");
            return 1;
        }
        const size_t n = zs.total_out;
        // Each offset is recorded just before its object is written. Every page takes two numbers,
        // stream then page: 4 and 5 for the first, 6 and 7 for the second.
        offsets.push_back(at);
        const int stream = int(offsets.size() - 1);
        write(std::to_string(stream) + " 0 obj\n<< /Filter /FlateDecode /Length " +
              std::to_string(n) + " >>\nstream\n");
        write(std::string_view(reinterpret_cast<const char *>(packed.data()), n));
        write("\nendstream\nendobj\n");
        offsets.push_back(at);
        pageObjects.push_back(int(offsets.size() - 1));
        write(std::to_string(pageObjects.back()) +
              " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources "
              "<< /Font << /F1 3 0 R >> >> /Contents " +
              std::to_string(stream) + " 0 R >>\nendobj\n");
    }
    // The page tree lists all page objects, so it can be written only after the last of them. The
    // order in the file is free because readers find objects through the table.
    offsets[1] = at;
    write("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    offsets[2] = at;
    std::string kids;
    for (int object : pageObjects)
        kids += std::to_string(object) + " 0 R ";
    write("2 0 obj\n<< /Type /Pages /Count " + std::to_string(pageObjects.size()) + " /Kids [" +
          kids + "] >>\nendobj\n");
    offsets[3] = at;
    write("3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n");
    const uint64_t xref = at;
    write("xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n");
    char entry[32];
    for (size_t i = 1; i < offsets.size(); ++i) {
        // An entry must be exactly 20 bytes, as readers compute its place from the object number:
        // 10 + 1 + 5 + 1 + 1 and the two-byte line end of space and newline.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", (unsigned long long)offsets[i]);
        write(entry);
    }
    write("trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n");
    // fclose writes out what stdio still buffers, so a failure at that point also reaches the exit
    // status.
    return std::fclose(out) == 0 ? 0 : 1;
}
