// CSV reader. The file is read twice: the first pass checks the format and
// counts what each column holds (its type, range, bytes of text, nulls), the
// second converts every cell once and sets it in place in columns allocated
// at their final size, so that the peak memory is about the size of the
// finished dataset. A record is cut into its fields in one scan, and no cell
// becomes a string of its own.
//
// A large UTF-8 file is read by several threads, each pass over stretches of
// whole records: a first scan over equal parts of the file checks the UTF-8
// and finds, from the parity of the quotes before each part, the first line
// end of the part that lies outside quotes. Each stretch's counting then has
// to end exactly where the next one begins; otherwise (a quote inside an
// unquoted field can mislead the parity), and on any error, the file is
// counted again on one thread, so that the result and every message are
// those of reading it from its start, whatever the number of threads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "base/diagnostics.h"
#include "base/float_env.h"
#include "base/text.h"
#include "host/dataset_csv_encoding.h"
#include "host/dataset_csv_read.h"
#include "host/dataset_csv_records.h"
#include "host/dataset_limits.h"
#include "host/dataset_open.h"
#include "host/dataset_parse.h"

namespace qrp::host {

namespace {

constexpr unsigned kAllKinds = kIntegerText | kAmountText | kRealText | kIsoDateText;
constexpr uint64_t kToTheEnd = std::numeric_limits<uint64_t>::max();
// The buffer of each thread's reader: records longer than this double it.
constexpr size_t kStretchBuffer = size_t{256} << 10;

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

// A column of texts is kept as a dictionary when few distinct texts repeat:
// at most this many (two bytes a row), found while it is counted.
constexpr uint32_t kMaxDictionary = 1u << 16;
// The distinct texts a stretch collects for a column are given up when they
// pass this many bytes and half the bytes of the column's texts so far: the
// texts do not repeat enough to be worth it, and the counting holds no more
// than about half the text it has seen.
constexpr size_t kSmallDictionaryBytes = size_t{64} << 10;

// The distinct texts of a column, numbered in the order they first come.
class TextSet {
  public:
    // A quick hash of the first and the last sixteen bytes and the length
    // (texts of names are short; a collision only costs a comparison), of
    // products that do not wait for each other.
    static uint64_t Hash(std::string_view text) {
        const char *p = text.data();
        const size_t n = text.size();
        auto load = [&](size_t at) {
            uint64_t w;
            std::memcpy(&w, p + at, 8);
            return w;
        };
        uint64_t a = 0, b = 0, c = 0, d = 0;
        if (n >= 8) {
            a = load(0);
            b = load(n - 8);
            if (n > 16) {
                c = load(8);
                d = load(n - 16);
            }
        } else if (n > 0) {
            std::memcpy(&a, p, n);
        }
        uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ std::rotl(b * 0xBF58476D1CE4E5B9ull, 23) ^
                     (c * 0x94D049BB133111EBull) ^ std::rotl(d * 0xD6E8FEB86659FD93ull, 41) ^ n;
        h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 32);
    }
    // The number of the text, added when it is new; false when the set is
    // full (then it stays as it was).
    bool Add(std::string_view text, uint64_t hash, uint32_t &number);
    // The number of a text of the set; false for one that is not.
    bool Find(std::string_view text, uint64_t hash, uint32_t &number) const;
    uint32_t size() const { return static_cast<uint32_t>(ends_.size()); }
    uint64_t bytes() const { return texts_.size(); }
    std::string_view at(uint32_t i) const {
        const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return texts_.view(begin, ends_[i] - begin);
    }
    uint64_t hash_at(uint32_t i) const { return hashes_[i]; }
    // The texts back to back and their ends, for a dictionary column.
    ByteBuffer CopyTexts() const {
        ByteBuffer copy;
        copy.Reserve(texts_.size());
        copy.Append(texts_.data(), texts_.size());
        return copy;
    }
    const std::vector<uint32_t> &ends() const { return ends_; }

  private:
    ByteBuffer texts_;
    std::vector<uint32_t> ends_;
    std::vector<uint64_t> hashes_;
    std::vector<uint32_t> slots_;  // number + 1, 0 for a free slot
};

bool TextSet::Find(std::string_view text, uint64_t hash, uint32_t &number) const {
    if (slots_.empty())
        return false;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint32_t slot = slots_[i];
        if (slot == 0)
            return false;
        if (hashes_[slot - 1] == hash && at(slot - 1) == text) {
            number = slot - 1;
            return true;
        }
    }
}

bool TextSet::Add(std::string_view text, uint64_t hash, uint32_t &number) {
    if (Find(text, hash, number))
        return true;
    if (size() == kMaxDictionary)
        return false;
    if ((size() + 1) * 2 > slots_.size()) {
        // Half full at most: rehash into twice the slots.
        std::vector<uint32_t> slots(std::max<size_t>(64, slots_.size() * 2), 0);
        const size_t mask = slots.size() - 1;
        for (uint32_t n = 0; n < size(); ++n) {
            size_t i = hashes_[n] & mask;
            while (slots[i] != 0)
                i = (i + 1) & mask;
            slots[i] = n + 1;
        }
        slots_ = std::move(slots);
    }
    number = size();
    texts_.Append(text.data(), text.size());
    ends_.push_back(static_cast<uint32_t>(texts_.size()));
    hashes_.push_back(hash);
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = number + 1;
    return true;
}

// What a stretch of rows holds of one column.
struct ColumnTally {
    unsigned kinds = kAllKinds;  // the kinds every non-empty text has
    bool values = false;         // a non-empty text
    int64_t empty_unquoted = 0;  // null in any column
    int64_t empty_quoted = 0;    // null in a typed column, an empty text in a text column
    uint64_t text_bytes = 0;
    int64_t int_min = INT64_MAX, int_max = INT64_MIN;
    int64_t amount_min = INT64_MAX, amount_max = INT64_MIN;
    double day_min = INFINITY, day_max = -INFINITY;
    bool whole_days = true;
    // The first text that is no number (its line from 1 within the stretch,
    // 0 for none; the start of its text), and whether a value came first.
    int64_t text_line = 0;
    std::string text;
    bool values_before_text = false;
    // The distinct texts of a column of texts from its first cell on; none
    // when it began with numbers or had too many. With them, the number of
    // each row's text (0 for null), and once the stretches are merged, the
    // number in the whole column of each of these texts.
    std::unique_ptr<TextSet> distinct = std::make_unique<TextSet>();
    std::vector<uint16_t> codes;
    std::vector<uint32_t> numbers;
    // The values of a column of numbers or dates, one a row, of the type its
    // texts so far share (kept_ok false once they are not worth keeping:
    // texts, or integers too large for a double), so that the cells need
    // not be read again.
    Column kept{FieldType::Integer};
    bool kept_ok = true;

    void Note(const CsvCell &cell, int64_t line, std::string &scratch);
    // Adds what a later stretch holds (and numbers its distinct texts).
    void Add(ColumnTally &later);

    void DropKept() {
        kept = Column(FieldType::Integer);
        kept_ok = false;
    }

  private:
    void Keep(const TextClass &c);
};

// Below 2^53 an integer is a double exactly, and a count of ten-thousandths
// divided by 10000 is the double nearest the decimal, as the text reads.
constexpr int64_t kExactInDouble = int64_t{1} << 53;

bool ExactInDouble(int64_t v) {
    return v > -kExactInDouble && v < kExactInDouble;
}

// The type the values of kinds are kept as.
FieldType KeptType(unsigned kinds) {
    if (kinds & kIntegerText)
        return FieldType::Integer;
    if (kinds & kAmountText)
        return FieldType::Currency;
    if (kinds & kRealText)
        return FieldType::Float;
    if (kinds & kIsoDateText)
        return FieldType::DateTime;
    return FieldType::String;
}

// The kept values of one type as values of a wider one: integers as
// amounts, integers or amounts as reals; false when that is not exact.
bool Widen(Column &kept, FieldType to) {
    Column wider(to);
    wider.Reserve(kept.size());
    for (int64_t r = 0; r < kept.size(); ++r) {
        if (kept.IsNull(r)) {
            wider.AppendNull();
            continue;
        }
        const int64_t v = kept.IntAt(r);
        if (to == FieldType::Currency && kept.type() == FieldType::Integer) {
            wider.Append(Value::Currency(v * 10000));  // amounts: within range
        } else if (to == FieldType::Float && ExactInDouble(v)) {
            wider.Append(Value::Float(kept.type() == FieldType::Currency
                                          ? static_cast<double>(v) / 10000.0
                                          : static_cast<double>(v)));
        } else {
            return false;
        }
    }
    kept = std::move(wider);
    return true;
}

void ColumnTally::Keep(const TextClass &c) {
    const FieldType type = KeptType(kinds);
    if (type == FieldType::String || (type != kept.type() && !Widen(kept, type))) {
        DropKept();
        return;
    }
    switch (type) {
        case FieldType::Integer:
            kept.Append(Value::Integer(c.integer));
            return;
        case FieldType::Currency:
            kept.Append(Value::Currency(c.amount));
            return;
        case FieldType::Float:
            if (c.kinds & kIntegerText) {
                if (!ExactInDouble(c.integer))
                    break;
                kept.Append(Value::Float(static_cast<double>(c.integer)));
            } else if (c.kinds & kAmountText) {
                if (!ExactInDouble(c.amount))
                    break;
                kept.Append(Value::Float(static_cast<double>(c.amount) / 10000.0));
            } else {
                kept.Append(Value::Float(c.real));
            }
            return;
        case FieldType::DateTime:
            kept.Append(Value::DateTime(c.days));
            return;
        default:
            break;
    }
    DropKept();
}

void ColumnTally::Note(const CsvCell &cell, int64_t line, std::string &scratch) {
    const size_t size = cell.text_size();
    text_bytes += size;
    // A text of a column of texts (from its first value on) counts among
    // its distinct texts.
    auto distinct_text = [&](std::string_view text) {
        uint32_t number;
        if (!distinct->Add(text, TextSet::Hash(text), number) ||
            (distinct->bytes() > kSmallDictionaryBytes && distinct->bytes() * 2 > text_bytes)) {
            distinct.reset();
            std::vector<uint16_t>().swap(codes);
            return;
        }
        codes.push_back(static_cast<uint16_t>(number));
    };
    if (size == 0) {
        ++(cell.quoted ? empty_quoted : empty_unquoted);
        if (cell.quoted && distinct)
            distinct_text({});  // an empty text, or null if the column is not one of texts
        else if (distinct)
            codes.push_back(0);  // null
        if (kept_ok)
            kept.AppendNull();
        return;
    }
    const std::string_view text = cell.Text(scratch);
    if (kinds != 0) {
        TextClass c;
        ClassifyText(text, c);
        // Every number is a real: the first text that is none ends them.
        if ((kinds & kRealText) && !(c.kinds & kRealText)) {
            text_line = line;
            // The warning shows at most 40 bytes of it.
            this->text.assign(text.substr(0, 48));
            values_before_text = values;
        }
        kinds &= c.kinds;
        if (kinds & kIntegerText) {
            int_min = std::min(int_min, c.integer);
            int_max = std::max(int_max, c.integer);
        }
        if (kinds & kAmountText) {
            amount_min = std::min(amount_min, c.amount);
            amount_max = std::max(amount_max, c.amount);
        }
        if (kinds & kIsoDateText) {
            day_min = std::min(day_min, c.days);
            day_max = std::max(day_max, c.days);
            whole_days =
                whole_days && c.days == std::trunc(c.days) && std::fabs(c.days) <= 2147483647.0;
        }
        // Values that could be numbers or dates came before the texts.
        if (distinct && (kinds != 0 || values)) {
            distinct.reset();
            std::vector<uint16_t>().swap(codes);
        }
        if (kept_ok)
            Keep(c);
    }
    if (distinct)
        distinct_text(text);
    values = true;
}

void ColumnTally::Add(ColumnTally &later) {
    if (text_line == 0 && later.text_line != 0) {
        text_line = later.text_line;  // the caller makes it a line of the file
        text = later.text;
        values_before_text = values || later.values_before_text;
    }
    kinds &= later.kinds;
    values = values || later.values;
    empty_unquoted += later.empty_unquoted;
    empty_quoted += later.empty_quoted;
    text_bytes += later.text_bytes;
    int_min = std::min(int_min, later.int_min);
    int_max = std::max(int_max, later.int_max);
    amount_min = std::min(amount_min, later.amount_min);
    amount_max = std::max(amount_max, later.amount_max);
    day_min = std::min(day_min, later.day_min);
    day_max = std::max(day_max, later.day_max);
    whole_days = whole_days && later.whole_days;
    // The distinct texts of the whole column, in the order they first come.
    if (distinct && later.distinct) {
        later.numbers.resize(later.distinct->size());
        for (uint32_t i = 0; distinct && i < later.distinct->size(); ++i) {
            if (!distinct->Add(later.distinct->at(i), later.distinct->hash_at(i), later.numbers[i]))
                distinct.reset();
        }
    } else {
        distinct.reset();
    }
}

FieldType TypeOf(const ColumnTally &t) {
    if (!t.values)
        return FieldType::String;
    if (t.kinds & kIntegerText)
        return FieldType::Integer;
    if (t.kinds & kAmountText)
        return FieldType::Currency;
    if (t.kinds & kRealText)
        return FieldType::Float;
    if (t.kinds & kIsoDateText)
        return FieldType::DateTime;
    return FieldType::String;
}

ColumnShape ShapeOf(const ColumnTally &t, FieldType type, int64_t rows) {
    ColumnShape shape;
    shape.type = type;
    shape.rows = rows;
    shape.nulls = t.empty_unquoted > 0 || (type != FieldType::String && t.empty_quoted > 0);
    switch (type) {
        case FieldType::Integer:
            shape.min = t.int_min;
            shape.max = t.int_max;
            break;
        case FieldType::Currency:
            shape.min = t.amount_min;
            shape.max = t.amount_max;
            break;
        case FieldType::DateTime:
            shape.whole_days = t.whole_days;
            if (t.whole_days) {
                shape.min = static_cast<int64_t>(t.day_min);
                shape.max = static_cast<int64_t>(t.day_max);
            }
            break;
        case FieldType::String:
            shape.text_bytes = static_cast<size_t>(t.text_bytes);
            break;
        default:
            break;
    }
    if (shape.min > shape.max)
        shape.min = shape.max = 0;  // no values
    return shape;
}

// Records from one start: the first record at `begin` of the file, the last
// the one that starts before `end` (kToTheEnd: the file's last).
struct Stretch {
    uint64_t begin = 0, end = kToTheEnd;
    int64_t first_line = 1;  // of its first record
    // Counted
    int64_t rows = 0;
    int64_t lines = 0;
    std::vector<ColumnTally> columns;
    bool failed = false;
    // Filled
    int64_t first_row = 0;
    std::vector<uint64_t> text_at;  // where its texts of each column begin
};

// The threads a large file is read with: QRP_THREADS when it is set to a
// count, else the usable processors, at most 16.
int ReaderThreads() {
    if (const char *env = std::getenv("QRP_THREADS"); env && *env) {
        const int n = std::atoi(env);
        if (n >= 1)
            return std::min(n, 64);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int usable = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        usable = CPU_COUNT(&set);
    if (usable <= 0)
        usable = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(usable, 1, 16);
}

// fn(i) for i in [0, count), each on a thread of its own (0 on the caller's);
// the first exception is thrown again once all have ended.
template <typename Fn>
void OnThreads(size_t count, Fn &&fn) {
    std::vector<std::exception_ptr> errors(count);
    diag::LogScope::Queue *const log = diag::CurrentLogQueue();
    auto run = [&](size_t i) {
        const diag::ForwardLog forward(log);
        try {
            fn(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back([&run, i] {
                base::UseLibraryFloatingPoint();
                run(i);
            });
        } catch (const std::system_error &) {
            run(i);  // no thread to be had: here, then
        }
    }
    run(0);
    for (std::thread &t : threads)
        t.join();
    for (std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
}

std::string Where(int64_t line) {
    return "CSV 文件第 " + std::to_string(line) + " 行";
}

class CsvReader {
  public:
    CsvReader(int fd, const std::string &path, uint64_t size, const CsvReadOptions &options)
        : fd_(fd), path_(path), size_(size), options_(options) {}

    // Reads the file in UTF-8 (on several threads when it is large enough)
    // or, with a transcoder, converted from its encoding.
    std::unique_ptr<MemoryDataSet> Read(CsvTranscoder *transcoder);
    int stretches() const { return static_cast<int>(stretches_.size()); }
    const std::string &message() const { return message_; }
    bool bad_encoding() const { return bad_encoding_; }
    int64_t encoding_line() const { return check_.line(); }

  private:
    // The header: the names, checked (on a second reading, only their
    // count); lines: those it and the blank lines before it take.
    bool ReadHeader(CsvRecordReader &reader, int64_t &lines);
    // Counts the records of a stretch; on several threads an error only
    // fails the stretch, and the file is then counted on one.
    bool Count(CsvRecordReader &reader, Stretch &s, std::string &message, bool one_thread);
    bool Fill(CsvRecordReader &reader, const Stretch &s, std::vector<Column> &columns,
              bool one_thread);
    bool CountInParallel();
    bool Plan(std::vector<uint64_t> &starts);
    void Warn() const;
    bool Fail(std::string text) {
        message_ = std::move(text) + "：" + path_;
        return false;
    }
    bool Failed(CsvError error, int64_t line, int64_t more_lines);
    bool Modified() { return Fail("CSV 文件在读取过程中被修改"); }

    int fd_;
    const std::string &path_;
    uint64_t size_;
    const CsvReadOptions &options_;
    uint64_t data_start_ = 0;  // after a byte order mark
    CsvTranscoder *transcoder_ = nullptr;
    Utf8Check check_;
    bool bad_encoding_ = false;
    std::string message_;
    std::vector<std::string> names_;
    uint64_t header_end_ = 0;
    int64_t header_lines_ = 0;
    std::vector<Stretch> stretches_;
    std::vector<ColumnTally> tally_;  // of the whole file
    std::vector<char> done_;          // columns complete before they are filled
    int64_t rows_ = 0;
};

bool CsvReader::Failed(CsvError error, int64_t line, int64_t more_lines) {
    switch (error) {
        case CsvError::UnclosedQuote:
            return Fail(Where(line) + "的引号没有结束");
        case CsvError::AfterQuote:
            return Fail(Where(line + more_lines) + "的引号后有多余的字符");
        case CsvError::TooManyFields:
            return Fail(Where(line) + "的字段多于标题行的 " + std::to_string(names_.size()) +
                        " 个");
        case CsvError::Encoding:
            bad_encoding_ = true;
            return false;
        case CsvError::Read:  // the message is set
        case CsvError::None:
            break;
    }
    return false;
}

bool CsvReader::ReadHeader(CsvRecordReader &reader, int64_t &lines) {
    std::vector<CsvCell> cells;
    std::string scratch;
    lines = 0;
    while (true) {
        int64_t n = 0;
        CsvError error = CsvError::None;
        const CsvStep step = reader.Next(SIZE_MAX, cells, n, error, message_);
        if (step == CsvStep::Error)
            return Failed(error, 1 + lines, n);
        if (step == CsvStep::End)
            return Fail("CSV 文件为空");
        lines += n;
        if (step != CsvStep::Record)
            continue;
        std::vector<std::string> names;
        for (const CsvCell &cell : cells) {
            names.push_back(Trim(cell.Text(scratch)));
            if (names.back().empty())
                return Fail("CSV 文件的标题行有空的字段名");
        }
        if (auto duplicate = FirstDuplicateName(names))
            return Fail("CSV 文件的标题行中字段名重复（" + *duplicate + "）");
        if (names_.empty())
            names_ = std::move(names);
        else if (names.size() != names_.size())
            return Modified();
        return true;
    }
}

bool CsvReader::Count(CsvRecordReader &reader, Stretch &s, std::string &message, bool one_thread) {
    const size_t columns = names_.size();
    s.columns.clear();
    s.columns.resize(columns);
    std::vector<CsvCell> cells;
    cells.reserve(columns);
    std::string scratch;
    const int64_t max_rows = MaxDataSetRows();
    // One thread reports every error; a stretch of several only fails.
    auto fail = [&](auto &&report) {
        s.failed = true;
        return one_thread ? report() : false;
    };
    while (reader.offset() < s.end - s.begin) {
        const int64_t line = s.first_line + s.lines;
        int64_t n = 0;
        CsvError error = CsvError::None;
        const CsvStep step = reader.Next(columns, cells, n, error, message);
        if (step == CsvStep::End)
            break;
        if (step == CsvStep::Error)
            return fail([&] { return Failed(error, line, n); });
        s.lines += n;
        if (step == CsvStep::Blank)
            continue;
        for (size_t i = 0; i < cells.size(); ++i) {
            ColumnTally &t = s.columns[i];
            t.Note(cells[i], s.lines - n + 1, scratch);
            if (one_thread && t.text_bytes > Column::kMaxArena) {
                return fail([&] {
                    return Fail("CSV 文件第 " + std::to_string(i + 1) + " 列的文本超过 4 GiB");
                });
            }
        }
        if (cells.size() != columns) {
            return fail([&] {
                return Fail(Where(line) + "只有 " + std::to_string(cells.size()) +
                            " 个字段，标题行有 " + std::to_string(columns) + " 个");
            });
        }
        if (++s.rows > max_rows) {
            return fail(
                [&] { return Fail("CSV 文件的记录超过 " + std::to_string(max_rows) + " 条"); });
        }
    }
    // A stretch must end where the next begins, at a record's start.
    if (s.end != kToTheEnd && reader.offset() != s.end - s.begin)
        s.failed = true;
    return !s.failed;
}

// Sets a row of a column from the value the counting kept of it, converted
// to the column's type; false when it must be read from its text (an
// integer or amount of another stretch that a double cannot hold exactly).
bool SetKept(Column &c, int64_t row, const Column &kept, int64_t at) {
    switch (c.type()) {
        case FieldType::Integer:
            if (kept.type() != FieldType::Integer)
                return false;
            c.SetInt(row, kept.IntAt(at));
            return true;
        case FieldType::Currency:
            if (kept.type() == FieldType::Currency)
                c.SetInt(row, kept.IntAt(at));
            else if (kept.type() == FieldType::Integer)
                c.SetInt(row, kept.IntAt(at) * 10000);
            else
                return false;
            return true;
        case FieldType::Float: {
            if (kept.type() == FieldType::Float) {
                c.SetReal(row, kept.RealAt(at));
                return true;
            }
            if (kept.type() != FieldType::Integer && kept.type() != FieldType::Currency)
                return false;
            const int64_t v = kept.IntAt(at);
            if (!ExactInDouble(v))
                return false;
            c.SetReal(row, kept.type() == FieldType::Currency ? static_cast<double>(v) / 10000.0
                                                              : static_cast<double>(v));
            return true;
        }
        case FieldType::DateTime: {
            if (kept.type() != FieldType::DateTime)
                return false;
            const double days = kept.Get(at).AsDateTime();
            if (c.HoldsInts())
                c.SetInt(row, static_cast<int64_t>(days));
            else
                c.SetReal(row, days);
            return true;
        }
        default:
            return false;
    }
}

// Converts and sets every cell of a stretch in place; false when the file
// no longer holds what was counted (with a message on one thread).
bool CsvReader::Fill(CsvRecordReader &reader, const Stretch &s, std::vector<Column> &columns,
                     bool one_thread) {
    const size_t count = names_.size();
    std::vector<CsvCell> cells;
    cells.reserve(count);
    std::string scratch;
    std::string message;
    auto modified = [&] { return one_thread ? Modified() : false; };
    // Where each column's next text goes, and where its texts of this
    // stretch end.
    for (size_t i = 0; i < count; ++i) {
        if ((columns[i].IsDictionary() &&
             s.columns[i].codes.size() != static_cast<size_t>(s.rows)) ||
            (!done_[i] && s.columns[i].kept_ok && s.columns[i].kept.size() != s.rows &&
             columns[i].type() != FieldType::String))
            return modified();
    }
    std::vector<uint64_t> at = s.text_at;
    std::vector<uint64_t> end(count);
    for (size_t i = 0; i < count; ++i) {
        if (columns[i].type() == FieldType::String && !columns[i].IsDictionary())
            end[i] = s.text_at[i] + s.columns[i].text_bytes;
        else
            end[i] = s.text_at[i];  // no texts kept
    }
    int64_t row = 0;
    while (reader.offset() < s.end - s.begin) {
        int64_t n = 0;
        CsvError error = CsvError::None;
        const CsvStep step = reader.Next(count, cells, n, error, message);
        if (step == CsvStep::End)
            break;
        if (step == CsvStep::Error) {
            if (error == CsvError::Read && one_thread) {
                message_ = message;
                return false;
            }
            return modified();
        }
        if (step == CsvStep::Blank)
            continue;
        if (cells.size() != count || row >= s.rows)
            return modified();
        const int64_t r = s.first_row + row++;
        for (size_t i = 0; i < count; ++i) {
            if (done_[i])
                continue;
            Column &c = columns[i];
            const CsvCell &cell = cells[i];
            const size_t size = cell.text_size();
            if (c.IsDictionary()) {
                // The number the counting found for the row's text.
                if (size == 0 && !cell.quoted) {
                    if (!c.HasNullBitmap())
                        return modified();
                    c.SetNull(r);
                    continue;
                }
                const ColumnTally &t = s.columns[i];
                const uint32_t number = t.numbers[t.codes[static_cast<size_t>(row - 1)]];
                if (c.Entry(number).size() != size)
                    return modified();
                c.SetCode(r, number);
                continue;
            }
            if (c.type() == FieldType::String) {
                if (at[i] + size > end[i] || (size == 0 && !cell.quoted && !c.HasNullBitmap()))
                    return modified();
                cell.CopyText(c.TextData() + at[i]);
                at[i] += size;
                c.SetTextEnd(r, static_cast<uint32_t>(at[i]));
                if (size == 0 && !cell.quoted)
                    c.SetNull(r);
                continue;
            }
            if (size == 0) {
                if (!c.HasNullBitmap())
                    return modified();
                c.SetNull(r);
                continue;
            }
            const ColumnTally &local = s.columns[i];
            if (local.kept_ok && SetKept(c, r, local.kept, row - 1))
                continue;
            const std::string_view text = cell.Text(scratch);
            const ColumnTally &t = tally_[i];
            switch (c.type()) {
                case FieldType::Integer: {
                    int64_t v;
                    if (!ParseInteger(text, v) || v < t.int_min || v > t.int_max)
                        return modified();
                    c.SetInt(r, v);
                    break;
                }
                case FieldType::Currency: {
                    int64_t v;
                    if (!ParseCurrency(text, v) || v < t.amount_min || v > t.amount_max)
                        return modified();
                    c.SetInt(r, v);
                    break;
                }
                case FieldType::Float: {
                    double v;
                    if (!ParseDecimal(text, v))
                        return modified();
                    c.SetReal(r, v);
                    break;
                }
                case FieldType::DateTime: {
                    qrp::DateTime v;
                    if (!ParseIsoDateTime(text, v))
                        return modified();
                    if (!c.HoldsInts()) {
                        c.SetReal(r, v);
                        break;
                    }
                    if (v != std::trunc(v) || v < t.day_min || v > t.day_max)
                        return modified();
                    c.SetInt(r, static_cast<int64_t>(v));
                    break;
                }
                default:
                    return modified();
            }
        }
    }
    if (row != s.rows || at != end)
        return modified();
    return true;
}

void CsvReader::Warn() const {
    for (size_t i = 0; i < names_.size(); ++i) {
        const ColumnTally &t = tally_[i];
        if (t.text_line == 0 || !t.values_before_text || TypeOf(t) != FieldType::String)
            continue;
        // A long cell is cut at a character boundary.
        size_t cut = std::min<size_t>(t.text.size(), 40);
        while (cut < t.text.size() && (static_cast<unsigned char>(t.text[cut]) & 0xC0) == 0x80)
            --cut;
        diag::Warn(Where(t.text_line) + "第 " + std::to_string(i + 1) + " 列（" + names_[i] +
                   "）的值“" + t.text.substr(0, cut) + "”不是数字，这一列按文本读取：" + path_);
    }
}

// The first scan of a parallel read: the UTF-8 of each part, and the first
// line end of each part after an even and after an odd count of quotes.
struct PartScan {
    uint64_t quotes = 0;
    uint64_t first_line_end[2] = {kToTheEnd, kToTheEnd};
    bool utf8 = true;
    bool read = true;
};

void ScanPart(int fd, uint64_t begin, uint64_t end, uint64_t size, PartScan &out) {
    constexpr size_t kBlock = kStretchBuffer;
    std::vector<char> block(kBlock + 8);
    Utf8Check check;
    // A sequence that starts before the part is the previous part's: skip
    // its rest. It starts at most three bytes back.
    uint64_t from = begin;
    if (begin > 0) {
        char back[4];
        const uint64_t at = begin >= 3 ? begin - 3 : 0;
        const ssize_t got =
            ::pread(fd, back, static_cast<size_t>(begin - at), static_cast<off_t>(at));
        if (got != static_cast<ssize_t>(begin - at)) {
            out.read = false;
            return;
        }
        for (uint64_t k = begin; k > at; --k) {
            const auto b = static_cast<unsigned char>(back[k - 1 - at]);
            if ((b & 0xC0) == 0x80)
                continue;
            const uint64_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            from = std::max(begin, k - 1 + length);
            break;
        }
    }
    bool in_quotes = false;
    for (uint64_t pos = begin; pos < end;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, end - pos));
        const ssize_t got = ::pread(fd, block.data(), want, static_cast<off_t>(pos));
        if (got <= 0) {
            out.read = false;
            return;
        }
        const char *p = block.data();
        const size_t n = static_cast<size_t>(got);
        // Most blocks hold no quote: only the first line end can matter
        // there, and memchr finds both a quote and a line end a vector at a
        // time.
        if (!std::memchr(p, '"', n)) {
            const void *line_end =
                out.first_line_end[in_quotes] == kToTheEnd ? std::memchr(p, '\n', n) : nullptr;
            if (line_end)
                out.first_line_end[in_quotes] =
                    pos + static_cast<uint64_t>(static_cast<const char *>(line_end) - p);
        } else {
            for (size_t i = 0; i < n; ++i) {
                if (p[i] == '"') {
                    in_quotes = !in_quotes;
                    ++out.quotes;
                } else if (p[i] == '\n' && out.first_line_end[in_quotes] == kToTheEnd) {
                    out.first_line_end[in_quotes] = pos + i;
                }
            }
        }
        const size_t skip = pos < from ? static_cast<size_t>(std::min<uint64_t>(from - pos, n)) : 0;
        if (out.utf8 && !check.Feed(p + skip, n - skip))
            out.utf8 = false;
        pos += n;
    }
    // The last sequence may end in the next part.
    for (uint64_t pos = end; out.utf8 && !check.Finish(); ++pos) {
        char b;
        if (pos >= size || ::pread(fd, &b, 1, static_cast<off_t>(pos)) != 1 || !check.Feed(&b, 1))
            out.utf8 = false;
    }
}

// Stretch starts after the header: false when the file is not worth it or
// not UTF-8 (then it is read on one thread, which tells why).
bool CsvReader::Plan(std::vector<uint64_t> &starts) {
    const uint64_t parts =
        std::min<uint64_t>(options_.threads, (size_ - header_end_) /
                                                 std::max<uint64_t>(1, options_.min_stretch_bytes));
    // Each stretch tallies every column: a file of very many columns and
    // few rows is read on one thread.
    if (parts < 2 || names_.size() * sizeof(ColumnTally) * parts > (size_ - header_end_) / 4)
        return false;
    std::vector<PartScan> scans(parts);
    std::vector<uint64_t> bounds(parts + 1);
    for (uint64_t i = 0; i <= parts; ++i)
        bounds[i] = i == 0       ? 0
                    : i == parts ? size_
                                 : header_end_ + (size_ - header_end_) / parts * i;
    OnThreads(parts, [&](size_t i) { ScanPart(fd_, bounds[i], bounds[i + 1], size_, scans[i]); });
    starts.assign(1, header_end_);
    uint64_t quotes = 0;
    for (uint64_t i = 0; i < parts; ++i) {
        if (!scans[i].utf8 || !scans[i].read)
            return false;
        const uint64_t line_end = scans[i].first_line_end[quotes & 1];
        if (i > 0 && line_end != kToTheEnd && line_end + 1 > starts.back() && line_end + 1 < size_)
            starts.push_back(line_end + 1);
        quotes += scans[i].quotes;
    }
    return starts.size() > 1;
}

bool CsvReader::CountInParallel() {
    std::vector<uint64_t> starts;
    if (!Plan(starts))
        return false;
    std::vector<Stretch> stretches(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        stretches[i].begin = starts[i];
        stretches[i].end = i + 1 < starts.size() ? starts[i + 1] : kToTheEnd;
    }
    OnThreads(stretches.size(), [&](size_t i) {
        CsvFileSource source(fd_, path_, stretches[i].begin);
        CsvRecordReader reader(source, kStretchBuffer);
        std::string message;
        Count(reader, stretches[i], message, false);
    });
    int64_t rows = 0;
    for (Stretch &s : stretches) {
        if (s.failed)
            return false;
        rows += s.rows;
    }
    // The caps are told by the reading on one thread, at the record that
    // passes them.
    if (rows > MaxDataSetRows())
        return false;
    stretches_ = std::move(stretches);
    return true;
}

std::unique_ptr<MemoryDataSet> CsvReader::Read(CsvTranscoder *transcoder) {
    transcoder_ = transcoder;
    if (!transcoder_) {
        char bom[3];
        if (size_ >= 3 && ::pread(fd_, bom, 3, 0) == 3 && std::memcmp(bom, "\xEF\xBB\xBF", 3) == 0)
            data_start_ = 3;
    }
    // The header, from a source that goes on with the records when they are
    // read on one thread.
    std::unique_ptr<CsvSource> source;
    if (transcoder_)
        source = std::make_unique<CsvTranscodedSource>(fd_, path_, *transcoder_);
    else
        source = std::make_unique<CsvFileSource>(fd_, path_, data_start_, &check_);
    auto reader = std::make_unique<CsvRecordReader>(*source);
    if (!ReadHeader(*reader, header_lines_))
        return nullptr;
    header_end_ = data_start_ + reader->offset();

    const bool parallel = !transcoder_ && options_.threads > 1 && CountInParallel();
    if (!parallel) {
        stretches_.clear();
        stretches_.emplace_back();
        stretches_[0].begin = header_end_;
        stretches_[0].first_line = 1 + header_lines_;
        if (!Count(*reader, stretches_[0], message_, true))
            return nullptr;
    }
    reader.reset();
    source.reset();

    // The whole file's tally, and where each stretch's rows and texts go.
    const size_t count = names_.size();
    tally_.clear();
    tally_.resize(count);
    int64_t line = 1 + header_lines_;
    std::vector<uint64_t> text_at(count, 0);
    for (Stretch &s : stretches_) {
        s.first_row = rows_;
        s.text_at = text_at;
        rows_ += s.rows;
        for (size_t i = 0; i < count; ++i) {
            ColumnTally &t = s.columns[i];
            if (t.text_line != 0)
                t.text_line += line - 1;
            tally_[i].Add(t);
            t.distinct.reset();
            text_at[i] += t.text_bytes;
        }
        line += s.lines;
    }
    std::vector<Field> fields(count);
    std::vector<Column> columns;
    columns.reserve(count);
    done_.assign(count, 0);
    std::vector<char> &done = done_;
    for (size_t i = 0; i < count; ++i) {
        if (tally_[i].text_bytes > Column::kMaxArena) {
            Fail("CSV 文件第 " + std::to_string(i + 1) + " 列的文本超过 4 GiB");
            return nullptr;
        }
        fields[i] = Field{names_[i], TypeOf(tally_[i])};
        const ColumnShape shape = ShapeOf(tally_[i], fields[i].type, rows_);
        const TextSet *distinct = tally_[i].distinct.get();
        // A dictionary when it holds the texts in at most three quarters of
        // the bytes: the distinct texts with their ends and a code a row.
        const int width = distinct && distinct->size() <= 256 ? 1 : 2;
        if (shape.type == FieldType::String && distinct &&
            (distinct->bytes() + 4 * uint64_t{distinct->size()} + uint64_t(width) * rows_) * 4 <
                (shape.text_bytes + 4 * uint64_t(rows_)) * 3) {
            columns.push_back(Column::Dictionary(distinct->CopyTexts(), distinct->ends(), rows_,
                                                 shape.nulls, shape.text_bytes));
        } else {
            for (Stretch &st : stretches_) {
                std::vector<uint16_t>().swap(st.columns[i].codes);
                std::vector<uint32_t>().swap(st.columns[i].numbers);
            }
            ColumnTally &only = stretches_[0].columns[i];
            if (stretches_.size() == 1 && only.kept_ok && only.kept.type() == shape.type &&
                only.kept.size() == rows_) {
                // Read on one thread, the values the counting kept are the
                // column.
                only.kept.Compact();
                columns.push_back(std::move(only.kept));
                only.DropKept();
                done[i] = 1;
            } else {
                columns.push_back(Column::Allocate(shape));
            }
        }
        tally_[i].distinct.reset();
    }
    Warn();

    bool ok = true;
    if (stretches_.size() == 1) {
        std::unique_ptr<CsvSource> again;
        if (transcoder_) {
            transcoder_->Reset();
            again = std::make_unique<CsvTranscodedSource>(fd_, path_, *transcoder_);
        } else {
            again = std::make_unique<CsvFileSource>(fd_, path_, data_start_);
        }
        CsvRecordReader reread(*again);
        int64_t lines;
        ok = ReadHeader(reread, lines) && Fill(reread, stretches_[0], columns, true);
        std::vector<ColumnTally>().swap(stretches_[0].columns);
    } else {
        std::vector<char> filled(stretches_.size(), 0);
        OnThreads(stretches_.size(), [&](size_t i) {
            CsvFileSource part(fd_, path_, stretches_[i].begin);
            CsvRecordReader reread(part, kStretchBuffer);
            filled[i] = Fill(reread, stretches_[i], columns, false);
            std::vector<ColumnTally>().swap(stretches_[i].columns);
        });
        ok = std::all_of(filled.begin(), filled.end(), [](char f) { return f != 0; });
        if (!ok)
            Modified();
    }
    if (!ok)
        return nullptr;
    auto ds = std::make_unique<MemoryDataSet>(std::move(fields), std::move(columns));
    (void)ds->Open();
    return ds;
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
    CsvReadOptions options;
    options.threads = ReaderThreads();
    return ReadCsv(path, message, encoding_name, options);
}

std::unique_ptr<MemoryDataSet> ReadCsv(const std::string &path, std::string &message,
                                       std::string_view encoding_name,
                                       const CsvReadOptions &options, int *stretches) {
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
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    int64_t utf8_line = 0;  // of the first byte that is not UTF-8, when detecting
    // A file taken for UTF-8 is checked while it is first read; one that is
    // not is read again as GB18030 when the encoding was detected.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<CsvTranscoder> transcoder;
        if (!encoding.utf8)
            transcoder = std::make_unique<CsvTranscoder>(encoding.iconv_name);
        CsvReader reader(file.fd(), path, size, options);
        auto ds = reader.Read(transcoder.get());
        if (stretches)
            *stretches = reader.stretches();
        if (ds)
            return ds;
        if (!reader.bad_encoding()) {
            message = reader.message();
            return nullptr;
        }
        if (transcoder) {
            message = BadEncoding(encoding, detect, detect ? utf8_line : transcoder->line(), path);
            return nullptr;
        }
        if (detect && attempt == 0) {
            utf8_line = reader.encoding_line();
            encoding.utf8 = false;
            encoding.iconv_name = "GB18030";
            continue;
        }
        message = BadEncoding(encoding, false, reader.encoding_line(), path);
        return nullptr;
    }
    return nullptr;
}

}  // namespace qrp::host
