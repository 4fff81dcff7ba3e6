// CSV reader: a byte state machine over blocks read from the file, so that
// fields may span blocks and no cell becomes a string of its own. The file is
// read twice: the first pass checks the format and finds each column's type
// and size, the second fills columns reserved to their exact size, so that
// the peak memory is about the size of the finished dataset.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/text.h"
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
            votes_[field_].Note(cell_);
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

std::unique_ptr<MemoryDataSet> OpenCsv(const std::string &path, std::string &message) {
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
    CsvReader reader(path);
    std::vector<char> block(1 << 20);
    for (int pass = 1; pass <= 2; ++pass) {
        if (pass == 2) {
            if (::lseek(file.fd(), 0, SEEK_SET) != 0) {
                message = "读取 CSV 文件出错：" + path + "（" + std::strerror(errno) + "）";
                return nullptr;
            }
            reader.BeginSecondPass();
        }
        bool first = true;
        while (true) {
            // Fill the block (or reach the end), so that the byte order mark
            // is always whole in the first one.
            size_t got = 0;
            while (got < block.size()) {
                ssize_t r = ::read(file.fd(), block.data() + got, block.size() - got);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0) {
                    message = "读取 CSV 文件出错：" + path + "（" + std::strerror(errno) + "）";
                    return nullptr;
                }
                if (r == 0)
                    break;
                got += static_cast<size_t>(r);
            }
            if (got == 0)
                break;
            size_t skip = 0;
            if (first && got >= 3 && std::memcmp(block.data(), "\xEF\xBB\xBF", 3) == 0)
                skip = 3;
            first = false;
            if (!reader.Feed(block.data() + skip, got - skip)) {
                message = reader.message();
                return nullptr;
            }
        }
        if (!reader.Finish()) {
            message = reader.message();
            return nullptr;
        }
    }
    return reader.TakeDataSet();
}

}  // namespace qrp::host
