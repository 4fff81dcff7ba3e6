/*
 * Presents a host dataset as rows and fields addressed by index. The constructor settles the
 * source once: rows_ points either at the caller's in-memory dataset or at copy_, which
 * CopyForward fills. The other methods read through rows_ alone, so they need not know which it
 * is, and Value translates one host value into the engine's tagged FieldValue.
 */
#include "job/dataset_rows.h"

#include <vector>

#include "job/errors.h"

namespace qrp::job {

namespace {

// Moves the caller's cursor to the first row and leaves it at the end. Fields are added in source
// order before Open, so field index i means the same column in both datasets. Any failing step
// raises JobError and the partial copy is freed.
std::unique_ptr<host::MemoryDataSet> CopyForward(host::DataSet &data) {
    auto copy = std::make_unique<host::MemoryDataSet>();
    for (const host::Field &field : data.Fields()) {
        if (auto status = copy->AddField(field.name, field.type); !status)
            throw JobError(status.message());
    }
    if (auto status = copy->Open(); !status)
        throw JobError(status.message());
    std::vector<host::Value> row(data.Fields().size());
    if (auto status = data.First(); !status)
        throw JobError(status.message());
    while (!data.Eof()) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = data.FieldValue(static_cast<int>(i));
        if (auto status = copy->AppendValues(row); !status)
            throw JobError(status.message());
        if (auto status = data.Next(); !status)
            throw JobError(status.message());
    }
    return copy;
}

}  // namespace

DataSetRows::DataSetRows(host::DataSet &data) {
    // The pointer form of dynamic_cast yields null for another kind of dataset, which selects the
    // copy.
    if (auto *memory = dynamic_cast<host::MemoryDataSet *>(&data)) {
        rows_ = memory;
    } else {
        copy_ = CopyForward(data);
        rows_ = copy_.get();
    }
}

size_t DataSetRows::FieldCount() const {
    return rows_->Fields().size();
}

std::string_view DataSetRows::FieldName(size_t field) const {
    return rows_->Fields()[field].name;
}

size_t DataSetRows::RowCount() const {
    return static_cast<size_t>(rows_->RecordCount());
}

pack::FieldValue DataSetRows::Value(size_t row, size_t field) const {
    using Type = pack::FieldValue::Type;
    const host::Value v = rows_->ValueAt(static_cast<int64_t>(row), static_cast<int>(field));
    pack::FieldValue out;
    // A null comes out as a default FieldValue, whatever the column's type; so would a host type
    // without a case below.
    if (v.IsNull())
        return out;
    switch (v.type()) {
        case host::FieldType::String:
            out.type = Type::String;
            out.text = v.AsString();
            break;
        case host::FieldType::Integer:
            out.type = Type::Integer;
            out.integer = v.AsInteger();
            break;
        case host::FieldType::Float:
            out.type = Type::Float;
            out.number = v.AsFloat();
            break;
        // Currency travels in the integer member, as Boolean does, while DateTime shares number
        // with Float, so a reader must look at type first.
        case host::FieldType::Currency:
            out.type = Type::Currency;
            out.integer = v.AsCurrency();
            break;
        case host::FieldType::DateTime:
            out.type = Type::DateTime;
            out.number = v.AsDateTime();
            break;
        case host::FieldType::Boolean:
            out.type = Type::Boolean;
            out.integer = v.AsBoolean() ? 1 : 0;
            break;
    }
    return out;
}

}  // namespace qrp::job
