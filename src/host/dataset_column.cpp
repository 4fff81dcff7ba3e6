#include "host/dataset_column.h"

namespace qrp::host {

namespace {

int WidthFor(int64_t v) {
    if (v >= INT8_MIN && v <= INT8_MAX)
        return 1;
    if (v >= INT16_MIN && v <= INT16_MAX)
        return 2;
    if (v >= INT32_MIN && v <= INT32_MAX)
        return 4;
    return 8;
}

int64_t Load(const unsigned char *p, int width) {
    switch (width) {
        case 1: {
            int8_t v;
            std::memcpy(&v, p, 1);
            return v;
        }
        case 2: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: {
            int64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }
    }
}

void Store(unsigned char *p, int width, int64_t v) {
    switch (width) {
        case 1: {
            int8_t n = static_cast<int8_t>(v);
            std::memcpy(p, &n, 1);
            break;
        }
        case 2: {
            int16_t n = static_cast<int16_t>(v);
            std::memcpy(p, &n, 2);
            break;
        }
        case 4: {
            int32_t n = static_cast<int32_t>(v);
            std::memcpy(p, &n, 4);
            break;
        }
        default:
            std::memcpy(p, &v, 8);
    }
}

bool IsIntType(FieldType t) {
    return t == FieldType::Integer || t == FieldType::Currency || t == FieldType::Boolean;
}

}  // namespace

Column Column::FromTexts(std::string arena, std::vector<uint32_t> ends,
                         std::vector<uint64_t> nulls) {
    Column c(FieldType::String);
    c.size_ = static_cast<int64_t>(ends.size());
    c.arena_ = std::move(arena);
    c.ends_ = std::move(ends);
    c.nulls_ = std::move(nulls);
    return c;
}

int64_t Column::IntAt(int64_t row) const {
    return Load(ints_.data() + static_cast<size_t>(row) * width_, width_);
}

void Column::Widen(int width) {
    std::vector<unsigned char> wider(static_cast<size_t>(size_) * width);
    wider.reserve(ints_.capacity() / width_ * width);
    for (int64_t r = 0; r < size_; ++r)
        Store(wider.data() + r * width, width, IntAt(r));
    ints_ = std::move(wider);
    width_ = width;
}

bool Column::AppendInt(int64_t v) {
    int need = WidthFor(v);
    if (need > width_)
        Widen(need);
    size_t at = ints_.size();
    ints_.resize(at + width_);
    Store(ints_.data() + at, width_, v);
    return true;
}

void Column::MarkNull(int64_t row) {
    size_t word = static_cast<size_t>(row >> 6);
    if (nulls_.size() <= word)
        nulls_.resize(word + 1, 0);
    nulls_[word] |= uint64_t{1} << (row & 63);
}

bool Column::AppendNull() {
    switch (type_) {
        case FieldType::Integer:
        case FieldType::Currency:
        case FieldType::Boolean:
            AppendInt(0);
            break;
        case FieldType::Float:
        case FieldType::DateTime:
            reals_.push_back(0);
            break;
        case FieldType::String:
            ends_.push_back(static_cast<uint32_t>(arena_.size()));
            break;
    }
    MarkNull(size_);
    ++size_;
    return true;
}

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
            reals_.push_back(v.AsDateTime());
            break;
        case FieldType::String: {
            std::string_view s = v.AsString();
            if (!HasRoomFor(s.size()))
                return false;
            arena_.append(s);
            ends_.push_back(static_cast<uint32_t>(arena_.size()));
            break;
        }
    }
    ++size_;
    return true;
}

Value Column::Get(int64_t row) const {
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
            return Value::DateTime(reals_[row]);
        case FieldType::String:
            return Value::String(TextAt(row));
    }
    return Value();
}

bool Column::ConvertToString() {
    if (type_ == FieldType::String)
        return true;
    std::string arena;
    std::vector<uint32_t> ends;
    ends.reserve(static_cast<size_t>(size_));
    for (int64_t r = 0; r < size_; ++r) {
        if (!IsNull(r))
            Get(r).AppendText(arena);
        if (arena.size() > kMaxArena)
            return false;
        ends.push_back(static_cast<uint32_t>(arena.size()));
    }
    type_ = FieldType::String;
    arena_ = std::move(arena);
    ends_ = std::move(ends);
    std::vector<unsigned char>().swap(ints_);
    std::vector<double>().swap(reals_);
    width_ = 1;
    return true;
}

void Column::Reserve(int64_t rows) {
    size_t n = static_cast<size_t>(rows);
    if (IsIntType(type_))
        ints_.reserve(n * width_);
    else if (type_ == FieldType::String)
        ends_.reserve(n);
    else
        reals_.reserve(n);
}

size_t Column::MemoryBytes() const {
    return nulls_.capacity() * sizeof(uint64_t) + ints_.capacity() +
           reals_.capacity() * sizeof(double) + arena_.capacity() +
           ends_.capacity() * sizeof(uint32_t);
}

}  // namespace qrp::host
