/*
 * Builds an in-memory table and moves a cursor over it: each column holds its cells in insertion
 * order, and an optional permutation, order_, tells in which order the rows are read. Fields come
 * first, then rows; a row of texts is converted and then takes the same path as a row of typed
 * values. The cursor moves only once the dataset is open, while appending does not need that. It
 * runs from 0 to the row count, and the count itself means past the end.
 */
#include "host/dataset_memory.h"

#include "base/text.h"
#include "host/dataset_parse.h"

namespace qrp::host {

MemoryDataSet::MemoryDataSet(std::vector<Field> fields, std::vector<Column> columns)
    : columns_(std::move(columns)) {
    SetFields(std::move(fields));
    rows_ = columns_.empty() ? 0 : columns_.front().size();
}

Status MemoryDataSet::AddField(std::string_view name, FieldType type) {
    if (rows_ > 0)
        return Status::Error("数据集已有记录，不能再添加字段：" + std::string(name));
    if (Trim(name).empty())
        return Status::Error("字段名不能为空！");
    if (FieldIndex(name) >= 0)
        return Status::Error("字段名重复：" + std::string(name));
    if (static_cast<unsigned>(type) > static_cast<unsigned>(FieldType::Boolean))
        return Status::Error("字段类型无效：" + std::string(name));
    AppendField(Field{std::string(name), type});
    // Field i and columns_[i] share one index in appends and reads, so both lists must grow
    // together.
    columns_.emplace_back(type);
    return Status::Ok();
}

Status MemoryDataSet::AppendTexts(std::span<const char *const> texts) {
    if (texts.size() != Fields().size())
        return Status::Error("字段个数与数据集不符！");
    std::vector<host::Value> values(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i])
            continue;
        if (!ConvertText(Fields()[i].type, texts[i], values[i]))
            return Status::Error("字段[" + Fields()[i].name + "]的值无效：" + texts[i]);
    }
    return AppendValues(values);
}

Status MemoryDataSet::AppendValues(std::span<const host::Value> values) {
    if (Fields().empty())
        return Status::Error("数据集没有字段！");
    if (values.size() != Fields().size())
        return Status::Error("字段个数与数据集不符！");
    // Row numbers go into order_ as 32-bit values; with this cap the highest is 4294967294.
    if (rows_ >= static_cast<int64_t>(UINT32_MAX))
        return Status::Error("数据集的记录太多！");
    // Check every value first, so that a bad one leaves no partial row.
    for (size_t i = 0; i < values.size(); ++i) {
        const host::Value &v = values[i];
        if (v.IsNull())
            continue;
        if (v.type() != Fields()[i].type)
            return Status::Error("字段[" + Fields()[i].name + "]的值类型不符！");
        if (v.type() == FieldType::String && !columns_[i].HasRoomFor(v.AsString().size()))
            return Status::Error("字段[" + Fields()[i].name + "]的文本超过 4 GiB！");
    }
    for (size_t i = 0; i < values.size(); ++i)
        columns_[i].Append(values[i]);
    // An empty order_ stands for insertion order and stays empty; after a sort it needs an entry
    // for every row, so the new one reads last.
    if (!order_.empty())
        order_.push_back(static_cast<uint32_t>(rows_));
    ++rows_;
    return Status::Ok();
}

Status MemoryDataSet::Open() {
    active_ = true;
    position_ = 0;
    return Status::Ok();
}

Status MemoryDataSet::First() {
    if (!active_)
        return Status::Error("数据集没有打开！");
    position_ = 0;
    return Status::Ok();
}

Status MemoryDataSet::Next() {
    if (!active_)
        return Status::Error("数据集没有打开！");
    if (position_ < rows_)
        ++position_;
    return Status::Ok();
}

// With 3 rows, 0 to 3 are accepted; 3 puts the cursor at the end.
bool MemoryDataSet::MoveTo(int64_t row) {
    if (!active_ || row < 0 || row > rows_)
        return false;
    position_ = row;
    return true;
}

size_t MemoryDataSet::MemoryBytes() const {
    size_t bytes = order_.capacity() * sizeof(uint32_t);
    for (const Column &c : columns_)
        bytes += c.MemoryBytes();
    return bytes;
}

}  // namespace qrp::host
