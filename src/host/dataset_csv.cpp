// CSV reader: a byte state machine over blocks read from the file, so that
// fields may span blocks and no cell becomes a string of its own. The file is
// read twice: the first pass checks the format and finds each column's type
// and size, the second fills columns reserved to their exact size, so that
// the peak memory is about the size of the finished dataset.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/diagnostics.h"
#include "base/text.h"
#include "host/dataset_csv_encoding.h"
#include "host/dataset_limits.h"
#include "host/dataset_open.h"
#include "host/dataset_parse.h"
#include "host/dataset_text_column.h"

namespace qrp::host {

namespace {

class File {
  public:
    explicit File(int fd) : fd_(fd) {}
    ~File() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

class CsvReader {
  public:
    explicit CsvReader(const std::string &path) : path_(path) {}

    // Feeds the next block; false on a format error (message set).
    bool Feed(const char *p, size_t n);
    // Between the passes: the types are known, the columns reserved.
    void BeginSecondPass();
    // After the last block.
    bool Finish();
    std::unique_ptr<MemoryDataSet> TakeDataSet();
    const std::string &message() const { return message_; }
    int pass() const { return pass_; }
    // After the first pass: a column of numbers that one cell made text is
    // worth a warning, or its totals print 0.00 without a word.
    void WarnAboutTextColumns() const;

  private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };

    bool EndField();
    bool EndRecord();
    void StartCell();
    void Bytes(const char *p, size_t n);
    bool Fail(std::string text);
    std::string Where(int64_t line) const { return "CSV 文件第 " + std::to_string(line) + " 行"; }

    const std::string &path_;
    std::string message_;
    State state_ = State::FieldStart;
    bool after_cr_ = false;
    bool record_started_ = false;  // the record has a character, so it is not a blank line
    bool cell_quoted_ = false;
    int64_t line_ = 1;
    int64_t record_line_ = 1;
    size_t field_ = 0;  // of the current record
    bool header_done_ = false;
    std::vector<std::string> names_;
    size_t columns_ = 0;
    int pass_ = 1;
    std::string cell_;  // the current cell when it is not staged in place
    int64_t rows_ = 0;
    // First pass
    std::vector<TypeVote> votes_;
    std::vector<size_t> text_bytes_;
    struct FirstText {
        int64_t line = 0;  // 0: none
        std::string text;
    };
    std::vector<FirstText> first_text_;  // the cell that ended a run of numbers
    int64_t counted_rows_ = 0;
    // Second pass
    std::vector<FieldType> types_;
    std::vector<TextColumnBuilder> texts_;
    std::vector<Column> typed_;
};

void CsvReader::BeginSecondPass() {
    counted_rows_ = rows_;
    types_.resize(columns_);
    texts_.resize(columns_);
    typed_.clear();
    for (size_t i = 0; i < columns_; ++i) {
        types_[i] = votes_[i].Result();
        typed_.emplace_back(types_[i]);
        if (types_[i] == FieldType::String)
            texts_[i].Reserve(text_bytes_[i], static_cast<size_t>(rows_));
        else
            typed_[i].Reserve(rows_);
    }
    pass_ = 2;
    state_ = State::FieldStart;
    after_cr_ = record_started_ = cell_quoted_ = header_done_ = false;
    line_ = record_line_ = 1;
    field_ = 0;
    rows_ = 0;
    names_.clear();
}

void CsvReader::WarnAboutTextColumns() const {
    for (size_t i = 0; i < columns_; ++i) {
        const FirstText &first = first_text_[i];
        if (first.line == 0 || votes_[i].Result() != FieldType::String)
            continue;
        // A long cell is cut at a character boundary.
        size_t cut = std::min<size_t>(first.text.size(), 40);
        while (cut < first.text.size() &&
               (static_cast<unsigned char>(first.text[cut]) & 0xC0) == 0x80)
            --cut;
        diag::Warn(Where(first.line) + "第 " + std::to_string(i + 1) + " 列（" + names_[i] +
                   "）的值“" + first.text.substr(0, cut) + "”不是数字，这一列按文本读取：" + path_);
    }
}

bool CsvReader::Fail(std::string text) {
    message_ = std::move(text) + "：" + path_;
    return false;
}

void CsvReader::StartCell() {
    if (!header_done_) {
        if (field_ >= names_.size())
            names_.emplace_back();
    } else if (pass_ == 2 && field_ < columns_ && types_[field_] == FieldType::String) {
        texts_[field_].BeginCell();
    } else {
        cell_.clear();
    }
}

void CsvReader::Bytes(const char *p, size_t n) {
    if (!header_done_) {
        names_[field_].append(p, n);
    } else if (pass_ == 2 && field_ < columns_ && types_[field_] == FieldType::String) {
        texts_[field_].AppendBytes(p, n);
    } else {
        cell_.append(p, n);
    }
}

bool CsvReader::EndField() {
    if (header_done_) {
        if (field_ >= columns_)
            return Fail(Where(record_line_) + "的字段多于标题行的 " + std::to_string(columns_) +
                        " 个");
        if (pass_ == 1) {
            const bool numbers = votes_[field_].OnlyNumbers();
            votes_[field_].Note(cell_);
            if (numbers && !votes_[field_].OnlyNumbers() && first_text_[field_].line == 0)
                first_text_[field_] = {record_line_, cell_};
            text_bytes_[field_] += cell_.size();
            if (text_bytes_[field_] > Column::kMaxArena)
                return Fail("CSV 文件第 " + std::to_string(field_ + 1) + " 列的文本超过 4 GiB");
        } else if (types_[field_] == FieldType::String) {
            if (!texts_[field_].EndCell(cell_quoted_))
                return Fail("CSV 文件第 " + std::to_string(field_ + 1) + " 列的文本超过 4 GiB");
        } else {
            Value v;
            if (!ConvertText(types_[field_], cell_, v) || !typed_[field_].Append(v))
                return Fail("CSV 文件在读取过程中被修改");
        }
    }
    ++field_;
    cell_quoted_ = false;
    return true;
}

bool CsvReader::EndRecord() {
    if (!record_started_)
        return true;  // blank line
    if (!EndField())
        return false;
    if (!header_done_) {
        for (std::string &name : names_) {
            name = Trim(name);
            if (name.empty())
                return Fail("CSV 文件的标题行有空的字段名");
        }
        if (auto duplicate = FirstDuplicateName(names_))
            return Fail("CSV 文件的标题行中字段名重复（" + *duplicate + "）");
        if (pass_ == 1) {
            columns_ = names_.size();
            votes_.resize(columns_);
            text_bytes_.assign(columns_, 0);
            first_text_.resize(columns_);
        } else if (names_.size() != columns_) {
            return Fail("CSV 文件在读取过程中被修改");
        }
        header_done_ = true;
    } else if (field_ != columns_) {
        return Fail(Where(record_line_) + "只有 " + std::to_string(field_) + " 个字段，标题行有 " +
                    std::to_string(columns_) + " 个");
    } else if (++rows_ > MaxDataSetRows()) {
        return Fail("CSV 文件的记录超过 " + std::to_string(MaxDataSetRows()) + " 条");
    } else if (pass_ == 2 && rows_ > counted_rows_) {
        return Fail("CSV 文件在读取过程中被修改");
    }
    field_ = 0;
    record_started_ = false;
    return true;
}

bool CsvReader::Feed(const char *p, size_t n) {
    size_t i = 0;
    while (i < n) {
        char c = p[i];
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n') {
                ++i;
                continue;
            }
        }
        switch (state_) {
            case State::FieldStart:
                if (c == '"') {
                    if (!record_started_)
                        record_line_ = line_;
                    record_started_ = true;
                    StartCell();
                    cell_quoted_ = true;
                    state_ = State::Quoted;
                    ++i;
                    continue;
                }
                if (c == '\n' || c == '\r') {
                    if (record_started_)
                        StartCell();
                    if (!EndRecord())
                        return false;
                    ++line_;
                    after_cr_ = c == '\r';
                    ++i;
                    continue;
                }
                if (!record_started_)
                    record_line_ = line_;
                record_started_ = true;
                StartCell();
                if (c == ',') {
                    if (!EndField())
                        return false;
                    ++i;
                    continue;
                }
                state_ = State::Unquoted;
                [[fallthrough]];
            case State::Unquoted: {
                size_t start = i;
                while (i < n && p[i] != ',' && p[i] != '\n' && p[i] != '\r')
                    ++i;
                Bytes(p + start, i - start);
                if (i == n)
                    continue;
                c = p[i];
                state_ = State::FieldStart;
                if (c == ',') {
                    if (!EndField())
                        return false;
                } else {
                    if (!EndRecord())
                        return false;
                    ++line_;
                    after_cr_ = c == '\r';
                }
                ++i;
                continue;
            }
            case State::Quoted: {
                size_t start = i;
                while (i < n && p[i] != '"') {
                    if (p[i] == '\n')
                        ++line_;
                    ++i;
                }
                Bytes(p + start, i - start);
                if (i < n) {
                    state_ = State::QuoteInQuoted;
                    ++i;
                }
                continue;
            }
            case State::QuoteInQuoted:
                if (c == '"') {
                    Bytes(p + i, 1);
                    state_ = State::Quoted;
                    ++i;
                    continue;
                }
                if (c == ',') {
                    state_ = State::FieldStart;
                    if (!EndField())
                        return false;
                    ++i;
                    continue;
                }
                if (c == '\n' || c == '\r') {
                    state_ = State::FieldStart;
                    if (!EndRecord())
                        return false;
                    ++line_;
                    after_cr_ = c == '\r';
                    ++i;
                    continue;
                }
                return Fail(Where(line_) + "的引号后有多余的字符");
        }
    }
    return true;
}

bool CsvReader::Finish() {
    switch (state_) {
        case State::Quoted:
            return Fail(Where(record_line_) + "的引号没有结束");
        case State::Unquoted:
        case State::QuoteInQuoted:
            state_ = State::FieldStart;
            if (!EndRecord())
                return false;
            break;
        case State::FieldStart:
            if (record_started_) {
                StartCell();  // a record ending in ","
                if (!EndRecord())
                    return false;
            }
            break;
    }
    if (!header_done_)
        return Fail("CSV 文件为空");
    return true;
}

std::unique_ptr<MemoryDataSet> CsvReader::TakeDataSet() {
    std::vector<Field> fields;
    std::vector<Column> columns;
    fields.reserve(columns_);
    columns.reserve(columns_);
    for (size_t i = 0; i < columns_; ++i) {
        fields.push_back(Field{std::move(names_[i]), types_[i]});
        if (types_[i] == FieldType::String)
            columns.push_back(texts_[i].Finish(FieldType::String));
        else
            columns.push_back(std::move(typed_[i]));
    }
    auto ds = std::make_unique<MemoryDataSet>(std::move(fields), std::move(columns));
    (void)ds->Open();
    return ds;
}

}  // namespace

namespace {

// Reads the whole file block by block into `feed`; false with a message on a
// read error or when feed refuses a block.
template <typename Feed>
bool ReadBlocks(int fd, const std::string &path, std::vector<char> &block, std::string &message,
                Feed &&feed) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        message = "读取 CSV 文件出错：" + path + "（" + std::strerror(errno) + "）";
        return false;
    }
    bool first = true;
    while (true) {
        // Fill the block (or reach the end), so that the byte order mark is
        // always whole in the first one.
        size_t got = 0;
        while (got < block.size()) {
            ssize_t r = ::read(fd, block.data() + got, block.size() - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                message = "读取 CSV 文件出错：" + path + "（" + std::strerror(errno) + "）";
                return false;
            }
            if (r == 0)
                break;
            got += static_cast<size_t>(r);
        }
        if (got == 0)
            return true;
        if (!feed(block.data(), got, first))
            return false;
        first = false;
    }
}

size_t ByteOrderMark(const char *p, size_t n, bool first) {
    return first && n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

std::string BadEncoding(const CsvEncoding &encoding, bool detected, int64_t line,
                        const std::string &path) {
    const std::string where = "CSV 文件第 " + std::to_string(line) + " 行";
    if (detected)
        return where + "既不是 UTF-8 也不是 GB18030 编码：" + path;
    return where + "不是 " + (encoding.utf8 ? std::string("UTF-8") : encoding.iconv_name) +
           " 编码：" + path;
}

}  // namespace

std::unique_ptr<MemoryDataSet> OpenCsv(const std::string &path, std::string &message,
                                       std::string_view encoding_name) {
    CsvEncoding encoding;
    if (!ResolveCsvEncoding(encoding_name, encoding, message))
        return nullptr;
    const std::string named = Trim(encoding_name);
    const bool detect = named.empty() || EqualsIgnoringAsciiCase(named, "auto");
    // O_NONBLOCK: a FIFO or a device must not block the open; its type is
    // checked right after, on the open file.
    File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd() < 0) {
        message = "无法打开 CSV 文件：" + path + "（" + std::strerror(errno) + "）";
        return nullptr;
    }
    struct stat st;
    if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
        message = "无法打开 CSV 文件：" + path + "（不是普通文件）";
        return nullptr;
    }
    std::vector<char> block(1 << 20);
    std::string text;       // a block converted to UTF-8
    int64_t utf8_line = 0;  // of the first byte that is not UTF-8, when detecting
    // A file taken for UTF-8 is checked while the first pass reads it; one
    // that is not is read again as GB18030 when the encoding was detected.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CsvReader reader(path);
        std::unique_ptr<CsvTranscoder> transcoder;
        if (!encoding.utf8)
            transcoder = std::make_unique<CsvTranscoder>(encoding.iconv_name);
        Utf8Check check;
        bool bad_utf8 = false;
        auto feed = [&](const char *p, size_t n, bool first) {
            if (transcoder) {
                if (!transcoder->Convert(p, n, text)) {
                    message = BadEncoding(encoding, detect, detect ? utf8_line : transcoder->line(),
                                          path);
                    return false;
                }
                p = text.data();
                n = text.size();
            } else if (reader.pass() == 1 && !check.Feed(p, n)) {
                bad_utf8 = true;
                return false;
            }
            const size_t skip = ByteOrderMark(p, n, first);
            if (!reader.Feed(p + skip, n - skip)) {
                message = reader.message();
                return false;
            }
            return true;
        };
        bool ok = true;
        for (int pass = 1; pass <= 2 && ok; ++pass) {
            if (pass == 2) {
                reader.BeginSecondPass();
                if (transcoder)
                    transcoder->Reset();
            }
            ok = ReadBlocks(file.fd(), path, block, message, feed);
            if (ok && pass == 1 && encoding.utf8 && !check.Finish()) {
                bad_utf8 = true;
                ok = false;
            }
            if (ok && transcoder && !transcoder->Finish()) {
                message =
                    BadEncoding(encoding, detect, detect ? utf8_line : transcoder->line(), path);
                ok = false;
            }
            if (ok && !reader.Finish()) {
                message = reader.message();
                ok = false;
            }
            if (ok && pass == 1)
                reader.WarnAboutTextColumns();
        }
        if (ok)
            return reader.TakeDataSet();
        if (bad_utf8 && detect && attempt == 0) {
            utf8_line = check.line();
            encoding.utf8 = false;
            encoding.iconv_name = "GB18030";
            continue;
        }
        if (bad_utf8)
            message = BadEncoding(encoding, false, check.line(), path);
        return nullptr;
    }
    return nullptr;
}

}  // namespace qrp::host
