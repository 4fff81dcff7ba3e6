// Typed column storage of the in-memory dataset. Integers, currency and
// booleans are kept in the narrowest width their values need (1, 2, 4 or 8
// bytes), floats and date-times as doubles, texts in one arena with end
// offsets; nulls in a bitmap allocated at the first null.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/dataset.h"

namespace qrp::host {

class Column {
  public:
    explicit Column(FieldType type = FieldType::String) : type_(type) {}
    // A text column made of staged texts: arena holds the texts back to back,
    // ends[i] the end of row i; nulls as the bitmap below (may be empty).
    static Column FromTexts(std::string arena, std::vector<uint32_t> ends,
                            std::vector<uint64_t> nulls);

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
    Value Get(int64_t row) const;

    // Typed reads without the Value wrapper, for the sort.
    int64_t IntAt(int64_t row) const;
    double RealAt(int64_t row) const { return reals_[row]; }
    std::string_view TextAt(int64_t row) const {
        uint32_t begin = row == 0 ? 0 : ends_[row - 1];
        return std::string_view(arena_).substr(begin, ends_[row] - begin);
    }

    // Room in the text arena for bytes more.
    bool HasRoomFor(size_t bytes) const { return arena_.size() + bytes <= kMaxArena; }
    static constexpr size_t kMaxArena = 0xFFFFFFFFu;

    // Turns a column of another type into a text column of the values' plain
    // texts (Value::AppendText); used when a typed source holds a value that
    // does not convert.
    bool ConvertToString();

    void Reserve(int64_t rows);
    size_t MemoryBytes() const;

  private:
    bool AppendInt(int64_t v);
    void Widen(int width);
    void MarkNull(int64_t row);

    FieldType type_;
    int64_t size_ = 0;
    std::vector<uint64_t> nulls_;
    // Integer, Currency, Boolean
    int width_ = 1;
    std::vector<unsigned char> ints_;
    // Float, DateTime
    std::vector<double> reals_;
    // String
    std::string arena_;
    std::vector<uint32_t> ends_;
};

}  // namespace qrp::host
