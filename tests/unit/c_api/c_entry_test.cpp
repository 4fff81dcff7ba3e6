// The entry of every C function: a failing call leaves a cause and a code, no
// C++ exception reaches the host, and the host's floating-point environment
// is the host's again on return.
#include <fenv.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "host/dataset_limits.h"
#include "process_scratch.h"
#include "quorreportprint.h"

namespace {

namespace fs = std::filesystem;

std::string Scratch() {
    return qrp::testing::ProcessScratch("c-entry");
}

void Write(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Frees the dataset when a case returns, whatever the call answered. A copy would free the same
// dataset twice, so objects are built in place and not passed around.
struct Owned {
    QrpDataSet *ds = nullptr;
    ~Owned() { qrp_dataset_free(ds); }
};

// Gives a dataset with one integer field N that is not opened yet; cases that move or sort open it
// themselves. The caller has to free it.
QrpDataSet *IntegerDataSet() {
    QrpDataSet *ds = qrp_dataset_new();
    qrp_dataset_add_field(ds, "N", QRP_FIELD_INTEGER);
    return ds;
}

std::string SqliteDatabase() {
    const std::string path = Scratch() + "/data.db";
    // The database is built only when absent. On an existing file CREATE TABLE would fail, and
    // sqlite3_exec stops at the first failing statement.
    if (!fs::exists(path)) {
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t(a INTEGER); INSERT INTO t VALUES (1);", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    }
    return path;
}

// The C functions report failure in different ways, some by a nonzero number and some by a null
// pointer. Each lambda turns its own way into true, so one loop can check them all.
struct FailingCall {
    const char *name;
    std::function<bool()> call;  // true when the call answered its error
    int code;
    const char *cause;  // a part of the cause
};

TEST(CEntry, EveryFailingCallLeavesACauseAndACode) {
    const std::string dir = Scratch();
    // The quote before x is never closed. The unknown encoding case uses the same file, so there
    // the encoding has to be reported and not the quote.
    Write(dir + "/open-quote.csv", "A,B\n1,\"x\n");
    const std::string db = SqliteDatabase();
    const char *abc[] = {"abc"};
    const FailingCall calls[] = {
        {"add_field, NULL dataset",
         [] { return qrp_dataset_add_field(nullptr, "A", QRP_FIELD_STRING) != 0; },
         QRP_ERROR_INVALID_ARGUMENT, "数据集"},
        {"add_field, duplicate name",
         [] {
             // The dataset already has a field N, so adding "n" shows that field names are
             // compared without regard to case.
             Owned o{IntegerDataSet()};
             return qrp_dataset_add_field(o.ds, "n", QRP_FIELD_STRING) != 0;
         },
         QRP_ERROR_DATA, "n"},
        {"append, abc in an integer field",
         [&] {
             Owned o{IntegerDataSet()};
             return qrp_dataset_append(o.ds, abc) != 0;
         },
         QRP_ERROR_DATA, "abc"},
        {"append, NULL values",
         [] {
             Owned o{IntegerDataSet()};
             return qrp_dataset_append(o.ds, nullptr) != 0;
         },
         QRP_ERROR_INVALID_ARGUMENT, "值"},
        {"move_to out of range",
         [] {
             // The dataset is open but has no rows, so position 5 lies outside it.
             Owned o{IntegerDataSet()};
             qrp_dataset_open(o.ds, nullptr);
             return qrp_dataset_move_to(o.ds, 5) != 0;
         },
         QRP_ERROR_INVALID_ARGUMENT, "5"},
        {"sort by an unknown field",
         [] {
             Owned o{IntegerDataSet()};
             qrp_dataset_open(o.ds, nullptr);
             return qrp_dataset_sort(o.ds, "NOPE ASC ", nullptr) != 0;
         },
         QRP_ERROR_DATA, "NOPE"},
        {"open_csv, missing file",
         [&] { return !qrp_dataset_open_csv((dir + "/none.csv").c_str(), nullptr); },
         QRP_ERROR_FILE_MISSING, "none.csv"},
        {"open_csv, no name", [] { return !qrp_dataset_open_csv("", nullptr); },
         QRP_ERROR_INVALID_ARGUMENT, "CSV"},
        {"open_csv, quote not closed",
         [&] { return !qrp_dataset_open_csv((dir + "/open-quote.csv").c_str(), nullptr); },
         QRP_ERROR_DATA, "引号"},
        {"open_csv_ex, unknown encoding",
         [&] {
             return !qrp_dataset_open_csv_ex((dir + "/open-quote.csv").c_str(), "NO-SUCH-CODE",
                                             nullptr);
         },
         QRP_ERROR_INVALID_ARGUMENT, "NO-SUCH-CODE"},
        {"open_sqlite, missing database",
         [&] { return !qrp_dataset_open_sqlite((dir + "/none.db").c_str(), "SELECT 1", nullptr); },
         QRP_ERROR_FILE_MISSING, "none.db"},
        {"open_sqlite, bad query",
         [&] { return !qrp_dataset_open_sqlite(db.c_str(), "SELEKT 1", nullptr); }, QRP_ERROR_DATA,
         "SELEKT"},
        {"open_sqlite, endless query",
         [&] {
             // The query never runs out of rows, so only the memory limit can end it. 8 << 20 is
             // 8388608 bytes, the 8 MiB that the message is expected to name.
             qrp::host::SetMaxDataSetBytesForTesting(int64_t{8} << 20);
             QrpDataSet *ds = qrp_dataset_open_sqlite(
                 db.c_str(),
                 "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r) SELECT n FROM r",
                 nullptr);
             // The limit is global, so it is put back before the lambda returns; otherwise the
             // cases after it would run under 8 MiB.
             qrp::host::SetMaxDataSetBytesForTesting(0);
             qrp_dataset_free(ds);
             return !ds;
         },
         QRP_ERROR_LIMIT, "内存上限 8 MiB"},
        {"new_cursor, no callbacks",
         [] {
             // Value initialisation leaves every callback null.
             const QrpCursor empty{};
             return !qrp_dataset_new_cursor(&empty);
         },
         QRP_ERROR_INVALID_ARGUMENT, "游标"},
        {"GetConfigFieldList, missing file",
         [&] {
             QrpStrings *list = nullptr, *map = nullptr;
             return !GetConfigFieldList((dir + "/none.xml").c_str(), &list, &map, nullptr);
         },
         QRP_ERROR_FILE_MISSING, "配置文件不存在"},
    };
    for (const FailingCall &c : calls) {
        SCOPED_TRACE(c.name);
        // A success in between must not matter: the last failure stays.
        Owned ok{qrp_dataset_new()};
        ASSERT_TRUE(c.call());
        // Cases with an Owned dataset free it while their lambda returns, so the code and message
        // read here must also survive qrp_dataset_free.
        EXPECT_EQ(qrp_last_error_code(), c.code) << qrp_error_name(qrp_last_error_code());
        EXPECT_NE(std::string(qrp_last_error()).find(c.cause), std::string::npos)
            << qrp_last_error();
    }
}

TEST(CEntry, ErrorNamesAreStable) {
    EXPECT_STREQ(qrp_error_name(QRP_OK), "QRP_OK");
    EXPECT_STREQ(qrp_error_name(QRP_ERROR_OUT_OF_MEMORY), "QRP_ERROR_OUT_OF_MEMORY");
    EXPECT_STREQ(qrp_error_name(QRP_ERROR_LIMIT), "QRP_ERROR_LIMIT");
    EXPECT_STREQ(qrp_error_name(QRP_ERROR_NO_WINDOW), "QRP_ERROR_NO_WINDOW");
    // Numbers without a name, above the range or negative, give a fixed text and not a null
    // pointer.
    EXPECT_STREQ(qrp_error_name(14), "QRP_ERROR_UNKNOWN");
    EXPECT_STREQ(qrp_error_name(-1), "QRP_ERROR_UNKNOWN");
}

// A cursor of a C++ host whose callbacks throw: the exception must end the
// call in its error result, not unwind through the C interface.
struct ThrowingCursor {
    // Both members share this declaration, so a braced initialiser gives the field count behaviour
    // first and the value behaviour second.
    enum class Throw { Nothing, Runtime, NoMemory } in_field_count, in_value;
    bool at_end = false;

    static void Raise(Throw what) {
        if (what == Throw::Runtime)
            throw std::runtime_error("游标回调出错");
        if (what == Throw::NoMemory)
            throw std::bad_alloc();
    }

    // The table keeps a raw pointer to this object, so the cursor must stay in place and outlive
    // both the table and any dataset made from it. The lambdas capture nothing, which lets them
    // become C function pointers; their state comes in through the void pointer.
    QrpCursor Table() {
        QrpCursor c{};
        c.object = this;
        c.field_count = [](void *o) {
            Raise(static_cast<ThrowingCursor *>(o)->in_field_count);
            return 1;
        };
        c.field_name = [](void *, int) { return "CODE"; };
        c.field_type = [](void *, int) { return QRP_FIELD_STRING; };
        // Together with next and eof this makes a table of one row: first clears at_end, the row
        // is read, next sets at_end, and eof then answers true.
        c.first = [](void *o) {
            static_cast<ThrowingCursor *>(o)->at_end = false;
            return 0;
        };
        c.next = [](void *o) {
            static_cast<ThrowingCursor *>(o)->at_end = true;
            return 0;
        };
        c.eof = [](void *o) { return static_cast<ThrowingCursor *>(o)->at_end; };
        c.value = [](void *o, int) -> const char * {
            Raise(static_cast<ThrowingCursor *>(o)->in_value);
            return "A1";
        };
        return c;
    }
};

TEST(CEntry, AnExceptionFromTheHostEndsTheCallInItsError) {
    using T = ThrowingCursor::Throw;
    struct Case {
        const char *name;
        T in_field_count;
        int code;
    } cases[] = {
        {"runtime error", T::Runtime, QRP_ERROR_INTERNAL},
        {"no memory", T::NoMemory, QRP_ERROR_OUT_OF_MEMORY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ThrowingCursor cursor{c.in_field_count, T::Nothing};
        const QrpCursor table = cursor.Table();
        // The field count is asked for while the dataset is being made, so the exception has to
        // turn into a null result here. A std::bad_alloc keeps its own code, and the runtime error
        // becomes an internal one.
        EXPECT_EQ(qrp_dataset_new_cursor(&table), nullptr);
        EXPECT_EQ(qrp_last_error_code(), c.code);
        EXPECT_STRNE(qrp_last_error(), "");
    }

    // During a print: the value callback throws while the report is generated.
    const std::string dir = Scratch();
    ::setenv("QRP_PDF_DIR", (dir + "/pdf").c_str(), 1);
    Write(dir + "/list.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Title=\"异常\" Type=\"RvCustom\">\n"
          "  <Band Type=\"DataView\">\n    <DataField Field=\"CODE\" Title=\"编号\" Visible=\"1\" "
          "Length=\"50\" Type=\"RvString\"/>\n  </Band>\n</Report>\n");
    Write(dir + "/settings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrinterSet/>\n");
    // The field count works this time, so the dataset is created and the exception comes only when
    // a value is read during the print.
    ThrowingCursor cursor{T::Nothing, T::Runtime};
    const QrpCursor table = cursor.Table();
    QrpDataSet *ds = qrp_dataset_new_cursor(&table);
    ASSERT_NE(ds, nullptr);
    char *msg = nullptr;
    const std::string templ = std::string(QRP_SOURCE_DIR) + "/samples/blank.rav";
    EXPECT_FALSE(PrintReport(templ.c_str(), (dir + "/list.xml").c_str(),
                             (dir + "/settings.xml").c_str(), false, false, 0, ds, nullptr, &msg,
                             nullptr));
    EXPECT_NE(msg, nullptr);
    // The text thrown inside the callback must reach the host, not just a general failure message.
    EXPECT_NE(std::string(qrp_last_error()).find("游标回调出错"), std::string::npos)
        << qrp_last_error();
    // The message belongs to the caller and is released with free. The dataset goes next, while
    // the cursor it points to is still alive.
    std::free(msg);
    qrp_dataset_free(ds);
}

// The environment a Free Pascal or Delphi host runs with: exceptions of
// invalid operations, division by zero and overflow unmasked, and a rounding
// mode of its own.
constexpr int kHostTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

TEST(CEntry, TheHostsFloatingPointEnvironmentIsKept) {
    const std::string dir = Scratch();
    ::setenv("QRP_PDF_DIR", (dir + "/pdf").c_str(), 1);
    // 0.1 has no exact binary form, so reading it can raise the inexact flag, which must not leak
    // to the host. 1e308 is close to the largest double, about 1.8e308; the column's sum still
    // fits, but multiplying it by 100 would overflow, and with the host's traps on that raises a
    // signal.
    Write(dir + "/amounts.csv", "CODE,AMOUNT,RATE\nA,1.25,0.1\nB,1e308,3\nC,-7.5,1e-300\n");
    Write(dir + "/list.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Title=\"浮点\" Type=\"RvCustom\">\n"
          "  <Band Type=\"DataView\">\n"
          "    <DataField Field=\"CODE\" Title=\"编号\" Visible=\"1\" Length=\"30\" "
          "Type=\"RvString\"/>\n"
          "    <DataField Field=\"AMOUNT\" Title=\"金额\" Visible=\"1\" Length=\"40\" "
          "Type=\"RvFloat\" Format=\"#,##0.00\"/>\n"
          "    <DataField Field=\"RATE\" Title=\"比率\" Visible=\"1\" Length=\"30\" "
          "Type=\"RvFloat\"/>\n"
          "  </Band>\n  <Band Type=\"Total\">\n    <Item BeginIndex=\"1\" Count=\"1\" "
          "Type=\"RvText\">合计</Item>\n    <Item BeginIndex=\"2\" Count=\"1\" "
          "Type=\"RvTotal\"/>\n  </Band>\n</Report>\n");
    Write(dir + "/settings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrinterSet/>\n");
    const std::string templ = std::string(QRP_SOURCE_DIR) + "/samples/blank.rav";

    // The child process takes the changed environment, so a floating-point signal kills only the
    // child and the test program keeps its own traps and rounding. The child leaves through _exit
    // on every path and never returns into the test framework.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::feclearexcept(FE_ALL_EXCEPT);
        ::feenableexcept(kHostTraps);
        ::fesetround(FE_UPWARD);
        int step = 0;
        auto check = [&] {
            ++step;
            // Compares the three parts a host can notice: the unmasked traps, the rounding mode
            // and the exception flags, cleared before the first call. The exit status tells which
            // call changed them, for example 12 for the sort, the second call checked.
            if (::fegetexcept() != kHostTraps || ::fegetround() != FE_UPWARD ||
                ::fetestexcept(FE_ALL_EXCEPT) != 0)
                ::_exit(10 + step);
        };
        QrpDataSet *ds = qrp_dataset_open_csv((dir + "/amounts.csv").c_str(), nullptr);
        check();
        // Statuses 2 and 3, for a dataset that did not open and a print that failed, stay below
        // 11, the lowest status check can give.
        if (!ds)
            ::_exit(2);
        qrp_dataset_sort(ds, "AMOUNT DESC ", nullptr);
        check();
        qrp_dataset_text(ds, 1, 1);
        check();
        char *msg = nullptr;
        const bool ok =
            PrintReport(templ.c_str(), (dir + "/list.xml").c_str(), (dir + "/settings.xml").c_str(),
                        false, false, 0, ds, nullptr, &msg, nullptr);
        check();
        qrp_dataset_free(ds);
        check();
        ::_exit(ok ? 0 : 3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status means something only when the child ended by itself, so a signal is ruled
    // out first.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + n: the environment differed after call n";
}

}  // namespace
