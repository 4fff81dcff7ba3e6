// SQLite reader: the host's query, prepared as given on a read-only
// connection; every row is read into typed columns.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "host/dataset_limits.h"
#include "host/dataset_open.h"
#include "host/dataset_parse.h"
#include "host/dataset_text_column.h"

namespace qrp::host {

namespace {

// The v2 close waits for statements that are still open, so a connection may be released before
// them without failing.
struct CloseDb {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct FinalizeStmt {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};

bool Contains(const std::string &upper, const char *word) {
    return upper.find(word) != std::string::npos;
}

// The type of a declared column type; nullopt when there is none to go by.
std::optional<FieldType> DeclaredType(const char *decl) {
    // SQLite has no declared type for a result column that is an expression, such as COUNT(*);
    // that column is typed from its values instead.
    if (!decl || !*decl)
        return std::nullopt;
    std::string t(decl);
    for (char &c : t)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // The first match wins, so the order of these tests is part of the result: "TIMESTAMP" is a
    // DateTime through "TIME", and "FLOATING POINT" is an Integer through the "INT" in it, as in
    // SQLite's own affinity rules.
    if (Contains(t, "BOOL"))
        return FieldType::Boolean;
    if (Contains(t, "DATE") || Contains(t, "TIME"))
        return FieldType::DateTime;
    if (Contains(t, "INT"))
        return FieldType::Integer;
    if (Contains(t, "CHAR") || Contains(t, "CLOB") || Contains(t, "TEXT"))
        return FieldType::String;
    if (Contains(t, "REAL") || Contains(t, "FLOA") || Contains(t, "DOUB"))
        return FieldType::Float;
    if (Contains(t, "MONEY") || Contains(t, "CURRENCY"))
        return FieldType::Currency;
    if (Contains(t, "DEC") || Contains(t, "NUMERIC")) {
        // DECIMAL(p,s): exact as currency when s is at most 4.
        size_t comma = t.find(',');
        int scale = -1;
        if (comma != std::string::npos) {
            size_t i = comma + 1;
            while (i < t.size() && t[i] == ' ')
                ++i;
            std::from_chars(t.data() + i, t.data() + t.size(), scale);
        } else if (t.find('(') != std::string::npos) {
            scale = 0;
        }
        // DECIMAL(10,2) gives scale 2 and Currency, DECIMAL(18,6) gives 6 and Float, DECIMAL(10)
        // has no comma and counts as scale 0, so Currency. A bare DECIMAL, or a scale that does
        // not parse, leaves -1 and becomes Float.
        return scale >= 0 && scale <= 4 ? FieldType::Currency : FieldType::Float;
    }
    // Any other declared name, BLOB for one, is read as text, which every stored value can become.
    return FieldType::String;
}

// The view points either into buf or into memory that SQLite owns for the current row, so it must
// be used or copied before buf is written again or the statement steps on.
std::string_view CellText(sqlite3_stmt *stmt, int col, std::string &buf) {
    // The longest int64 takes 20 characters and the longest shortest-form double 24, so the
    // conversions below cannot run out of room.
    char tmp[32];
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER: {
            auto r = std::to_chars(tmp, tmp + sizeof tmp, sqlite3_column_int64(stmt, col));
            buf.assign(tmp, r.ptr);
            return buf;
        }
        case SQLITE_FLOAT: {
            // Shortest round-trip text; SQLite's own keeps only 15 digits.
            auto r = std::to_chars(tmp, tmp + sizeof tmp, sqlite3_column_double(stmt, col));
            buf.assign(tmp, r.ptr);
            return buf;
        }
        default: {
            // An empty text or blob may come back as a null pointer; it becomes an empty view. The
            // bytes are taken by length, so a zero byte inside does not cut the text.
            const void *p = sqlite3_column_blob(stmt, col);
            int n = sqlite3_column_bytes(stmt, col);
            return p ? std::string_view(static_cast<const char *>(p), static_cast<size_t>(n))
                     : std::string_view();
        }
    }
}

// A stored value as a value of a declared type; false when it does not fit.
bool TypedCell(sqlite3_stmt *stmt, int col, FieldType type, std::string &buf, Value &v) {
    int storage = sqlite3_column_type(stmt, col);
    if (storage == SQLITE_NULL) {
        v = Value();
        return true;
    }
    // A String column takes any storage class, numbers by their text, and so never fails here. The
    // caller relies on this once it has turned a column into text.
    if (type == FieldType::String) {
        v = Value::String(CellText(stmt, col, buf));
        return true;
    }
    if (storage == SQLITE_BLOB)
        return false;
    // Stored text is parsed like any other text for the type, so a blank one becomes null in these
    // non-text columns.
    if (storage == SQLITE_TEXT)
        return ConvertText(type, CellText(stmt, col, buf), v);
    const bool integer = storage == SQLITE_INTEGER;
    const int64_t i = sqlite3_column_int64(stmt, col);
    const double d = sqlite3_column_double(stmt, col);
    switch (type) {
        case FieldType::Integer:
            if (integer) {
                v = Value::Integer(i);
                return true;
            }
            // A real fits only when it is whole: 3.0 becomes 3, while 3.5 is refused. The bound
            // lies just below 2^63 (about 9.223e18), past which the cast would be undefined, and
            // the negated comparison also refuses NaN.
            if (d != std::trunc(d) || !(std::fabs(d) < 9.2e18))
                return false;
            v = Value::Integer(static_cast<int64_t>(d));
            return true;
        case FieldType::Float:
            v = Value::Float(integer ? static_cast<double>(i) : d);
            return true;
        case FieldType::Currency: {
            if (integer) {
                // The largest whole amount is 922337203685477; one more would overflow when
                // multiplied by 10000.
                if (i > INT64_MAX / 10000 || i < INT64_MIN / 10000)
                    return false;
                v = Value::Currency(i * 10000);
                return true;
            }
            // Rounding absorbs the binary error of a stored decimal and drops what lies below
            // 1/10000: 1.23456 gives 12345.6, then 12346, which is 1.2346.
            double scaled = std::round(d * 10000.0);
            if (!(std::fabs(scaled) < 9.2e18))
                return false;
            v = Value::Currency(static_cast<int64_t>(scaled));
            return true;
        }
        // Day 0 is 1899-12-30. Unix time 86400 gives 1 + 25569 = 25570, which is 1970-01-02;
        // Julian day 2440587.5 gives 25569, which is 1970-01-01.
        case FieldType::DateTime:
            // SQLite's conventions: a real is a Julian day, an integer Unix time.
            v = Value::DateTime(integer ? static_cast<double>(i) / 86400.0 + 25569.0
                                        : d - 2415018.5);
            return true;
        case FieldType::Boolean:
            v = Value::Boolean(integer ? i != 0 : d != 0);
            return true;
        case FieldType::String:
            break;
    }
    return false;
}

// The kind of an SQLite failure while preparing or stepping a query.
diag::Code StepCode(int rc) {
    // Extended result codes keep the primary code in the low byte, so 266 (a read error) is
    // handled as 10, SQLITE_IOERR.
    switch (rc & 0xff) {
        case SQLITE_NOMEM:
            return diag::Code::OutOfMemory;
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_CANTOPEN:
        case SQLITE_NOTADB:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_PERM:
        case SQLITE_READONLY:
            return diag::Code::Io;
        case SQLITE_TOOBIG:
        case SQLITE_FULL:
            return diag::Code::Limit;
        default:
            return diag::Code::Data;
    }
}

// A column uses either `typed` or `staged` for the whole read, chosen by `declared` before the
// first row.
struct ColumnReader {
    std::optional<FieldType> declared;  // nullopt: staged as text, type from the values
    Column typed;
    TextColumnBuilder staged;
    bool saw_real = false;
};

}  // namespace

// Opens, prepares and checks the shape of the result, then stores all rows, and only then settles
// the types of columns without a declared one. Each failure returns early with its message and
// kind set; the statement is declared after the connection and is therefore released before it.
std::unique_ptr<MemoryDataSet> OpenSqlite(const std::string &database, const std::string &query,
                                          std::string &message, diag::Code *code) {
    diag::Code ignored = diag::Code::Ok;
    diag::Code &kind = code ? *code : ignored;
    if (database.empty()) {
        // SQLite would open a private temporary database for an empty name.
        message = "无法打开数据库：没有指定数据库文件";
        kind = diag::Code::InvalidArgument;
        return nullptr;
    }
    sqlite3 *raw = nullptr;
    int rc = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // SQLite usually hands out a handle even when opening fails, so it is owned before rc is
    // looked at. The error text is also read from it.
    std::unique_ptr<sqlite3, CloseDb> db(raw);
    if (rc != SQLITE_OK) {
        message = "无法打开数据库：" + database + "（" +
                  (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)) + "）";
        // SQLite reports a missing file and an unreadable one alike, so stat tells them apart.
        struct stat st;
        if (rc == SQLITE_NOMEM)
            kind = diag::Code::OutOfMemory;
        else if (::stat(database.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
            kind = diag::Code::FileMissing;
        else
            kind = diag::Code::Io;
        return nullptr;
    }
    // A lock held by another connection is waited for up to two seconds before the step fails with
    // SQLITE_BUSY, which StepCode reports as Io.
    sqlite3_busy_timeout(db.get(), 2000);

    sqlite3_stmt *raw_stmt = nullptr;
    const char *tail = nullptr;
    rc = sqlite3_prepare_v2(db.get(), query.c_str(), static_cast<int>(query.size()), &raw_stmt,
                            &tail);
    std::unique_ptr<sqlite3_stmt, FinalizeStmt> stmt(raw_stmt);
    if (rc != SQLITE_OK) {
        message = "无法打开数据库：" + database + "（" + sqlite3_errmsg(db.get()) + "）";
        kind = StepCode(rc);
        return nullptr;
    }
    // The returns below for an empty query, a second statement, no columns or a repeated name
    // leave this kind as it is.
    kind = diag::Code::Data;  // what the query asks, from here to the rows
    // Preparing blanks or a comment alone succeeds but yields no statement.
    if (!stmt) {
        message = "无法打开数据库：" + database + "（查询语句为空）";
        return nullptr;
    }
    // The tail starts after the first statement, so "SELECT 1;" passes and "SELECT 1; SELECT 2"
    // does not.
    if (tail && !Trim(tail).empty()) {
        message = "无法打开数据库：" + database + "（查询只能是一条语句）";
        return nullptr;
    }
    const int count = sqlite3_column_count(stmt.get());
    if (count == 0) {
        message = "无法打开数据库：" + database + "（查询没有返回字段）";
        return nullptr;
    }

    std::vector<Field> fields(count);
    std::vector<ColumnReader> readers(count);
    for (int c = 0; c < count; ++c) {
        const char *name = sqlite3_column_name(stmt.get(), c);
        fields[c].name = name ? name : "";
        readers[c].declared = DeclaredType(sqlite3_column_decltype(stmt.get(), c));
        if (readers[c].declared)
            readers[c].typed = Column(*readers[c].declared);
    }

    {
        std::vector<std::string> names;
        names.reserve(fields.size());
        for (const Field &field : fields)
            names.push_back(field.name);
        // A join that selects a.id and b.id typically ends here, and so do "ID" and "id"; an alias
        // in the query resolves it.
        if (auto duplicate = FirstDuplicateName(names)) {
            message =
                "无法打开数据库：" + database + "（查询结果中字段名重复：" + *duplicate + "）";
            return nullptr;
        }
    }

    std::string buf;
    int64_t rows = 0;
    // What the rows take, estimated as they come: a cell's slot (a number,
    // or a text's offset and length) and the bytes of its text.
    constexpr int64_t kCellBytes = 16;
    const int64_t max_bytes = MaxDataSetBytes();
    const int64_t row_bytes = int64_t{count} * kCellBytes;
    int64_t bytes = 0;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        // The CSV reader's caps: rows counted in 32 bits, at most 4 GiB of
        // text per column (checked as the cells are stored).
        if (++rows > MaxDataSetRows()) {
            message = "读取数据库出错：" + database + "（查询结果的记录超过 " +
                      std::to_string(MaxDataSetRows()) + " 条）";
            kind = diag::Code::Limit;
            return nullptr;
        }
        bytes += row_bytes;
        for (int c = 0; c < count; ++c) {
            const int type = sqlite3_column_type(stmt.get(), c);
            if (type == SQLITE_TEXT || type == SQLITE_BLOB)
                bytes += sqlite3_column_bytes(stmt.get(), c);
        }
        // The row is weighed before any of its cells is stored, hence rows - 1 in the message: a
        // stop at row 1001 reports 1000 read.
        if (bytes > max_bytes) {
            message = "读取数据库出错：" + database + "（查询结果超过内存上限 " +
                      MebibytesText(max_bytes) + "，已读 " + std::to_string(rows - 1) + " 条）";
            kind = diag::Code::Limit;
            return nullptr;
        }
        for (int c = 0; c < count; ++c) {
            ColumnReader &r = readers[c];
            if (!r.declared) {
                int storage = sqlite3_column_type(stmt.get(), c);
                if (storage == SQLITE_NULL) {
                    r.staged.AppendNull();
                    continue;
                }
                // The storage class is lost in the text, since 3.0 is written as "3", so it is
                // remembered here for the final choice of type.
                r.saw_real = r.saw_real || storage == SQLITE_FLOAT;
                r.staged.AppendText(CellText(stmt.get(), c, buf));
                if (!r.staged.EndCell(true)) {
                    message = "无法打开数据库：" + database + "（字段[" + fields[c].name +
                              "]的文本超过 4 GiB）";
                    kind = diag::Code::Limit;
                    return nullptr;
                }
                continue;
            }
            Value v;
            // The column's present type is asked, not the declared one. An INT column that meets
            // "n/a" becomes String, and its later cells are then stored as text without another
            // conversion.
            if (!TypedCell(stmt.get(), c, r.typed.type(), buf, v)) {
                // A value of another kind than declared: keep the column as text.
                r.typed.ConvertToString();
                v = Value::String(CellText(stmt.get(), c, buf));
            }
            if (!r.typed.Append(v)) {
                message = "无法打开数据库：" + database + "（字段[" + fields[c].name +
                          "]的文本超过 4 GiB）";
                kind = diag::Code::Limit;
                return nullptr;
            }
        }
    }
    // Any end other than SQLITE_DONE is a failure, and the rows read so far are dropped rather
    // than returned as a short result.
    if (rc != SQLITE_DONE) {
        message = "读取数据库出错：" + database + "（" + sqlite3_errmsg(db.get()) + "）";
        kind = StepCode(rc);
        return nullptr;
    }

    std::vector<Column> columns;
    columns.reserve(count);
    for (int c = 0; c < count; ++c) {
        ColumnReader &r = readers[c];
        if (r.declared) {
            fields[c].type = r.typed.type();
            columns.push_back(std::move(r.typed));
            continue;
        }
        // Stored reals 1.0 and 2.0 are staged as "1" and "2" and would infer Integer; saw_real
        // turns that into Float before Finish builds the column.
        FieldType type = r.staged.InferredType();
        // Stored reals are binary: their column stays a real one even when
        // their shortest texts look like integers or amounts.
        if ((type == FieldType::Integer || type == FieldType::Currency) && r.saw_real)
            type = FieldType::Float;
        fields[c].type = type;
        columns.push_back(r.staged.Finish(type));
    }
    auto ds = std::make_unique<MemoryDataSet>(std::move(fields), std::move(columns));
    (void)ds->Open();
    // Set last, over the Data kind from above, so that Ok is reported only with a dataset.
    kind = diag::Code::Ok;
    return ds;
}

}  // namespace qrp::host
