/*
 * Builds a column in one of two ways and rebuilds it when its layout no longer fits. Allocate and
 * Dictionary fix the size first, and rows are then set by number without moving a buffer, which
 * lets several threads fill them. Append instead grows the column row by row and may move or
 * re-encode the whole of it, so it needs the column to itself. An integer cell can only be read
 * with the width_ and base_ it was stored with, so a change to either means storing the rows
 * again. Compact belongs after the last append.
 */
#include "host/dataset_column.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qrp::host {

namespace {

// Narrowest signed width holding v: -128 takes 1 byte, 128 takes 2 and 40000 takes 4.
int WidthFor(int64_t v) {
    if (v >= INT8_MIN && v <= INT8_MAX)
        return 1;
    if (v >= INT16_MIN && v <= INT16_MAX)
        return 2;
    if (v >= INT32_MIN && v <= INT32_MAX)
        return 4;
    return 8;
}

int64_t LowestOfWidth(int width) {
    return width == 1 ? INT8_MIN : width == 2 ? INT16_MIN : width == 4 ? INT32_MIN : INT64_MIN;
}

bool IsIntType(FieldType t) {
    return t == FieldType::Integer || t == FieldType::Currency || t == FieldType::Boolean;
}

// A date-time kept as a count of days: whole, not -0, and well within the
// range of the widths.
bool IsWholeDay(double v) {
    // NaN fails the first comparison; infinity passes it and is stopped by the bound. -0 is
    // refused because an integer would lose its sign.
    return v == std::trunc(v) && std::fabs(v) <= 2147483647.0 && !(v == 0 && std::signbit(v));
}

}  // namespace

void ByteBuffer::Reserve(size_t n) {
    if (n <= capacity_)
        return;
    auto bigger = std::make_unique_for_overwrite<char[]>(n);
    if (size_)
        std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = n;
}

void ByteBuffer::Grow(size_t need) {
    // Growing by half keeps repeated appends cheap, and the 64 gets an empty buffer started: a
    // need of 10 gives 64 bytes, then a need of 65 gives 64 + 32 + 64 = 160.
    Reserve(std::max(need, capacity_ + capacity_ / 2 + 64));
}

// A date-time column starts out as whole days and leaves that form at the first value with a part
// of a day.
Column::Column(FieldType type)
    : type_(type), ints_held_(IsIntType(type) || type == FieldType::DateTime) {}

Column Column::FromTexts(ByteBuffer arena, std::vector<uint32_t> ends,
                         std::vector<uint64_t> nulls) {
    Column c(FieldType::String);
    c.size_ = static_cast<int64_t>(ends.size());
    c.arena_ = std::move(arena);
    c.ends_ = std::move(ends);
    c.nulls_ = std::move(nulls);
    return c;
}

Column Column::Allocate(const ColumnShape &shape) {
    Column c(shape.type);
    const size_t rows = static_cast<size_t>(shape.rows);
    c.size_ = shape.rows;
    // The bitmap gets its full size now, 65 rows taking two words, because SetNull does not grow
    // it.
    if (shape.nulls)
        c.nulls_.assign((rows + 63) / 64, 0);
    if (shape.type == FieldType::DateTime && !shape.whole_days)
        c.ints_held_ = false;
    if (c.ints_held_) {
        c.ChooseWidth(shape.min, shape.max);
        c.SizeInts(rows * c.width_, true);
    } else if (shape.type == FieldType::String) {
        c.arena_.Reserve(shape.text_bytes);
        c.arena_.Resize(shape.text_bytes);
        c.ends_.resize(rows);
    } else {
        c.reals_.resize(rows);
    }
    return c;
}

// Example: the days 45292 to 45657 need 4 bytes as they are, but their span of 365 fits 2. The
// base becomes 45292 + 32768 = 78060, and the offsets run from -32768 to -32403.
void Column::ChooseWidth(int64_t min, int64_t max) {
    // Offsets from a base when they are narrower than the values themselves
    // (the days of one year fit two bytes, not four): the smallest value is
    // stored as the lowest offset of the width (or the largest as the
    // highest, near the top of the range).
    SetWidth(std::max(WidthFor(min), WidthFor(max)));
    base_ = 0;
    // Unsigned, since the signed difference could overflow, as from INT64_MIN to INT64_MAX.
    uint64_t span = static_cast<uint64_t>(max) - static_cast<uint64_t>(min);
    const int width = span <= 0xFF ? 1 : span <= 0xFFFF ? 2 : span <= 0xFFFFFFFF ? 4 : 8;
    const int64_t lowest = LowestOfWidth(width), highest = -(lowest + 1);
    int64_t base;
    // For a min close to INT64_MAX, min - lowest overflows, and the base is taken from max
    // instead. The second call then overwrites what the first left in base.
    if (width < width_ && (!__builtin_sub_overflow(min, lowest, &base) ||
                           !__builtin_sub_overflow(max, highest, &base))) {
        SetWidth(width);
        base_ = base;
    }
}

// IntAt loads eight bytes whatever the width, so the slack must be there after each resize. With
// ten rows of one byte, reading row 9 touches bytes 9 to 16.
void Column::SizeInts(size_t bytes, bool exact) {
    if (ints_.capacity() < bytes + 8)
        ints_.Reserve(exact ? bytes + 8 : std::max(bytes + 8, ints_.capacity() * 3 / 2 + 64));
    ints_.Resize(bytes);
    std::memset(ints_.data() + bytes, 0, 8);
}

Column Column::Dictionary(ByteBuffer texts, std::vector<uint32_t> ends, int64_t rows, bool nulls,
                          size_t text_bytes) {
    Column c(FieldType::String);
    c.size_ = rows;
    c.dictionary_ = true;
    c.plain_bytes_ = text_bytes;
    if (nulls)
        c.nulls_.assign((static_cast<size_t>(rows) + 63) / 64, 0);
    // Codes get a base like other integers: 200 texts have codes 0 to 199, stored in one byte with
    // base 128 as -128 to 71. The outer max covers an empty dictionary.
    c.ChooseWidth(0, std::max<int64_t>(0, static_cast<int64_t>(ends.size()) - 1));
    c.SizeInts(static_cast<size_t>(rows) * c.width_, true);
    c.arena_ = std::move(texts);
    c.ends_ = std::move(ends);
    return c;
}

void Column::ToPlain() {
    ByteBuffer arena;
    arena.Reserve(plain_bytes_);
    std::vector<uint32_t> ends;
    ends.reserve(static_cast<size_t>(size_));
    for (int64_t r = 0; r < size_; ++r) {
        // A null row still has some code under it, which may name a real text, so it is skipped
        // here and just repeats the previous end.
        if (!IsNull(r)) {
            const std::string_view text = TextAt(r);
            arena.Append(text.data(), text.size());
        }
        ends.push_back(static_cast<uint32_t>(arena.size()));
    }
    std::vector<uint64_t> nulls = std::move(nulls_);
    *this = FromTexts(std::move(arena), std::move(ends), std::move(nulls));
}

// Writes exactly width_ bytes, so threads setting neighbouring rows do not overwrite each other.
// The offset must already fit the width; higher bytes are dropped.
void Column::Store(int64_t row, int64_t offset) {
    char *p = ints_.data() + static_cast<size_t>(row) * width_;
    switch (width_) {
        case 1: {
            int8_t n = static_cast<int8_t>(offset);
            std::memcpy(p, &n, 1);
            break;
        }
        case 2: {
            int16_t n = static_cast<int16_t>(offset);
            std::memcpy(p, &n, 2);
            break;
        }
        case 4: {
            int32_t n = static_cast<int32_t>(offset);
            std::memcpy(p, &n, 4);
            break;
        }
        default:
            std::memcpy(p, &offset, 8);
    }
}

void Column::Repack(int64_t base, int width) {
    // The old column is kept whole so that IntAt can decode with the old width and base while the
    // new ones are being written.
    Column old = std::move(*this);
    *this = Column(old.type_);
    size_ = old.size_;
    nulls_ = std::move(old.nulls_);
    base_ = base;
    SetWidth(width);
    // Keeps the reserved room in rows rather than bytes: room for 1000 one-byte rows becomes 2000
    // bytes at width 2.
    ints_.Reserve(std::max(old.ints_.capacity() / old.width_, static_cast<size_t>(size_)) * width);
    SizeInts(static_cast<size_t>(size_) * width, false);
    for (int64_t r = 0; r < size_; ++r)
        Store(r, old.IntAt(r) - base);
}

// Rows are read before ints_ is cleared and the width reset, as IntAt depends on both. Day counts
// within the bound of IsWholeDay convert to double exactly.
void Column::SwitchToReals() {
    std::vector<double> reals;
    reals.reserve(std::max(ints_.capacity() / width_, static_cast<size_t>(size_)));
    for (int64_t r = 0; r < size_; ++r)
        reals.push_back(static_cast<double>(IntAt(r)));
    reals_ = std::move(reals);
    ints_.Clear();
    ints_held_ = false;
    SetWidth(1);
    base_ = 0;
}

// Stores at row size_ and leaves it to the caller to raise size_ afterwards. With base 0 and width
// 1, appending 300 first repacks the rows to two bytes.
void Column::AppendInt(int64_t v) {
    int64_t offset;
    if (base_ != 0 && (__builtin_sub_overflow(v, base_, &offset) || WidthFor(offset) > width_)) {
        // A value beyond the range of a column allocated with offsets: the
        // column goes back to plain values.
        int width = WidthFor(v);
        for (int64_t r = 0; r < size_; ++r)
            width = std::max(width, WidthFor(IntAt(r)));
        Repack(0, width);
    }
    offset = v - base_;
    if (WidthFor(offset) > width_)
        Repack(base_, WidthFor(offset));
    SizeInts(ints_.size() + width_, false);
    Store(size_, offset);
}

// Row 70 is bit 6 of word 1. The bitmap reaches only as far as the last null needs, and IsNull
// takes rows beyond it as not null.
void Column::MarkNull(int64_t row) {
    size_t word = static_cast<size_t>(row >> 6);
    if (nulls_.size() <= word)
        nulls_.resize(word + 1, 0);
    nulls_[word] |= uint64_t{1} << (row & 63);
}

// In a plain text column this sets the bit alone. The caller must still give the row its end with
// SetTextEnd, because the next row's text begins there.
void Column::SetNull(int64_t row) {
    std::atomic_ref<uint64_t> word(nulls_[static_cast<size_t>(row >> 6)]);
    // Relaxed order keeps bits set at the same time from being lost, but orders nothing else; a
    // reader on another thread needs its own synchronisation with the writers.
    word.fetch_or(uint64_t{1} << (row & 63), std::memory_order_relaxed);
    // A defined value under the null, as appended nulls have, for the
    // reads that go over every row (repacking, widening).
    if (ints_held_ || dictionary_)
        Store(row, 0);
    else if (type_ != FieldType::String)
        reals_[static_cast<size_t>(row)] = 0;
}

bool Column::AppendNull() {
    if (dictionary_)
        ToPlain();
    if (ints_held_)
        AppendInt(0);
    else if (type_ == FieldType::String)
        ends_.push_back(static_cast<uint32_t>(arena_.size()));
    else
        reals_.push_back(0);
    MarkNull(size_);
    ++size_;
    return true;
}

// A false return leaves the column as it was, since both checks come before the first change.
bool Column::Append(const Value &v) {
    if (v.IsNull())
        return AppendNull();
    if (v.type() != type_)
        return false;
    switch (type_) {
        case FieldType::Integer:
        case FieldType::Currency:
        case FieldType::Boolean:
            AppendInt(v.AsInteger());
            break;
        case FieldType::Float:
            reals_.push_back(v.AsFloat());
            break;
        case FieldType::DateTime:
            // The switch clears ints_held_, so the test below must look again. After 45352,
            // appending 45352.5 turns both into doubles, and later whole days are then stored as
            // doubles too.
            if (ints_held_ && !IsWholeDay(v.AsDateTime()))
                SwitchToReals();
            if (ints_held_)
                AppendInt(static_cast<int64_t>(v.AsDateTime()));
            else
                reals_.push_back(v.AsDateTime());
            break;
        case FieldType::String: {
            std::string_view s = v.AsString();
            // Ends are 32-bit. For a dictionary the check counts the bytes of the expanded texts,
            // so the ToPlain below stays within the limit as well.
            if (!HasRoomFor(s.size()))
                return false;
            if (dictionary_)
                ToPlain();
            arena_.Append(s.data(), s.size());
            ends_.push_back(static_cast<uint32_t>(arena_.size()));
            break;
        }
    }
    ++size_;
    return true;
}

// The texts are built aside, so passing the arena limit returns false with the typed column
// intact. Null rows become empty texts and stay null through the bitmap.
bool Column::ConvertToString() {
    if (type_ == FieldType::String)
        return true;
    ByteBuffer arena;
    std::vector<uint32_t> ends;
    ends.reserve(static_cast<size_t>(size_));
    std::string text;
    for (int64_t r = 0; r < size_; ++r) {
        text.clear();
        if (!IsNull(r))
            Get(r).AppendText(text);
        if (arena.size() + text.size() > kMaxArena)
            return false;
        arena.Append(text.data(), text.size());
        ends.push_back(static_cast<uint32_t>(arena.size()));
    }
    std::vector<uint64_t> nulls = std::move(nulls_);
    *this = FromTexts(std::move(arena), std::move(ends), std::move(nulls));
    return true;
}

void Column::Reserve(int64_t rows) {
    size_t n = static_cast<size_t>(rows);
    if (ints_held_)
        ints_.Reserve(n * width_ + 8);
    else if (type_ == FieldType::String)
        ends_.reserve(n);
    else
        reals_.reserve(n);
}

void Column::Compact() {
    // A dictionary is left out because the rebuild below starts from an empty column and would
    // lose its texts.
    if (ints_held_ && !dictionary_ && size_ > 0) {
        int64_t min = INT64_MAX, max = INT64_MIN;
        for (int64_t r = 0; r < size_; ++r) {
            // The 0 under a null must not count: with days around 45000 it would stretch the range
            // and cost a wider width.
            if (!IsNull(r)) {
                min = std::min(min, IntAt(r));
                max = std::max(max, IntAt(r));
            }
        }
        if (min > max)
            min = max = 0;  // nulls only
        Column old = std::move(*this);
        *this = Column(old.type_);
        size_ = old.size_;
        nulls_ = std::move(old.nulls_);
        ChooseWidth(min, max);
        SizeInts(static_cast<size_t>(size_) * width_, true);
        // Null rows take min, which is sure to fit the new width, while 0 may lie outside its
        // range.
        for (int64_t r = 0; r < size_; ++r)
            SetInt(r, IsNull(r) ? min : old.IntAt(r));
    }
    reals_.shrink_to_fit();
    nulls_.shrink_to_fit();
}

// Counts reserved capacity, not bytes in use, so spare room left by appends is included.
size_t Column::MemoryBytes() const {
    return nulls_.capacity() * sizeof(uint64_t) + ints_.capacity() +
           reals_.capacity() * sizeof(double) + arena_.capacity() +
           ends_.capacity() * sizeof(uint32_t);
}

}  // namespace qrp::host
