/*
 * Builds typed cell values, turns them into numbers and text, compares them, and finds data set
 * fields by name whatever the case of A to Z. A value's type decides which member holds its
 * content: i_ for integers, booleans and currency, d_ for floats and dates, s_ for text. The null
 * flag is tested before the type, since a null has no content to read. The field list and its name
 * index change together, so that an index entry stays a valid position.
 */
#include <charconv>
#include <cmath>

#include "base/text.h"
#include "host/dataset.h"
#include "host/dataset_parse.h"

namespace qrp::host {

Value Value::Float(double v) {
    Value r(FieldType::Float, 0);
    r.d_ = v;
    return r;
}

Value Value::DateTime(qrp::DateTime days) {
    Value r(FieldType::DateTime, 0);
    r.d_ = days;
    return r;
}

Value Value::String(std::string_view v) {
    Value r(FieldType::String, 0);
    r.s_ = v;
    return r;
}

// Null and text both count as 0; text is not parsed. Currency is stored in ten-thousandths, so
// 12345 gives 1.2345.
double Value::AsNumber() const {
    if (null_)
        return 0;
    switch (type_) {
        case FieldType::Integer:
        case FieldType::Boolean:
            return static_cast<double>(i_);
        case FieldType::Currency:
            return static_cast<double>(i_) / 10000.0;
        case FieldType::Float:
        case FieldType::DateTime:
            return d_;
        case FieldType::String:
            break;
    }
    return 0;
}

void Value::AppendText(std::string &out) const {
    if (null_)
        return;
    // Room for the longest integer (20 characters) and the longest shortest-form double (24), so
    // the conversions below cannot run out of space.
    char buf[32];
    switch (type_) {
        case FieldType::String:
            out.append(s_);
            return;
        case FieldType::Integer: {
            auto r = std::to_chars(buf, buf + sizeof buf, i_);
            out.append(buf, r.ptr);
            return;
        }
        case FieldType::Float: {
            auto r = std::to_chars(buf, buf + sizeof buf, d_);
            out.append(buf, r.ptr);
            return;
        }
        case FieldType::Currency: {
            // Negated as unsigned because the lowest int64_t has no positive counterpart.
            uint64_t magnitude = i_ < 0 ? 0 - static_cast<uint64_t>(i_) : static_cast<uint64_t>(i_);
            // The sign is written separately, or -5000 would lose it with its whole part of 0; it
            // gives "-0.5".
            if (i_ < 0)
                out += '-';
            auto r = std::to_chars(buf, buf + sizeof buf, magnitude / 10000);
            out.append(buf, r.ptr);
            unsigned frac = static_cast<unsigned>(magnitude % 10000);
            if (frac) {
                // Leading zeros count: 500 becomes "0500", then "05" once trimmed. The trimming
                // stops in time because frac is not zero.
                char digits[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10),
                                  char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
                size_t len = 4;
                while (digits[len - 1] == '0')
                    --len;
                out += '.';
                out.append(digits, len);
            }
            return;
        }
        case FieldType::DateTime:
            AppendIsoDateTime(d_, out);
            return;
        case FieldType::Boolean:
            out += i_ ? "True" : "False";
            return;
    }
}

std::string Value::Text() const {
    std::string out;
    AppendText(out);
    return out;
}

bool operator==(const Value &a, const Value &b) {
    // Two nulls are equal even when their types differ.
    if (a.null_ || b.null_)
        return a.null_ == b.null_;
    // No conversion between types: Integer 1 does not equal Float 1.
    if (a.type_ != b.type_)
        return false;
    switch (a.type_) {
        case FieldType::String:
            return a.s_ == b.s_;
        case FieldType::Float:
        case FieldType::DateTime:
            return a.d_ == b.d_;
        default:
            return a.i_ == b.i_;
    }
}

namespace {

std::string IndexKey(std::string_view name) {
    std::string key(name);
    for (char &c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

}  // namespace

int DataSet::FieldIndex(std::string_view name) const {
    const auto found = field_index_.find(IndexKey(name));
    return found == field_index_.end() ? -1 : found->second;
}

void DataSet::SetFields(std::vector<Field> fields) {
    fields_.clear();
    field_index_.clear();
    fields_.reserve(fields.size());
    field_index_.reserve(fields.size());
    for (Field &field : fields)
        AppendField(std::move(field));
}

void DataSet::AppendField(Field field) {
    // Runs before the push, while the size is still the new field's position and its name has not
    // been moved away. For a repeated name the first field keeps the entry.
    field_index_.emplace(IndexKey(field.name), static_cast<int>(fields_.size()));
    fields_.push_back(std::move(field));
}

}  // namespace qrp::host
