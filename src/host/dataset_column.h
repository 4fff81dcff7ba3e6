// Typed column storage of the in-memory dataset. Integers, currency, booleans
// and date-times of whole days are kept as offsets from a base in the
// narrowest width their values need (1, 2, 4 or 8 bytes); floats and other
// date-times as doubles; texts in one arena with end offsets, or, when few
// distinct texts repeat (names of customers, notes), each distinct text once
// and a narrow code a row; nulls in a bitmap allocated at the first null.
// Every read is O(1) and allocates nothing.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dataset.h"

namespace qrp::host {

// A growable byte buffer whose new room is left uninitialised, so that a
// reader filling a column in place (on several threads) touches each page
// once.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer &&other) noexcept { *this = std::move(other); }
    ByteBuffer &operator=(ByteBuffer &&other) noexcept {
        data_ = std::move(other.data_);
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = other.capacity_ = 0;
        return *this;
    }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    char *data() { return data_.get(); }
    const char *data() const { return data_.get(); }
    std::string_view view(size_t begin, size_t n) const {
        return std::string_view(data_.get() + begin, n);
    }

    // Capacity of at least n bytes (exactly n when it grows).
    void Reserve(size_t n);
    // Size n; bytes beyond the old size are undefined until written.
    void Resize(size_t n) {
        if (n > capacity_)
            Grow(n);
        size_ = n;
    }
    void Append(const char *p, size_t n) {
        if (n == 0)
            return;
        if (size_ + n > capacity_)
            Grow(size_ + n);
        std::memcpy(data_.get() + size_, p, n);
        size_ += n;
    }
    void Clear() { *this = ByteBuffer(); }

  private:
    void Grow(size_t need);  // geometric
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// What a reader that counted its values first knows of a column, so that it
// can allocate it at its final size and set the rows in place.
struct ColumnShape {
    FieldType type = FieldType::String;
    int64_t rows = 0;
    bool nulls = false;  // some row is null
    // Integer, Currency, Boolean, and DateTime when every value is a whole
    // day: the range of the values.
    int64_t min = 0, max = 0;
    bool whole_days = false;  // DateTime: kept as days
    size_t text_bytes = 0;    // String
};

class Column {
  public:
    explicit Column(FieldType type = FieldType::String);
    // A text column made of staged texts: arena holds the texts back to back,
    // ends[i] the end of row i; nulls as the bitmap below (may be empty).
    static Column FromTexts(ByteBuffer arena, std::vector<uint32_t> ends,
                            std::vector<uint64_t> nulls);
    // A column of shape.rows rows whose values are then set in place by
    // SetInt, SetReal, SetText and SetNull; a row not set holds garbage.
    // Rows may be set from different threads.
    static Column Allocate(const ColumnShape &shape);
    // A text column of few distinct texts: `texts` holds them back to back,
    // ends[i] the end of text i, and each row the number of its text, set in
    // place by SetCode (and SetNull, with nulls). text_bytes: the bytes of
    // the texts of all rows, as a plain column would hold them.
    static Column Dictionary(ByteBuffer texts, std::vector<uint32_t> ends, int64_t rows, bool nulls,
                             size_t text_bytes);

    FieldType type() const { return type_; }
    int64_t size() const { return size_; }

    // Appends a value of the column's type or null; false when a text column
    // would pass its 4 GiB arena or the value's kind does not fit.
    bool Append(const Value &v);
    bool AppendNull();

    bool IsNull(int64_t row) const {
        size_t word = static_cast<size_t>(row >> 6);
        return word < nulls_.size() && (nulls_[word] >> (row & 63) & 1);
    }
    Value Get(int64_t row) const {
        if (IsNull(row))
            return Value();
        switch (type_) {
            case FieldType::Integer:
                return Value::Integer(IntAt(row));
            case FieldType::Currency:
                return Value::Currency(IntAt(row));
            case FieldType::Boolean:
                return Value::Boolean(IntAt(row) != 0);
            case FieldType::Float:
                return Value::Float(reals_[row]);
            case FieldType::DateTime:
                return Value::DateTime(ints_held_ ? static_cast<double>(IntAt(row)) : reals_[row]);
            case FieldType::String:
                return Value::String(TextAt(row));
        }
        return Value();
    }

    // Typed reads without the Value wrapper, for the sort. A column holds
    // either integers (IntAt: Integer, Currency, Boolean, DateTime of whole
    // days) or reals (RealAt: Float, other DateTime) or texts.
    bool HoldsInts() const { return ints_held_; }
    int64_t IntAt(int64_t row) const {
        const char *p = ints_.data() + static_cast<size_t>(row) * width_;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes (the buffer has room past its last row), the
            // width's low bytes sign-extended: no branch on the width, which
            // changes from column to column as a row is read.
            uint64_t w;
            std::memcpy(&w, p, 8);
            return base_ + (static_cast<int64_t>(w << shift_) >> shift_);
        }
        switch (width_) {
            case 1: {
                int8_t v;
                std::memcpy(&v, p, 1);
                return base_ + v;
            }
            case 2: {
                int16_t v;
                std::memcpy(&v, p, 2);
                return base_ + v;
            }
            case 4: {
                int32_t v;
                std::memcpy(&v, p, 4);
                return base_ + v;
            }
            default: {
                int64_t v;
                std::memcpy(&v, p, 8);
                return base_ + v;
            }
        }
    }
    double RealAt(int64_t row) const { return reals_[row]; }
    std::string_view TextAt(int64_t row) const {
        return dictionary_ ? Entry(CodeAt(row)) : Entry(static_cast<uint32_t>(row));
    }
    // A text column of a dictionary: its distinct texts, and each row's.
    bool IsDictionary() const { return dictionary_; }
    uint32_t DictionarySize() const { return static_cast<uint32_t>(ends_.size()); }
    uint32_t CodeAt(int64_t row) const { return static_cast<uint32_t>(IntAt(row)); }
    std::string_view Entry(uint32_t i) const {
        uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return arena_.view(begin, ends_[i] - begin);
    }

    // Setting rows of an allocated column. SetInt takes a value within the
    // shape's range; SetText takes the row's end offset in the arena, whose
    // bytes the caller writes at TextData().
    void SetInt(int64_t row, int64_t v) { Store(row, v - base_); }
    void SetReal(int64_t row, double v) { reals_[row] = v; }
    char *TextData() { return arena_.data(); }
    void SetTextEnd(int64_t row, uint32_t end) { ends_[row] = end; }
    void SetCode(int64_t row, uint32_t code) { Store(row, static_cast<int64_t>(code) - base_); }
    // Atomic on the bitmap word, so that neighbouring rows may be set from
    // other threads; only with the bitmap (a shape with nulls).
    void SetNull(int64_t row);
    bool HasNullBitmap() const { return !nulls_.empty(); }

    // Room in the text arena for bytes more.
    bool HasRoomFor(size_t bytes) const {
        return (dictionary_ ? plain_bytes_ : arena_.size()) + bytes <= kMaxArena;
    }
    static constexpr size_t kMaxArena = 0xFFFFFFFFu;

    // Turns a column of another type into a text column of the values' plain
    // texts (Value::AppendText); used when a typed source holds a value that
    // does not convert.
    bool ConvertToString();

    void Reserve(int64_t rows);
    // Once no more rows come: integers in the narrowest width and base of
    // their range, and no room beyond the rows.
    void Compact();
    size_t MemoryBytes() const;

  private:
    void AppendInt(int64_t v);
    void Store(int64_t row, int64_t offset);
    // Width and base for values from min to max.
    void ChooseWidth(int64_t min, int64_t max);
    void SetWidth(int width) {
        width_ = width;
        shift_ = 64 - 8 * width;
    }
    // Room for bytes of offsets and eight more (zeroed) that IntAt may read
    // past the last row; exact: no room for rows beyond.
    void SizeInts(size_t bytes, bool exact);
    // A dictionary column that is appended to becomes a plain one.
    void ToPlain();
    // Keeps every value, at a new base and width.
    void Repack(int64_t base, int width);
    // A date-time column of days that receives a part of a day.
    void SwitchToReals();
    void MarkNull(int64_t row);

    FieldType type_;
    int64_t size_ = 0;
    std::vector<uint64_t> nulls_;
    // Integer, Currency, Boolean, DateTime of whole days: value = base_ + offset
    bool ints_held_ = false;
    int width_ = 1;
    int shift_ = 56;  // 64 - 8 * width_
    int64_t base_ = 0;
    ByteBuffer ints_;
    // Float, other DateTime
    std::vector<double> reals_;
    // String: texts back to back and their ends, one a row; or, for a
    // dictionary, one a distinct text, with the rows' codes in ints_.
    ByteBuffer arena_;
    std::vector<uint32_t> ends_;
    bool dictionary_ = false;
    size_t plain_bytes_ = 0;  // dictionary: the bytes of all rows' texts
};

}  // namespace qrp::host
