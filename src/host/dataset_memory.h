// The in-memory dataset: one typed column per field, rows kept in insertion
// order and read through a permutation that the sort renews (data never moves).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "host/dataset.h"
#include "host/dataset_column.h"

namespace qrp::host {

class MemoryDataSet final : public DataSet {
  public:
    MemoryDataSet() = default;
    // Fields and columns built elsewhere (the CSV and SQLite readers). Each
    // column must hold the same number of rows and match its field's type.
    MemoryDataSet(std::vector<Field> fields, std::vector<Column> columns);

    // A new field; only while the dataset has no rows. The name must not be
    // empty nor repeat another (letter case ignored).
    Status AddField(std::string_view name, FieldType type);

    // One text per field, nullptr for null; each text converts to its field's
    // type (dates as ISO 8601, booleans "true"/"false"/"1"/"0", numbers with
    // "." as decimal separator, an empty text is null for non-text fields).
    // A text that does not convert appends nothing and names the field.
    Status AppendTexts(std::span<const char *const> texts);
    // One value per field, each null or of its field's type.
    Status AppendValues(std::span<const Value> values);

    Status Open() override;
    int64_t RecordCount() const override { return rows_; }
    Status First() override;
    Status Next() override;
    bool Eof() const override { return !active_ || position_ >= rows_; }
    int64_t Position() const override { return position_; }
    Value FieldValue(int field) const override { return ValueAt(position_, field); }
    Status Sort(std::string_view expression) override;

    // Random access in the current order; null out of range.
    Value ValueAt(int64_t row, int field) const {
        if (row < 0 || row >= rows_ || field < 0 || field >= static_cast<int>(columns_.size()))
            return Value();
        return columns_[field].Get(PhysicalRow(row));
    }
    // Moves the current record; false (and no move) out of range or inactive.
    bool MoveTo(int64_t row);
    // The row in insertion order behind a row of the current order.
    int64_t PhysicalRow(int64_t row) const { return order_.empty() ? row : order_[row]; }

    const Column &ColumnAt(int field) const { return columns_[field]; }
    // Bytes held by the rows (columns and order), for memory accounting.
    size_t MemoryBytes() const;

  private:
    int64_t rows_ = 0;
    int64_t position_ = 0;
    std::vector<Column> columns_;
    std::vector<uint32_t> order_;  // empty: insertion order
};

}  // namespace qrp::host
