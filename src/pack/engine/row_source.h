// The rows a data view reads: a dataset seen field by field, in its current
// order. Host datasets are adapted to this; tests and benchmarks may supply
// their own. Values are borrowed, never copied out of the dataset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qrp::pack {

struct FieldValue {
    enum class Type : uint8_t { Null, Integer, Float, Currency, DateTime, Boolean, String };
    Type type = Type::Null;
    int64_t integer = 0;    // Integer, Boolean (0/1), Currency (ten-thousandths)
    double number = 0;      // Float, DateTime (days since 1899-12-30)
    std::string_view text;  // String; valid until the dataset changes
};

class RowSource {
  public:
    virtual ~RowSource() = default;
    virtual size_t FieldCount() const = 0;
    virtual std::string_view FieldName(size_t field) const = 0;
    // Rows in the dataset's current order (after its sort).
    virtual size_t RowCount() const = 0;
    virtual FieldValue Value(size_t row, size_t field) const = 0;
    // The index of a field by name, letter case of A to Z ignored.
    virtual bool FindField(std::string_view name, size_t &field) const;
};

}  // namespace qrp::pack
