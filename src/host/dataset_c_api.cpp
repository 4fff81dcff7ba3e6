// The C face of datasets. Every function accepts NULL for the dataset and
// answers an error (non-zero, NULL, -1 or false) for it.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/diagnostics.h"
#include "host/dataset_cursor.h"
#include "host/dataset_handle.h"
#include "host/dataset_memory.h"
#include "host/dataset_open.h"

#define QRP_DATASET_EXPORT __attribute__((visibility("default")))

namespace {

using qrp::host::DataSet;
using qrp::host::MemoryDataSet;

// On entry *msg must be null or a malloc'd block, because the old text is freed before the new one
// is stored. The new text is malloc'd too, so the caller releases it with free. If the allocation
// fails, *msg ends up null, and the caller still learns of the error from the return value.
void WriteMessage(char **msg, const std::string &text) {
    if (!msg)
        return;
    std::free(*msg);
    *msg = static_cast<char *>(std::malloc(text.size() + 1));
    if (*msg)
        std::memcpy(*msg, text.c_str(), text.size() + 1);
}

// Null both for a null handle and for a dataset that is not a MemoryDataSet. Functions that go
// through here therefore give a host cursor the same answer as a missing dataset.
MemoryDataSet *Memory(QrpDataSet *ds) {
    return ds ? dynamic_cast<MemoryDataSet *>(ds->data.get()) : nullptr;
}

// Takes ownership either way: if the handle cannot be allocated, data is destroyed on return and
// the caller gets null.
QrpDataSet *Wrap(std::unique_ptr<DataSet> data) {
    if (!data)
        return nullptr;
    QrpDataSet *ds = new (std::nothrow) QrpDataSet();
    if (ds)
        ds->data = std::move(data);
    return ds;
}

}  // namespace

extern "C" {

QRP_DATASET_EXPORT QrpDataSet *qrp_dataset_new(void) {
    return Wrap(std::make_unique<MemoryDataSet>());
}

QRP_DATASET_EXPORT int qrp_dataset_add_field(QrpDataSet *ds, const char *name, QrpFieldType type) {
    MemoryDataSet *m = Memory(ds);
    if (!m || !name)
        return -1;
    // The cast relies on QrpFieldType and FieldType having the same order and values, so a change
    // to one enum needs the same change in the other. -1 means unusable arguments, 1 that the
    // dataset refused the field.
    return m->AddField(name, static_cast<qrp::host::FieldType>(type)).ok() ? 0 : 1;
}

QRP_DATASET_EXPORT int qrp_dataset_append(QrpDataSet *ds, const char *const *values) {
    MemoryDataSet *m = Memory(ds);
    if (!m || !values)
        return -1;
    // The C side passes no length: values must point to at least one entry per field added so far,
    // in field order. With three fields, values[0] to values[2] belong to the span.
    std::span<const char *const> texts(values, m->Fields().size());
    return m->AppendTexts(texts).ok() ? 0 : 1;
}

QRP_DATASET_EXPORT QrpDataSet *qrp_dataset_open_csv_ex(const char *path, const char *encoding,
                                                       char **msg) {
    qrp::diag::Request request;
    std::string message;
    if (!path || !*path) {
        message = "无法打开 CSV 文件：没有指定文件名";
        request.Failed(message);
        WriteMessage(msg, message);
        return nullptr;
    }
    auto data = qrp::host::OpenCsv(path, message, encoding ? encoding : "");
    if (!data) {
        request.Failed(message);
        WriteMessage(msg, message);
        return nullptr;
    }
    return Wrap(std::move(data));
}

QRP_DATASET_EXPORT QrpDataSet *qrp_dataset_open_csv(const char *path, char **msg) {
    return qrp_dataset_open_csv_ex(path, nullptr, msg);
}

QRP_DATASET_EXPORT QrpDataSet *qrp_dataset_open_sqlite(const char *database, const char *query,
                                                       char **msg) {
    if (!database || !*database) {
        WriteMessage(msg, "无法打开数据库：没有指定数据库文件");
        return nullptr;
    }
    qrp::diag::Request request;
    std::string message;
    auto data = qrp::host::OpenSqlite(database, query ? query : "", message);
    if (!data) {
        request.Failed(message);
        WriteMessage(msg, message);
        return nullptr;
    }
    return Wrap(std::move(data));
}

QRP_DATASET_EXPORT void qrp_dataset_free(QrpDataSet *ds) {
    delete ds;
}

QRP_DATASET_EXPORT int qrp_dataset_field_count(const QrpDataSet *ds) {
    return ds ? static_cast<int>(ds->data->Fields().size()) : 0;
}

QRP_DATASET_EXPORT const char *qrp_dataset_field_name(const QrpDataSet *ds, int index) {
    if (!ds || index < 0 || index >= qrp_dataset_field_count(ds))
        return nullptr;
    // Points into the dataset's own field list: the caller must not free it, nor use it after the
    // dataset is freed.
    return ds->data->Fields()[index].name.c_str();
}

QRP_DATASET_EXPORT int qrp_dataset_field_type(const QrpDataSet *ds, int index) {
    if (!ds || index < 0 || index >= qrp_dataset_field_count(ds))
        return -1;
    return static_cast<int>(ds->data->Fields()[index].type);
}

QRP_DATASET_EXPORT int qrp_dataset_record_count(const QrpDataSet *ds) {
    if (!ds)
        return -1;
    int64_t n = ds->data->RecordCount();
    // Clamps large counts instead of letting the cast wrap: 3,000,000,000 rows are reported as
    // 2147483647. A cursor's -1 for an unknown count passes through unchanged, so -1 stands for
    // both a null handle and an unknown count.
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

QRP_DATASET_EXPORT bool qrp_dataset_active(const QrpDataSet *ds) {
    return ds && ds->data->Active();
}

QRP_DATASET_EXPORT int qrp_dataset_open(QrpDataSet *ds, char **msg) {
    if (!ds)
        return -1;
    qrp::host::Status s = ds->data->Open();
    if (!s)
        WriteMessage(msg, s.message());
    // On success *msg is left as it was, so an earlier message may still be there; the return
    // value decides, not the message.
    return s.ok() ? 0 : 1;
}

QRP_DATASET_EXPORT void qrp_dataset_close(QrpDataSet *ds) {
    if (ds)
        ds->data->Close();
}

QRP_DATASET_EXPORT int qrp_dataset_position(const QrpDataSet *ds) {
    if (!ds)
        return -1;
    int64_t p = ds->data->Position();
    return p > INT32_MAX ? INT32_MAX : static_cast<int>(p);
}

QRP_DATASET_EXPORT int qrp_dataset_move_to(QrpDataSet *ds, int position) {
    MemoryDataSet *m = Memory(ds);
    if (!m)
        return -1;
    return m->MoveTo(position) ? 0 : 1;
}

QRP_DATASET_EXPORT int qrp_dataset_sort(QrpDataSet *ds, const char *expression, char **msg) {
    if (!ds)
        return -1;
    // A null expression counts as an empty one, which restores the order of insertion.
    qrp::host::Status s = ds->data->Sort(expression ? expression : "");
    if (!s)
        WriteMessage(msg, s.message());
    return s.ok() ? 0 : 1;
}

QRP_DATASET_EXPORT const char *qrp_dataset_index_field_names(const QrpDataSet *ds) {
    // Empty, not null, when the dataset is unsorted. The pointer views the dataset's own string,
    // so copy it before the next sort.
    return ds ? ds->data->IndexFieldNames().c_str() : nullptr;
}

// The text is built in a buffer of the handle, so the pointer holds until the next call for the
// same handle; two cells to be compared need a copy of the first. A null cell gives an empty
// string, while a position or field out of range gives NULL.
QRP_DATASET_EXPORT const char *qrp_dataset_text(QrpDataSet *ds, int position, int field) {
    MemoryDataSet *m = Memory(ds);
    if (!m || position < 0 || position >= m->RecordCount() || field < 0 ||
        field >= static_cast<int>(m->Fields().size()))
        return nullptr;
    ds->text.clear();
    m->ValueAt(position, field).AppendText(ds->text);
    return ds->text.c_str();
}

QRP_DATASET_EXPORT QrpDataSet *qrp_dataset_new_cursor(const QrpCursor *cursor) {
    // These callbacks are required, so they are checked once here, before a CursorDataSet is built
    // from them.
    if (!cursor || !cursor->field_count || !cursor->field_name || !cursor->field_type ||
        !cursor->first || !cursor->next || !cursor->eof || !cursor->value)
        return nullptr;
    return Wrap(std::make_unique<qrp::host::CursorDataSet>(*cursor));
}

}  // extern "C"
