/*
 * Presents a host's cursor as a DataSet by calling its callbacks with the cursor's object. The
 * constructor copies the field list, Open activates the set and moves to the first record, and
 * then Next, Eof and FieldValue work on the current record. Until Open has run, First and Next
 * fail and Eof is true, so FieldValue gives an empty Value.
 */
#include "host/dataset_cursor.h"

#include <cstring>

#include "host/dataset_parse.h"

namespace qrp::host {

CursorDataSet::CursorDataSet(const QrpCursor &cursor) : cursor_(cursor) {
    int count = cursor_.field_count(cursor_.object);
    for (int i = 0; i < count; ++i) {
        const char *name = cursor_.field_name(cursor_.object, i);
        // A C host may answer any int: its bytes are read as one, since
        // such a value read as the C++ enumeration is undefined.
        const QrpFieldType answered = cursor_.field_type(cursor_.object, i);
        int type = 0;
        std::memcpy(&type, &answered, sizeof type);
        Field f;
        f.name = name ? name : "";
        // The range check comes before the cast; a number outside the enumeration makes the field
        // a string.
        f.type = type >= 0 && type <= static_cast<int>(FieldType::Boolean)
                     ? static_cast<FieldType>(type)
                     : FieldType::String;
        AppendField(std::move(f));
    }
    // One slot per field, so reading one field leaves the kept text of another in place.
    texts_.resize(Fields().size());
}

CursorDataSet::~CursorDataSet() {
    if (cursor_.release)
        cursor_.release(cursor_.object);
}

Status CursorDataSet::Open() {
    active_ = true;
    return First();
}

Status CursorDataSet::First() {
    if (!active_)
        return Status::Error("数据集没有打开！");
    position_ = 0;
    if (cursor_.first(cursor_.object) != 0)
        return Status::Error("数据集无法移到第一条记录！");
    return Status::Ok();
}

Status CursorDataSet::Next() {
    if (!active_)
        return Status::Error("数据集没有打开！");
    // Moving on at the end succeeds without calling the host, and position_ stays.
    if (Eof())
        return Status::Ok();
    if (cursor_.next(cursor_.object) != 0)
        return Status::Error("数据集无法移到下一条记录！");
    ++position_;
    return Status::Ok();
}

bool CursorDataSet::Eof() const {
    return !active_ || cursor_.eof(cursor_.object);
}

Value CursorDataSet::FieldValue(int field) const {
    // Eof() is asked before the value callback, so the host is not asked for a value past its last
    // record.
    if (field < 0 || field >= static_cast<int>(Fields().size()) || Eof())
        return Value();
    const char *text = cursor_.value(cursor_.object, field);
    if (!text)
        return Value();
    // Keep the text: the cursor's own stays valid only until it moves.
    std::string &kept = texts_[field];
    kept.assign(text);
    Value v;
    if (!ConvertText(Fields()[field].type, kept, v))
        v = Value::String(kept);
    return v;
}

Status CursorDataSet::Sort(std::string_view) {
    return Status::Error("此数据集不支持排序！");
}

}  // namespace qrp::host
