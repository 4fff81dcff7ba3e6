/*
 * Writes numbered PDF objects to a sink while counting the bytes sent, so that the cross-reference
 * table can point at each object. A number is reserved first, its offset is noted when the object
 * begins, and the table and trailer come last from those offsets. Stream bodies pass through ISA-L
 * or libdeflate into one reused buffer; a compressed size of 0 means the data is stored as it is.
 * Page content can also be coded with Huffman tables built once per document from a synthetic
 * sample and its first page.
 */
#include "pack/output/pdf_file.h"

#include <isa-l/igzip_lib.h>

#include <cstring>

#include "pack/output/pdf_number.h"

namespace qrp::pack::output {

PdfFile::PdfFile(ByteSink &sink) : sink_(sink) {
    // The binary comment marks the file as binary for transfer programs.
    Write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

void PdfFile::Write(std::string_view s) {
    sink_.Write(s.data(), s.size());
    // Offsets are counted here, not asked of the sink, so bytes sent to the sink by another way
    // would shift every later cross-reference entry. The header takes 15 bytes, so an object begun
    // right after it has offset 15.
    offset_ += s.size();
}

int PdfFile::Reserve() {
    // The index in offsets_ is the object number; entry 0 is already there, so the first call
    // returns 1. Finish lists every reserved number as in use, so each must be begun before then.
    offsets_.push_back(0);
    return int(offsets_.size() - 1);
}

void PdfFile::BeginObject(int number) {
    offsets_[size_t(number)] = offset_;
    numbers_.clear();
    AppendInt(numbers_, number);
    numbers_ += " 0 obj\n";
    Write(numbers_);
}

void PdfFile::EndObject() {
    Write("\nendobj\n");
}

libdeflate_compressor *PdfFile::Compressor(int level) {
    // A slot keeps the level it was first made with: after a call with 6, a call with 9 gets the
    // level 6 compressor back.
    auto &slot = level <= 1 ? fast_ : best_;
    if (!slot)
        slot.reset(libdeflate_alloc_compressor(level));
    return slot.get();
}

size_t DeflateContent(libdeflate_compressor *compressor, std::string_view data,
                      std::vector<uint8_t> &out) {
    // Returning here leaves `out` with whatever it held before, so callers must go by the returned
    // size and not by out.size().
    if (data.size() <= 64)
        return 0;
    out.resize(libdeflate_zlib_compress_bound(compressor, data.size()));
    const size_t n =
        libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size());
    return n < data.size() ? n : 0;
}

namespace {

// A page of a table as content: rows of the same cells (the same fonts and
// moves row after row, the texts differing), glyph codes of Latin faces
// (high byte 0) and of CJK faces, then the rules. The same every time.
std::string SampleContent() {
    std::string s = "72 0 0 -72 0 841.8898 cm\nBT\n0 0 0 rg\n/F0 0.22222 Tf\n";
    // A fixed seed and unsigned wrap-around give the same draws on every run. Adding, removing or
    // reordering a draw changes the sample, and with it the codes and the compressed bytes.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    auto number = [&](uint32_t value) {
        s += std::to_string(value / 10000);
        s.push_back('.');
        s += std::to_string(value % 10000);
    };
    struct Cell {
        uint32_t move;
        bool cjk;
        int font;
    } cells[6];
    // Fonts run 0, 1, 2, 0, 1, 2, so neighbouring cells differ and each one writes its own Tf;
    // columns 1 and 4 are the CJK ones.
    for (int c = 0; c < 6; ++c)
        cells[c] = {next() % 30000, c % 3 == 1, c % 3};
    for (int row = 0; row < 40; ++row) {
        for (int c = 0; c < 6; ++c) {
            const Cell &cell = cells[c];
            if (c == 0 || cells[c - 1].font != cell.font) {
                s += "/F";
                s += std::to_string(cell.font);
                s += " 0.13889 Tf\n";
            }
            if (c == 0)
                s.push_back('-');
            // The first cell of a row moves back left and down, "-5.9882 -0.2514 Td"; the others
            // move right by their column's fixed distance, which gives the repeats a real table
            // has.
            number(c == 0 ? 59882 : cell.move);
            s += c == 0 ? " -0.2514" : next() % 2 ? " 0.0014" : " 0";
            s += " Td\n[(";
            const uint32_t n = 3 + next() % 8;
            for (uint32_t i = 0; i < n; ++i) {
                if (cell.cjk) {
                    s.push_back(char(2 + next() % 0x4E));
                    s.push_back(char(next() % 256));
                } else {
                    // Bytes such as a closing parenthesis may land here unescaped; the sample is
                    // only counted, never parsed as content.
                    s.push_back('\0');
                    s.push_back(char(0x0F + next() % 0x20));
                }
            }
            s += ")] TJ\n";
        }
    }
    s += "ET\n0 0 0 RG\n0.01042 w\n";
    for (int rule = 0; rule < 50; ++rule) {
        number(next() % 80000);
        s += " 1.9136 m ";
        number(next() % 80000);
        s += " 1.9136 l\n";
    }
    s += "S\n";
    return s;
}

}  // namespace

ContentCodes::ContentCodes(std::string_view firstPage) {
    isal_huff_histogram histogram;
    // Both updates below add to the same counts, so these must start at zero.
    std::memset(&histogram, 0, sizeof histogram);
    std::string sample = SampleContent();
    isal_update_histogram(reinterpret_cast<uint8_t *>(sample.data()), int(sample.size()),
                          &histogram);
    // Enough of the first page to shape the codes; a page is tens of KB.
    // ISA-L only reads what it counts.
    const std::string_view page = firstPage.substr(0, size_t{1} << 20);
    isal_update_histogram(const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(page.data())),
                          int(page.size()), &histogram);
    // Each literal and length gets a code even when it was not counted, so later pages can hold
    // bytes that neither the sample nor the first page had.
    isal_create_hufftables(&tables_, &histogram);
}

ContentDeflater::ContentDeflater() = default;

size_t ContentDeflater::Deflate(std::string_view data, std::vector<uint8_t> &out,
                                const ContentCodes *codes) {
    if (data.size() <= 64)
        return 0;
    // The compressor's room, made when first needed: a document has a
    // compressor per thread that builds pages, and a short one needs few.
    if (!codes && !levelBuffer_)
        levelBuffer_ = std::make_unique_for_overwrite<uint8_t[]>(ISAL_DEF_LVL1_DEFAULT);
    // Output that would not be smaller than the input is not wanted: the
    // room stops there.
    out.resize(data.size());
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    if (codes) {
        // Level 0 codes with the tables it is given; ISA-L only reads them.
        stream.level = 0;
        stream.hufftables = const_cast<isal_hufftables *>(&codes->tables());
    } else {
        stream.level = 1;
        stream.level_buf = levelBuffer_.get();
        stream.level_buf_size = uint32_t(ISAL_DEF_LVL1_DEFAULT);
    }
    // FlateDecode expects the zlib wrapper, not bare deflate data.
    stream.gzip_flag = IGZIP_ZLIB;
    stream.next_in = reinterpret_cast<uint8_t *>(const_cast<char *>(data.data()));
    stream.avail_in = uint32_t(data.size());
    stream.next_out = out.data();
    stream.avail_out = uint32_t(out.size());
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    // The size test must come before the call: avail_in has only 32 bits, so 4 GiB plus 10 bytes
    // would be compressed as 10. Output that outgrows its room is also reported as an error here,
    // and the data is then stored plain.
    if (data.size() > UINT32_MAX || isal_deflate_stateless(&stream) != COMP_OK)
        return 0;
    return stream.total_out < data.size() ? stream.total_out : 0;
}

void PdfFile::WriteStreamObject(int number, std::string_view dict, std::string_view data,
                                bool compress, int level) {
    size_t n = !compress    ? 0
               : level <= 1 ? content_.Deflate(data, deflated_)
                            : DeflateContent(Compressor(level), data, deflated_);
    WriteDeflatedStreamObject(
        number, dict, data, std::string_view(reinterpret_cast<const char *>(deflated_.data()), n));
}

void PdfFile::WriteDeflatedStreamObject(int number, std::string_view dict, std::string_view data,
                                        std::string_view deflated) {
    const bool flate = !deflated.empty();
    const std::string_view body = flate ? deflated : data;
    BeginObject(number);
    std::string head = "<<";
    head += dict;
    if (flate)
        head += " /Filter /FlateDecode";
    head += " /Length ";
    // Length is that of the body as stored, after compression, and leaves out the newline written
    // before endstream.
    AppendInt(head, int64_t(body.size()));
    head += " >>\nstream\n";
    Write(head);
    Write(body);
    Write("\nendstream");
    EndObject();
}

void PdfFile::Finish(int root, int info) {
    // Taken before the table is written, since startxref must give the position of the "xref"
    // keyword itself.
    const uint64_t xref = offset_;
    std::string out = "xref\n0 ";
    AppendInt(out, int64_t(offsets_.size()));
    out += "\n0000000000 65535 f \n";
    for (size_t i = 1; i < offsets_.size(); ++i) {
        char entry[21];
        uint64_t v = offsets_[i];
        // Digits are filled from the right with leading zeros: offset 15 becomes 0000000015.
        for (int d = 9; d >= 0; --d) {
            entry[d] = char('0' + v % 10);
            v /= 10;
        }
        // Readers find an entry by multiplying its number by 20, so each must be exactly 20 bytes:
        // 10 digits and these 10, the space before the newline included.
        std::memcpy(entry + 10, " 00000 n \n", 10);
        out.append(entry, 20);
    }
    out += "trailer\n<< /Size ";
    AppendInt(out, int64_t(offsets_.size()));
    out += " /Root ";
    AppendInt(out, root);
    out += " 0 R /Info ";
    AppendInt(out, info);
    out += " 0 R >>\nstartxref\n";
    AppendInt(out, int64_t(xref));
    out += "\n%%EOF\n";
    Write(out);
}

std::string PdfTextString(std::string_view utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "<FEFF";
    auto unit = [&](uint32_t u) {
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(hex[(u >> shift) & 0xF]);
    };
    size_t i = 0;
    while (i < utf8.size()) {
        auto b = static_cast<unsigned char>(utf8[i]);
        uint32_t cp;
        int len;
        if (b < 0x80) {
            cp = b, len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F, len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F, len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07, len = 4;
        } else {
            cp = 0xFFFD, len = 1;
        }
        // A sequence cut off by the end of the text becomes a single U+FFFD and ends the loop, so
        // nothing is read past the end.
        if (i + size_t(len) > utf8.size()) {
            cp = 0xFFFD;
            len = int(utf8.size() - i);
        } else {
            for (int k = 1; k < len; ++k) {
                auto c = static_cast<unsigned char>(utf8[i + size_t(k)]);
                if ((c & 0xC0) != 0x80) {
                    cp = 0xFFFD;
                    // Only the bytes before the offending one are skipped, so it is read again as
                    // a start: E4 41 42 gives U+FFFD, then A and B.
                    len = k;
                    break;
                }
                cp = cp << 6 | (c & 0x3F);
            }
        }
        i += size_t(len);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 leaves F600, which splits into D83D
            // and DE00. The check above keeps the value within the 20 bits a pair can hold.
            cp -= 0x10000;
            unit(0xD800 | (cp >> 10));
            unit(0xDC00 | (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    out.push_back('>');
    return out;
}

}  // namespace qrp::pack::output
