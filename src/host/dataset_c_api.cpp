// The C face of datasets. Every function accepts NULL for the dataset and
// answers an error (non-zero, NULL, -1 or false) for it. A failing call
// records its cause and code as the thread's last error (qrp_last_error).
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "base/c_entry.h"
#include "base/diagnostics.h"
#include "base/text_out.h"
#include "host/dataset_cursor.h"
#include "host/dataset_handle.h"
#include "host/dataset_memory.h"
#include "host/dataset_open.h"

#define QRP_DATASET_EXPORT __attribute__((visibility("default")))

namespace {

using qrp::diag::Code;
using qrp::diag::Guarded;
using qrp::host::DataSet;
using qrp::host::MemoryDataSet;

constexpr const char *kNoDataSet = "数据集参数为空";
constexpr const char *kNotMemory = "只有用 qrp_dataset_new 或从文件打开的数据集能这样使用";

// A field type as the host passed it. A C host may pass any int for the
// enumeration; read as the C++ enumeration such a value is undefined, so its
// bytes are read as an int and checked.
int FieldTypeNumber(const QrpFieldType &type) {
    // The assertion stops the build if the enumeration is not as wide as int, since the copy below
    // would then read too few or too many bytes. A host that passes 9 gets 9 back here, and the
    // range check in qrp_dataset_add_field refuses it.
    int number = 0;
    static_assert(sizeof number == sizeof type);
    std::memcpy(&number, &type, sizeof number);
    return number;
}

// Null both for a NULL handle and for a dataset of another kind, such as a cursor. Callers
// therefore hand the original ds to FailDataSet, which picks the message that fits.
MemoryDataSet *Memory(QrpDataSet *ds) {
    return ds ? dynamic_cast<MemoryDataSet *>(ds->data.get()) : nullptr;
}

// The error answer of a call: its cause and code recorded, the message (if
// the function has one) written.
template <typename Result>
Result Fail(Result result, Code code, std::string_view cause, char **msg = nullptr) {
    // Result is deduced from the first argument. Functions returning a pointer have to name it, as
    // in Fail<QrpDataSet *>(nullptr, ...), because a bare nullptr would deduce std::nullptr_t.
    qrp::diag::CallFailed(code, cause);
    qrp::base::SetTextOut(msg, cause);
    return result;
}

// The error answer for a dataset argument that is NULL or of another kind.
int FailDataSet(const void *ds) {
    // The answer is -1, as for other NULL arguments. An operation that the dataset itself refuses
    // answers 1, so a host can tell the two apart.
    return Fail(-1, Code::InvalidArgument, ds ? kNotMemory : kNoDataSet);
}

// The kind of a CSV reader's failure: a missing file, an encoding nobody
// knows, a bound reached, reading itself, or else what the file holds.
Code CsvFailureCode(const char *path, std::string_view message) {
    // The path is looked up after the reader has failed, so this sees the file as it is now. errno
    // is read only once stat has failed, and a missing file takes precedence over whatever the
    // message says.
    struct stat st;
    if (path && ::stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return Code::FileMissing;
    // The remaining kinds are recognised by the wording of the reader's messages. Whoever rewords
    // a message in dataset_csv.cpp has to keep these fragments in step, or the failure falls
    // through to Code::Data.
    auto has = [&](std::string_view part) { return message.find(part) != std::string_view::npos; };
    if (has("不支持的 CSV 文件编码"))
        return Code::InvalidArgument;
    // Matches both bounds of the reader: more than 4 GiB of text in a column, and more records
    // than MaxDataSetRows().
    if (has("超过"))
        return Code::Limit;
    if (has("无法打开 CSV 文件") || has("读取 CSV 文件出错") || has("被修改"))
        return Code::Io;
    // What is left concerns the content, for example an unclosed quote, a duplicate name in the
    // header or a record with too few fields.
    return Code::Data;
}

// Takes over the dataset and passes ownership of the handle to the C caller, who gives it back
// through qrp_dataset_free. If allocating the handle throws, data still owns the dataset and
// destroys it.
QrpDataSet *Wrap(std::unique_ptr<DataSet> data) {
    auto ds = std::make_unique<QrpDataSet>();
    ds->data = std::move(data);
    return ds.release();
}

// Runs a reader; memory running out on the way is its error like any other,
// with the message the caller reads.
template <typename Reader>
QrpDataSet *OpenWith(const char *path, char **msg, Reader &&read) {
    return Guarded<QrpDataSet *>(nullptr, [&]() -> QrpDataSet * {
        std::string message;
        // Stands unless the reader sets a more precise code.
        Code code = Code::Data;
        std::unique_ptr<DataSet> data;
        // Only running out of memory is handled here, because its message names the path. Other
        // exceptions go on to the surrounding Guarded.
        try {
            data = read(message, code);
        } catch (const std::bad_alloc &) {
            message = std::string("内存不足，无法读取数据：") + (path ? path : "");
            return Fail<QrpDataSet *>(nullptr, Code::OutOfMemory, message, msg);
        }
        if (!data)
            return Fail<QrpDataSet *>(nullptr, code, message, msg);
        return Wrap(std::move(data));
    });
}

}  // namespace

extern "C" {

QRP_DATASET_EXPORT QrpDataSet *qrp_dataset_new(void) {
    return Guarded<QrpDataSet *>(nullptr, [] { return Wrap(std::make_unique<MemoryDataSet>()); });
}

QRP_DATASET_EXPORT int qrp_dataset_add_field(QrpDataSet *ds, const char *name, QrpFieldType type) {
    return Guarded(-1, [&] {
        MemoryDataSet *m = Memory(ds);
        if (!m)
            return FailDataSet(ds);
        if (!name)
            return Fail(-1, Code::InvalidArgument, "字段名为空");
        const int number = FieldTypeNumber(type);
        // The cast below relies on this check and on both enumerations having the same order and
        // values: 3 becomes Currency, while -1 and 6 are refused.
        if (number < QRP_FIELD_STRING || number > QRP_FIELD_BOOLEAN)
            return Fail(
                1, Code::InvalidArgument,
                "字段类型无效：" + std::string(name) + "（" + std::to_string(number) + "）");
        const qrp::host::Status s = m->AddField(name, static_cast<qrp::host::FieldType>(number));
        return s ? 0 : Fail(1, Code::Data, s.message());
    });
}

QRP_DATASET_EXPORT int qrp_dataset_append(QrpDataSet *ds, const char *const *values) {
    return Guarded(-1, [&] {
        MemoryDataSet *m = Memory(ds);
        if (!m)
            return FailDataSet(ds);
        if (!values)
            return Fail(-1, Code::InvalidArgument, "记录的值列表为空");
        // A C array carries no length, so the caller must supply at least one pointer per field.
        // With three fields, values[0] to values[2] are covered.
        std::span<const char *const> texts(values, m->Fields().size());
        const qrp::host::Status s = m->AppendTexts(texts);
        return s ? 0 : Fail(1, Code::Data, s.message());
    });
}

QRP_DATASET_EXPORT QrpDataSet *qrp_dataset_open_csv_ex(const char *path, const char *encoding,
                                                       char **msg) {
    // Checked before OpenWith, so this answer needs a Guarded of its own: building and recording
    // an error can throw too, and no exception may cross into C.
    if (!path || !*path) {
        return Guarded<QrpDataSet *>(nullptr, [&] {
            return Fail<QrpDataSet *>(nullptr, Code::InvalidArgument,
                                      "无法打开 CSV 文件：没有指定文件名", msg);
        });
    }
    return OpenWith(path, msg, [&](std::string &message, Code &code) {
        auto data = qrp::host::OpenCsv(path, message, encoding ? encoding : "");
        // The code is derived from the message, so this has to run after OpenCsv has filled it in.
        if (!data)
            code = CsvFailureCode(path, message);
        return data;
    });
}

QRP_DATASET_EXPORT QrpDataSet *qrp_dataset_open_csv(const char *path, char **msg) {
    return qrp_dataset_open_csv_ex(path, nullptr, msg);
}

QRP_DATASET_EXPORT QrpDataSet *qrp_dataset_open_sqlite(const char *database, const char *query,
                                                       char **msg) {
    if (!database || !*database) {
        return Guarded<QrpDataSet *>(nullptr, [&] {
            return Fail<QrpDataSet *>(nullptr, Code::InvalidArgument,
                                      "无法打开数据库：没有指定数据库文件", msg);
        });
    }
    return OpenWith(database, msg, [&](std::string &message, Code &code) {
        // Unlike the CSV reader, this one reports its code directly through the pointer.
        return qrp::host::OpenSqlite(database, query ? query : "", message, &code);
    });
}

QRP_DATASET_EXPORT void qrp_dataset_free(QrpDataSet *ds) {
    // The temporary owner deletes the handle and its dataset at the end of the scope; NULL deletes
    // nothing. Names and texts handed out earlier point into them and must not be used afterwards.
    qrp::diag::GuardedVoid([&] { std::unique_ptr<QrpDataSet> owned(ds); });
}

QRP_DATASET_EXPORT int qrp_dataset_field_count(const QrpDataSet *ds) {
    return Guarded(0, [&] { return ds ? static_cast<int>(ds->data->Fields().size()) : 0; });
}

QRP_DATASET_EXPORT const char *qrp_dataset_field_name(const QrpDataSet *ds, int index) {
    // The return type is spelled out because the branches return nullptr and a const char *, from
    // which a lambda cannot deduce one type.
    return Guarded<const char *>(nullptr, [&]() -> const char * {
        if (!ds || index < 0 || index >= static_cast<int>(ds->data->Fields().size()))
            return nullptr;
        // Points into the dataset's own field list. Copy the name before adding fields, since
        // growing the list can move the strings.
        return ds->data->Fields()[index].name.c_str();
    });
}

QRP_DATASET_EXPORT int qrp_dataset_field_type(const QrpDataSet *ds, int index) {
    return Guarded(-1, [&] {
        if (!ds || index < 0 || index >= static_cast<int>(ds->data->Fields().size()))
            return -1;
        return static_cast<int>(ds->data->Fields()[index].type);
    });
}

QRP_DATASET_EXPORT int qrp_dataset_record_count(const QrpDataSet *ds) {
    return Guarded(-1, [&] {
        if (!ds)
            return -1;
        int64_t n = ds->data->RecordCount();
        // Counts beyond int are capped: 3000000000 records answer 2147483647. The -1 of a cursor
        // that cannot tell its count passes through unchanged.
        return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
    });
}

QRP_DATASET_EXPORT bool qrp_dataset_active(const QrpDataSet *ds) {
    return Guarded(false, [&] { return ds && ds->data->Active(); });
}

QRP_DATASET_EXPORT int qrp_dataset_open(QrpDataSet *ds, char **msg) {
    return Guarded(-1, [&] {
        if (!ds)
            return Fail(-1, Code::InvalidArgument, kNoDataSet, msg);
        const qrp::host::Status s = ds->data->Open();
        return s ? 0 : Fail(1, Code::Data, s.message(), msg);
    });
}

QRP_DATASET_EXPORT void qrp_dataset_close(QrpDataSet *ds) {
    qrp::diag::GuardedVoid([&] {
        if (ds)
            ds->data->Close();
    });
}

QRP_DATASET_EXPORT int qrp_dataset_position(const QrpDataSet *ds) {
    return Guarded(-1, [&] {
        if (!ds)
            return -1;
        // At the end of the data this equals the record count, and it is capped in the same way.
        int64_t p = ds->data->Position();
        return p > INT32_MAX ? INT32_MAX : static_cast<int>(p);
    });
}

QRP_DATASET_EXPORT int qrp_dataset_move_to(QrpDataSet *ds, int position) {
    return Guarded(-1, [&] {
        MemoryDataSet *m = Memory(ds);
        if (!m)
            return FailDataSet(ds);
        // Tested before the range, so that a closed dataset is reported as closed and not as a bad
        // position.
        if (!m->Active())
            return Fail(1, Code::InvalidArgument, "数据集没有打开！");
        if (!m->MoveTo(position))
            return Fail(1, Code::InvalidArgument,
                        "记录位置超出范围：" + std::to_string(position) + "（共 " +
                            std::to_string(m->RecordCount()) + " 条）");
        return 0;
    });
}

QRP_DATASET_EXPORT int qrp_dataset_sort(QrpDataSet *ds, const char *expression, char **msg) {
    return Guarded(-1, [&] {
        if (!ds)
            return Fail(-1, Code::InvalidArgument, kNoDataSet, msg);
        // Goes through the virtual Sort and not through Memory(), so a dataset that cannot be
        // sorted answers with its own message and 1, not with FailDataSet's -1.
        const qrp::host::Status s = ds->data->Sort(expression ? expression : "");
        return s ? 0 : Fail(1, Code::Data, s.message(), msg);
    });
}

QRP_DATASET_EXPORT const char *qrp_dataset_index_field_names(const QrpDataSet *ds) {
    return Guarded<const char *>(nullptr, [&]() -> const char * {
        // Points at a string that a later sort renews, so a host that wants to compare the two has
        // to copy it first.
        return ds ? ds->data->IndexFieldNames().c_str() : nullptr;
    });
}

QRP_DATASET_EXPORT const char *qrp_dataset_text(QrpDataSet *ds, int position, int field) {
    return Guarded<const char *>(nullptr, [&]() -> const char * {
        MemoryDataSet *m = Memory(ds);
        if (!m || position < 0 || position >= m->RecordCount() || field < 0 ||
            field >= static_cast<int>(m->Fields().size()))
            return nullptr;
        // One buffer per handle serves all calls, so the text lasts only until the next successful
        // call on the same dataset. AppendText appends: without the clear, "12" followed by "7"
        // would read "127".
        ds->text.clear();
        // A null value appends nothing and comes back as an empty text, whereas NULL means a wrong
        // dataset or an index out of range.
        m->ValueAt(position, field).AppendText(ds->text);
        return ds->text.c_str();
    });
}

QRP_DATASET_EXPORT QrpDataSet *qrp_dataset_new_cursor(const QrpCursor *cursor) {
    return Guarded<QrpDataSet *>(nullptr, [&]() -> QrpDataSet * {
        // The cursor itself is tested first, since the other tests read its members. A missing
        // release is accepted; the other callbacks are required before a dataset is built on them.
        if (!cursor || !cursor->field_count || !cursor->field_name || !cursor->field_type ||
            !cursor->first || !cursor->next || !cursor->eof || !cursor->value)
            return Fail<QrpDataSet *>(nullptr, Code::InvalidArgument,
                                      "游标为空，或缺少 release 以外的回调函数");
        return Wrap(std::make_unique<qrp::host::CursorDataSet>(*cursor));
    });
}

}  // extern "C"
