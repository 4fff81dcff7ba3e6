// Host datasets: typed fields, an active state, a current record and a
// client-side sort. The reporting engine reads rows through DataSet; the report
// job opens and sorts it. Two kinds exist: MemoryDataSet (columnar, filled by the
// host or read from CSV or SQLite, sortable) and CursorDataSet (a cursor of the
// host behind callbacks, forward only, not sortable).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/convert.h"

namespace qrp::host {

// The same order and values as QrpFieldType of the C interface.
enum class FieldType : uint8_t { String, Integer, Float, Currency, DateTime, Boolean };

struct Field {
    std::string name;
    FieldType type = FieldType::String;
};

// The outcome of an operation: ok, or a user-facing (Chinese) message.
class [[nodiscard]] Status {
  public:
    static Status Ok() { return Status(); }
    static Status Error(std::string message) { return Status(std::move(message)); }
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string &message() const { return message_; }

  private:
    Status() = default;
    explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}
    bool failed_ = false;
    std::string message_;
};

// One cell. A string value views storage of its dataset: it stays valid until
// the dataset changes (append, close, free) or, for a cursor, until it moves.
class Value {
  public:
    Value() = default;  // null
    static Value Integer(int64_t v) { return Value(FieldType::Integer, v); }
    static Value Float(double v);
    static Value Currency(int64_t ten_thousandths) {
        return Value(FieldType::Currency, ten_thousandths);
    }
    static Value DateTime(qrp::DateTime days);
    static Value Boolean(bool v) { return Value(FieldType::Boolean, v ? 1 : 0); }
    static Value String(std::string_view v);

    bool IsNull() const { return null_; }
    FieldType type() const { return type_; }  // meaningless for null

    int64_t AsInteger() const { return i_; }          // Integer; Boolean as 0/1
    double AsFloat() const { return d_; }             // Float
    int64_t AsCurrency() const { return i_; }         // Currency, in 1/10000
    qrp::DateTime AsDateTime() const { return d_; }   // DateTime, days since 1899-12-30
    bool AsBoolean() const { return i_ != 0; }        // Boolean
    std::string_view AsString() const { return s_; }  // String

    // Any numeric kind (integer, float, currency, date-time, boolean) as a
    // double; 0 for null and strings.
    double AsNumber() const;

    // A plain text of the value, independent of display formats: integers in
    // decimal, floats shortest round-trip, currency with up to four decimals,
    // date-times in ISO 8601 ("2024-03-01" or "2024-03-01T08:30:00"), booleans
    // "True"/"False", null as nothing. Appended to out.
    void AppendText(std::string &out) const;
    std::string Text() const;

    friend bool operator==(const Value &a, const Value &b);

  private:
    Value(FieldType t, int64_t i) : null_(false), type_(t), i_(i) {}
    bool null_ = true;
    FieldType type_ = FieldType::String;
    int64_t i_ = 0;
    double d_ = 0;
    std::string_view s_;
};

// The dataset seen by the engine and the job. Positions count from 0 in the
// dataset's current (sorted) order.
class DataSet {
  public:
    virtual ~DataSet() = default;

    const std::vector<Field> &Fields() const { return fields_; }
    // Index of the (first) field of that name, letters A to Z compared
    // without case; -1 when none. A hash look-up, so that adding or matching
    // many fields stays linear.
    int FieldIndex(std::string_view name) const;

    bool Active() const { return active_; }
    // Makes the dataset active and moves to the first record.
    virtual Status Open() = 0;
    virtual void Close() { active_ = false; }

    // Number of records; -1 when the dataset cannot tell (a host cursor).
    virtual int64_t RecordCount() const = 0;

    // The current record. Moving an inactive dataset is an error.
    virtual Status First() = 0;
    virtual Status Next() = 0;
    virtual bool Eof() const = 0;
    virtual int64_t Position() const = 0;  // of the current record; RecordCount() at Eof
    // A field of the current record; null at Eof or out of range.
    virtual Value FieldValue(int field) const = 0;

    // Client-side sort by a sort expression ("NAME ASC ,DATE DESC "): stable,
    // keeps the current record and renews IndexFieldNames(). An empty
    // expression restores the order of insertion. On error nothing changes.
    virtual Status Sort(std::string_view expression) = 0;
    // The fields of the current sort joined by ";" ("NAME;DATE"); empty when unsorted.
    const std::string &IndexFieldNames() const { return index_field_names_; }

  protected:
    // The fields, set once by a reader or grown one at a time; the index of
    // names follows them.
    void SetFields(std::vector<Field> fields);
    void AppendField(Field field);

    bool active_ = false;
    std::string index_field_names_;

  private:
    std::vector<Field> fields_;
    std::unordered_map<std::string, int> field_index_;  // A-Z lowered name -> first field
};

}  // namespace qrp::host
