/*
 * Cuts CSV bytes into records without ever splitting a field. CsvRecordReader::Next runs CutRecord
 * over the bytes it holds; on More it moves the unfinished record to the front of its buffer,
 * grows the buffer if it is full, reads more from its CsvSource and cuts again from the record's
 * first byte. The source hands out file bytes as they are, after a UTF-8 check, or converted to
 * UTF-8. Cells point into the reader's buffer, so they must be used before the next call. A read
 * of zero bytes marks the end, and only then may a record lack a line end.
 */
#include "host/dataset_csv_records.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qrp::host {

namespace {

// The bytes that end an unquoted field.
struct Delimiters {
    bool table[256] = {};
    constexpr Delimiters() {
        table[static_cast<unsigned char>(',')] = true;
        table[static_cast<unsigned char>('\n')] = true;
        table[static_cast<unsigned char>('\r')] = true;
    }
};
constexpr Delimiters kDelimiters;

int64_t CountLineFeeds(const char *p, size_t n) {
    return static_cast<int64_t>(std::count(p, p + n, '\n'));
}

#ifndef __SSE2__
// The high bit of each byte of x that is zero.
uint64_t ZeroBytes(uint64_t x) {
    // Adding 0x7F to the low seven bits sets a byte's high bit unless those bits are all zero, and
    // the sum is at most 0xFE, so nothing carries into the next byte. The OR with x covers 0x80
    // itself. After the inversion only zero bytes keep the high bit: 0x00 gives 0x7F and then
    // 0x80, while 0x80 gives 0xFF and then 0.
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & kLow7) + kLow7) | x) & ~kLow7;
}
#endif

// The first byte from i on that ends an unquoted field, or n; sixteen or
// eight bytes at a time, since most fields are longer than a few bytes.
size_t FindDelimiter(const char *p, size_t i, size_t n) {
#ifdef __SSE2__
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (i + 16 <= n) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(w, comma), _mm_cmpeq_epi8(w, lf)), _mm_cmpeq_epi8(w, cr));
        // Bit k of the mask stands for byte k, so the lowest set bit is the first delimiter. For
        // "ab,c\n" the mask begins with bits 2 and 4, and the result is i + 2.
        if (const int mask = _mm_movemask_epi8(hits))
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
#else
    // The lowest set bit is the first byte in memory only on a little-endian machine; others use
    // the byte loop alone.
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            const uint64_t hits = ZeroBytes(w ^ (kOnes * ',')) | ZeroBytes(w ^ (kOnes * '\n')) |
                                  ZeroBytes(w ^ (kOnes * '\r'));
            // A hit in byte k sets bit 8k + 7, and the shift turns that into k: bit 23 gives byte
            // 2.
            if (hits)
                return i + static_cast<size_t>(__builtin_ctzll(hits) >> 3);
            i += 8;
        }
    }
#endif
    // The tail is too short for a whole block and goes byte by byte, so nothing at or after p + n
    // is read.
    while (i < n && !kDelimiters.table[static_cast<unsigned char>(p[i])])
        ++i;
    return i;
}

}  // namespace

std::string_view CsvCell::Text(std::string &scratch) const {
    // Without doubled quotes the view points at the cell's own bytes; otherwise it points into
    // scratch and lasts only until scratch changes.
    if (doubled_quotes == 0)
        return std::string_view(data, size);
    scratch.resize(text_size());
    CopyText(scratch.data());
    return scratch;
}

void CsvCell::CopyText(char *out) const {
    if (size == 0)
        return;  // out may be the null of an empty arena
    if (doubled_quotes == 0) {
        std::memcpy(out, data, size);
        return;
    }
    // Relies on each quote inside the cell being the first of a pair, which CutRecord ensures
    // whenever doubled_quotes is not zero. The four bytes a""b become the three bytes a"b. An
    // unquoted a"b has a count of zero and is copied whole above.
    for (size_t i = 0; i < size; ++i) {
        *out++ = data[i];
        if (data[i] == '"')
            ++i;  // the second quote of the pair
    }
}

// Keeps no state between calls: after More the caller passes the same record again from its first
// byte, with more bytes behind it. used is written only for Record and Blank.
CsvStep CutRecord(const char *p, size_t n, bool at_end, size_t max_cells,
                  std::vector<CsvCell> &cells, size_t &used, int64_t &lines, CsvError &error) {
    cells.clear();
    error = CsvError::None;
    if (n == 0)
        return at_end ? CsvStep::End : CsvStep::More;
    if (p[0] == '\n' || p[0] == '\r') {
        // Taking the CR alone would leave its LF to be counted as a second blank line.
        if (p[0] == '\r' && n == 1 && !at_end)
            return CsvStep::More;  // a line feed may follow
        used = p[0] == '\r' && n > 1 && p[1] == '\n' ? 2 : 1;
        lines = 1;
        return CsvStep::Blank;
    }
    int64_t feeds = 0;  // line feeds inside quotes
    size_t i = 0;
    auto push = [&](const CsvCell &cell) {
        if (cells.size() == max_cells)
            return false;
        cells.push_back(cell);
        return true;
    };
    // Each turn cuts one field starting at i. After a comma i may equal n; at the end of the text
    // that makes an empty last field, so "a," gives two cells.
    while (true) {
        CsvCell cell;
        if (i < n && p[i] == '"') {
            const size_t begin = ++i;
            while (true) {
                const void *q = std::memchr(p + i, '"', n - i);
                if (!q) {
                    if (!at_end)
                        return CsvStep::More;
                    error = CsvError::UnclosedQuote;
                    return CsvStep::Error;
                }
                const size_t at = static_cast<size_t>(static_cast<const char *>(q) - p);
                feeds += CountLineFeeds(p + i, at - i);
                i = at + 1;
                // A quote in the last byte held could close the field or be the first of a pair,
                // and only the next byte tells.
                if (i == n && !at_end)
                    return CsvStep::More;  // the quote may be doubled
                if (i < n && p[i] == '"') {
                    ++cell.doubled_quotes;
                    ++i;
                    continue;
                }
                break;
            }
            cell.data = p + begin;
            // i is one past the closing quote. For "ab" with its quotes, begin is 1 and i is 4, so
            // the size is 2.
            cell.size = i - 1 - begin;
            cell.quoted = true;
            if (i < n && !kDelimiters.table[static_cast<unsigned char>(p[i])]) {
                lines = feeds;
                error = CsvError::AfterQuote;
                return CsvStep::Error;
            }
        } else {
            const size_t begin = i;
            i = FindDelimiter(p, i, n);
            if (i == n && !at_end)
                return CsvStep::More;
            cell.data = p + begin;
            cell.size = i - begin;
        }
        if (!push(cell)) {
            error = CsvError::TooManyFields;
            return CsvStep::Error;
        }
        // Reached only with at_end set, since both branches above answer More when the bytes run
        // out earlier.
        if (i == n) {  // the last record, without a line end
            used = n;
            lines = feeds + 1;
            return CsvStep::Record;
        }
        if (p[i] == ',') {
            ++i;
            continue;
        }
        // Ending the record at a CR whose LF has not arrived yet would turn that LF into a blank
        // line of its own.
        if (p[i] == '\r') {
            if (i + 1 == n && !at_end)
                return CsvStep::More;
            used = i + 1 < n && p[i + 1] == '\n' ? i + 2 : i + 1;
        } else {
            used = i + 1;
        }
        lines = feeds + 1;
        return CsvStep::Record;
    }
}

CsvBytes::CsvBytes(size_t size)
    : bytes_(size ? std::make_unique_for_overwrite<char[]>(size) : nullptr), size_(size) {}

void CsvBytes::Grow(size_t size) {
    if (size <= size_)
        return;
    // The bytes move to a new allocation, so pointers into the old one, cells included, are void
    // after growth.
    auto grown = std::make_unique_for_overwrite<char[]>(size);
    if (size_)
        std::memcpy(grown.get(), bytes_.get(), size_);
    bytes_ = std::move(grown);
    size_ = size;
}

CsvFileSource::CsvFileSource(int fd, const std::string &path, uint64_t offset, Utf8Check *check)
    : fd_(fd), path_(path), offset_(offset), check_(check) {}

namespace {

// pread until n bytes or the end; false with errno set on an error.
bool ReadAt(int fd, char *out, size_t n, uint64_t offset, size_t &got) {
    got = 0;
    // pread may return fewer bytes than asked, so the loop goes on; after success, got below n
    // means the end of the file. The descriptor's own position is neither used nor moved.
    while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return true;
}

std::string ReadError(const std::string &path) {
    // Reads errno, so it must run right after the failed read.
    return "读取 CSV 文件出错：" + path + "（" + std::strerror(errno) + "）";
}

}  // namespace

bool CsvFileSource::Fill(CsvError &error, std::string &message) {
    constexpr uint64_t kBlock = uint64_t{1} << 20;
    block_.Grow(kBlock);
    // Rounds down to a block boundary, so that bytes before the first offset in that block are
    // checked too. With offset 3, block 0 is read and block_at_ becomes 3; once it is used up,
    // offset_ is exactly 1 MiB and the next block starts there.
    const uint64_t start = offset_ / kBlock * kBlock;
    if (!ReadAt(fd_, block_.data(), kBlock, start, block_size_)) {
        error = CsvError::Read;
        message = ReadError(path_);
        return false;
    }
    if (!check_->Feed(block_.data(), block_size_)) {
        error = CsvError::Encoding;
        return false;
    }
    // A file whose size is a multiple of the block needs one more fill, which reads zero bytes and
    // sets this.
    ended_ = block_size_ < kBlock;
    // The minimum keeps block_at_ within the block when the file ends before the offset.
    block_at_ = std::min(block_size_, static_cast<size_t>(offset_ - start));
    return true;
}

bool CsvFileSource::Read(char *out, size_t n, size_t &got, CsvError &error, std::string &message) {
    if (!check_) {
        if (!ReadAt(fd_, out, n, offset_, got)) {
            error = CsvError::Read;
            message = ReadError(path_);
            return false;
        }
        offset_ += got;
        return true;
    }
    got = 0;
    while (got < n) {
        if (block_at_ == block_size_) {
            if (ended_)
                break;
            if (!Fill(error, message))
                return false;
            continue;
        }
        const size_t take = std::min(n - got, block_size_ - block_at_);
        std::memcpy(out + got, block_.data() + block_at_, take);
        block_at_ += take;
        offset_ += take;
        got += take;
    }
    // The end of the text, once every byte before it has been read: a
    // sequence cut by the end is no UTF-8.
    if (got == 0 && !check_->Finish()) {
        error = CsvError::Encoding;
        return false;
    }
    return true;
}

CsvTranscodedSource::CsvTranscodedSource(int fd, const std::string &path, CsvTranscoder &transcoder)
    : fd_(fd), path_(path), transcoder_(transcoder) {}

bool CsvTranscodedSource::Read(char *out, size_t n, size_t &got, CsvError &error,
                               std::string &message) {
    constexpr size_t kBlock = size_t{1} << 20;
    got = 0;
    while (got < n) {
        // Tested again after each conversion, because a block may yield no text, as when its bytes
        // only begin a character.
        if (text_at_ == text_.size()) {
            if (ended_)
                break;
            raw_.Grow(kBlock);
            size_t read = 0;
            if (!ReadAt(fd_, raw_.data(), kBlock, raw_offset_, read)) {
                error = CsvError::Read;
                message = ReadError(path_);
                return false;
            }
            raw_offset_ += read;
            text_at_ = 0;
            text_.clear();
            if (read == 0) {
                ended_ = true;
                if (!transcoder_.Finish()) {
                    error = CsvError::Encoding;
                    return false;
                }
                continue;
            }
            if (!transcoder_.Convert(raw_.data(), read, text_)) {
                error = CsvError::Encoding;
                return false;
            }
            // A byte order mark of UTF-8 that the conversion made is skipped.
            if (first_ && text_.size() >= 3 && std::memcmp(text_.data(), "\xEF\xBB\xBF", 3) == 0)
                text_at_ = 3;
            // Only the first block can hold the mark; the same three bytes later on are data.
            first_ = false;
            continue;
        }
        const size_t take = std::min(n - got, text_.size() - text_at_);
        std::memcpy(out + got, text_.data() + text_at_, take);
        text_at_ += take;
        got += take;
    }
    return true;
}

// block must be above zero, since a full buffer grows by doubling.
CsvRecordReader::CsvRecordReader(CsvSource &source, size_t block)
    : source_(source), buffer_(block) {}

CsvStep CsvRecordReader::Next(size_t max_cells, std::vector<CsvCell> &cells, int64_t &lines,
                              CsvError &error, std::string &message) {
    while (true) {
        size_t used = 0;
        const CsvStep step = CutRecord(buffer_.data() + begin_, end_ - begin_, at_end_, max_cells,
                                       cells, used, lines, error);
        if (step == CsvStep::Record || step == CsvStep::Blank) {
            begin_ += used;
            offset_ += used;
            return step;
        }
        // CutRecord never answers More once at_end_ is set, so the loop ends.
        if (step != CsvStep::More)
            return step;
        // Keep the unfinished record at the front; a record longer than the
        // buffer doubles it.
        if (begin_ > 0) {
            // The ranges may overlap, hence memmove.
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        // A full buffer would make the read ask for zero bytes, and the got of 0 would pass for
        // the end of the source.
        if (end_ == buffer_.size())
            buffer_.Grow(buffer_.size() * 2);
        size_t got = 0;
        if (!source_.Read(buffer_.data() + end_, buffer_.size() - end_, got, error, message))
            return CsvStep::Error;
        end_ += got;
        at_end_ = got == 0;
    }
}

}  // namespace qrp::host
