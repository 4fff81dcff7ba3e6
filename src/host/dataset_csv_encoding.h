// The character encoding of a CSV file. Spreadsheets in China save CSV as
// GBK/GB18030 unless told otherwise; the datasets hold UTF-8. A file that is
// valid UTF-8 (with or without a byte order mark) is read as it is, any other
// as GB18030 (a superset of GB2312 and GBK); a caller may name the encoding.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qrp::host {

// "" or "auto": detect; UTF-8 names; GB2312, GBK, CP936 and GB18030 (read
// as GB18030); any other name iconv knows.
struct CsvEncoding {
    bool utf8 = true;
    std::string iconv_name;  // when not UTF-8
};

// Resolves a requested name; false with a message for a name iconv does not
// know.
bool ResolveCsvEncoding(std::string_view requested, CsvEncoding &encoding, std::string &message);

// Checks UTF-8 block by block; a sequence may span blocks.
class Utf8Check {
  public:
    // False at the first byte that cannot be UTF-8.
    bool Feed(const char *p, size_t n);
    // False when the text ends inside a sequence.
    bool Finish() const { return pending_ == 0; }
    // Line (from 1) of the first bad byte, or where the text ended.
    int64_t line() const { return line_; }

  private:
    int pending_ = 0;                         // continuation bytes still expected
    unsigned char low_ = 0x80, high_ = 0xBF;  // range of the next byte
    int64_t line_ = 1;
};

// Converts blocks of another encoding to UTF-8; a character may span blocks.
class CsvTranscoder {
  public:
    explicit CsvTranscoder(const std::string &from);
    ~CsvTranscoder();
    CsvTranscoder(const CsvTranscoder &) = delete;
    CsvTranscoder &operator=(const CsvTranscoder &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Appends the UTF-8 of the block to out (cleared first); false at a byte
    // sequence the encoding does not have (line() tells where). The end of a
    // character cut by the block waits for the next block.
    bool Convert(const char *p, size_t n, std::string &out);
    // False when the file ends inside a character.
    bool Finish() const { return held_.empty(); }
    int64_t line() const { return line_; }
    void Reset();

  private:
    iconv_t cd_;
    std::string held_;  // start of a character cut by the last block
    int64_t line_ = 1;
};

}  // namespace qrp::host
