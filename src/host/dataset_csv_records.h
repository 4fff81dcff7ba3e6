// The records of a CSV file (RFC 4180 as the reader takes it): a record is
// cut into its fields in one scan over bytes that hold it whole, and a
// record reader keeps the bytes of the record it has not finished from one
// read to the next, so that no field is ever split.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dataset_column.h"
#include "host/dataset_csv_encoding.h"

namespace qrp::host {

// One field: its bytes in the record reader's buffer (between the quotes of
// a quoted field, where a quote is still doubled).
struct CsvCell {
    const char *data = nullptr;
    size_t size = 0;
    uint32_t doubled_quotes = 0;
    bool quoted = false;

    // The field's text: the bytes with each doubled quote made single.
    size_t text_size() const { return size - doubled_quotes; }
    // The text itself; for a field with doubled quotes it is made in scratch.
    std::string_view Text(std::string &scratch) const;
    // Writes the text's text_size() bytes at out.
    void CopyText(char *out) const;
};

enum class CsvStep {
    Record,  // a record: its fields are in the cells
    Blank,   // a line without a character, skipped
    More,    // the bytes end inside the record
    End,     // no bytes are left
    Error,
};

enum class CsvError {
    None,
    UnclosedQuote,  // at the record's first line
    AfterQuote,     // a character after a closing quote, at the line it is on
    TooManyFields,  // at the record's first line
    Read,           // the source failed (message set)
    Encoding,       // the source is not in its encoding (message set)
};

// Cuts the record at p[0..n). at_end: no bytes follow n. A field is quoted
// when its first character is a quote; a quote elsewhere is a character.
// Stops with TooManyFields as soon as a field beyond max_cells has ended.
// used: the bytes of the record or blank line with its line end; lines:
// the line ends it passes (its own and the line feeds inside quotes; for an
// AfterQuote error, the line feeds before the error).
CsvStep CutRecord(const char *p, size_t n, bool at_end, size_t max_cells,
                  std::vector<CsvCell> &cells, size_t &used, int64_t &lines, CsvError &error);

// Bytes a reader fills itself, left unset when made or grown: a block of a
// megabyte set to zero costs its 256 pages at once, though a small file's
// read touches only the first.
class CsvBytes {
  public:
    explicit CsvBytes(size_t size = 0);
    char *data() { return bytes_.get(); }
    const char *data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    // At least `size` bytes, those held so far kept.
    void Grow(size_t size);

  private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
};

// Where the bytes of a reader come from.
class CsvSource {
  public:
    virtual ~CsvSource() = default;
    // Up to n bytes into out; got = 0 at the end. False on an error, with
    // its kind and message.
    virtual bool Read(char *out, size_t n, size_t &got, CsvError &error, std::string &message) = 0;
};

// A regular file from an offset to its end, read with pread. With a check,
// the file is read in blocks of 1 MiB from offset 0, each block is checked
// as UTF-8 before any of its bytes is handed out, and the end is checked
// once every byte has been.
class CsvFileSource final : public CsvSource {
  public:
    CsvFileSource(int fd, const std::string &path, uint64_t offset, Utf8Check *check = nullptr);
    bool Read(char *out, size_t n, size_t &got, CsvError &error, std::string &message) override;

  private:
    bool Fill(CsvError &error, std::string &message);
    int fd_;
    const std::string &path_;
    uint64_t offset_;
    Utf8Check *check_;
    CsvBytes block_;  // with a check: the checked block being handed out
    size_t block_at_ = 0, block_size_ = 0;
    bool ended_ = false;  // the block is the file's last
};

// A file in another encoding from its start, converted to UTF-8 block by
// block (a UTF-8 byte order mark at the start of the result is skipped).
class CsvTranscodedSource final : public CsvSource {
  public:
    CsvTranscodedSource(int fd, const std::string &path, CsvTranscoder &transcoder);
    bool Read(char *out, size_t n, size_t &got, CsvError &error, std::string &message) override;

  private:
    int fd_;
    const std::string &path_;
    CsvTranscoder &transcoder_;
    CsvBytes raw_;
    std::string text_;
    size_t text_at_ = 0;
    uint64_t raw_offset_ = 0;
    bool first_ = true;
    bool ended_ = false;
};

// The records of a source, one at a time.
class CsvRecordReader {
  public:
    explicit CsvRecordReader(CsvSource &source, size_t block = size_t{1} << 20);

    // The next record or blank line. Cells stay valid until the next call.
    CsvStep Next(size_t max_cells, std::vector<CsvCell> &cells, int64_t &lines, CsvError &error,
                 std::string &message);
    // The offset of the next record from the start of the source.
    uint64_t offset() const { return offset_; }

  private:
    CsvSource &source_;
    CsvBytes buffer_;
    size_t begin_ = 0, end_ = 0;
    bool at_end_ = false;
    uint64_t offset_ = 0;
};

}  // namespace qrp::host
