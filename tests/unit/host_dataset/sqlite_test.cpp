/*
 * Builds a small SQLite database on disk and reads it back through OpenSqlite, to check how
 * loosely typed cells become typed dataset columns. The fixture writes three rows with the sqlite3
 * library and closes the file; the tests then open it by path with their own queries. Cells are
 * read by record and field index, so where a cell is checked the query's ORDER BY decides which
 * record that is. A failed open is expected to give a null dataset and a text in the message
 * argument.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/dataset_open.h"

namespace qrp::host {
namespace {

// The file name carries the process id and the test name, so tests running side by side do not
// share a database.
class Sqlite : public testing::Test {
  protected:
    void SetUp() override {
        path_ =
            (std::filesystem::temp_directory_path() /
             ("qrp_sqlite_" + std::to_string(getpid()) + "_" +
              std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".db"))
                .string();
        // A leftover file would already hold table t and make CREATE TABLE fail.
        std::filesystem::remove(path_);
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        // SQLite types values, not columns, and the rows use that: 'many' stays text in the INT
        // column, note holds 'x' and 7, and at holds a real and an integer.
        const char *sql =
            "CREATE TABLE t(id INTEGER, name VARCHAR(20), amount MONEY, price DECIMAL(10,2),"
            " ratio DOUBLE, day DATE, at TIMESTAMP, ok BOOLEAN, note, qty INT);"
            "INSERT INTO t VALUES(1,'张三',12.5,'3.10',0.25,'2024-03-01',2460371.25,1,'x',5);"
            "INSERT INTO t VALUES(2,NULL,-1,2,1e-3,'2024-03-02 08:00',0,0,7,'many');"
            "INSERT INTO t VALUES(3,'b',NULL,NULL,NULL,NULL,NULL,NULL,NULL,7);";
        char *err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << err;
        sqlite3_close(db);
    }
    void TearDown() override { std::filesystem::remove(path_); }
    std::string path_;
};

TEST_F(Sqlite, ColumnsTakeTheirDeclaredTypes) {
    std::string message;
    auto ds = OpenSqlite(path_, "SELECT * FROM t ORDER BY id", message);
    ASSERT_TRUE(ds) << message;
    EXPECT_TRUE(ds->Active());
    ASSERT_EQ(ds->RecordCount(), 3);
    const FieldType expected[] = {FieldType::Integer,  FieldType::String,  FieldType::Currency,
                                  FieldType::Currency, FieldType::Float,   FieldType::DateTime,
                                  FieldType::DateTime, FieldType::Boolean, FieldType::String,
                                  FieldType::String};
    // Fatal, because the loop below indexes ten fields.
    ASSERT_EQ(ds->Fields().size(), 10u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(ds->Fields()[i].type, expected[i]) << ds->Fields()[i].name;
    EXPECT_EQ(ds->ValueAt(0, 1).AsString(), "张三");
    // Currency is compared as a whole number of ten-thousandths: 12.5 gives 125000 and -1 gives
    // -10000.
    EXPECT_EQ(ds->ValueAt(0, 2).AsCurrency(), 125000);
    EXPECT_EQ(ds->ValueAt(0, 3).AsCurrency(), 31000);
    EXPECT_EQ(ds->ValueAt(1, 2).AsCurrency(), -10000);
    EXPECT_DOUBLE_EQ(ds->ValueAt(1, 4).AsFloat(), 1e-3);
    EXPECT_EQ(ds->ValueAt(1, 5).Text(), "2024-03-02T08:00:00");
    // Julian days begin at noon, so 2460370.5 is midnight and 2460371.25 is 0.75 days, or 18
    // hours, later.
    EXPECT_EQ(ds->ValueAt(0, 6).Text(), "2024-03-01T18:00:00");  // a Julian day
    EXPECT_EQ(ds->ValueAt(1, 6).Text(), "1970-01-01");           // Unix time 0
    EXPECT_TRUE(ds->ValueAt(0, 7).AsBoolean());
    EXPECT_TRUE(ds->ValueAt(2, 2).IsNull());
    EXPECT_TRUE(ds->ValueAt(1, 1).IsNull());
    // An INT column holding a text turns into text and loses nothing.
    EXPECT_EQ(ds->ValueAt(0, 9).AsString(), "5");
    EXPECT_EQ(ds->ValueAt(1, 9).AsString(), "many");
}

TEST_F(Sqlite, ExpressionsTakeTheTypeOfTheirValues) {
    std::string message;
    auto ds = OpenSqlite(path_,
                         "SELECT id * 2 AS twice, id / 2.0 AS half, day || '' AS d, note AS n "
                         "FROM t WHERE day IS NOT NULL ORDER BY id",
                         message);
    ASSERT_TRUE(ds) << message;
    EXPECT_EQ(ds->Fields()[0].type, FieldType::Integer);
    EXPECT_EQ(ds->Fields()[1].type, FieldType::Float);
    // The concatenation has no declared type, so the type has to come from its date texts.
    EXPECT_EQ(ds->Fields()[2].type, FieldType::DateTime);
    EXPECT_EQ(ds->Fields()[3].type, FieldType::String);  // no declared type, 'x' and 7
    EXPECT_DOUBLE_EQ(ds->ValueAt(1, 1).AsFloat(), 1.0);  // a real that looks whole stays float
    ASSERT_TRUE(ds->Sort("twice DESC ").ok());
    // The row with id 3 has no day and is filtered out; twice is 2 and 4, so descending order puts
    // 4 first.
    EXPECT_EQ(ds->ValueAt(0, 0).AsInteger(), 4);
}

TEST_F(Sqlite, ErrorsCarrySqlitesMessage) {
    struct {
        std::string database;
        std::string query;
        const char *expected;
    } cases[] = {
        {"/nonexistent/dir/x.db", "SELECT 1", "无法打开数据库："},
        {"", "SELECT 1", "无法打开数据库："},
        {path_, "SELECT * FROM missing", "no such table"},
        {path_, "SELEC 1", "syntax error"},
        {path_, "", "无法打开数据库："},
        {path_, "SELECT 1; DELETE FROM t", "一条语句"},
        {path_, "DELETE FROM t", "无法打开数据库："},
    };
    for (const auto &c : cases) {
        std::string message;
        EXPECT_EQ(OpenSqlite(c.database, c.query, message), nullptr) << c.query;
        // The expected text is only a part of the message, so a detail such as SQLite's own
        // wording may surround it.
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.query << ": " << message;
    }
    // Read-only: nothing was deleted.
    std::string message;
    auto ds = OpenSqlite(path_, "SELECT id FROM t", message);
    ASSERT_TRUE(ds) << message;
    EXPECT_EQ(ds->RecordCount(), 3);
}

}  // namespace
}  // namespace qrp::host
