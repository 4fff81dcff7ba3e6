/*
 * Exercises the C interface to data sets with tables filled in memory, CSV files and a host's
 * callback cursor. A table gets its fields first, then its rows, and has to be opened before it
 * can be sorted. Status calls return zero on success; failures may also hand back a message, which
 * the caller releases with free. Null arguments have to come back as error values from every call
 * tried here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quorreportprint.h"

namespace {

// Frees the handle when the scope ends, also when a failed ASSERT returns early. A null handle is
// acceptable, since qrp_dataset_free takes one.
struct DataSetPtr {
    QrpDataSet *p;
    ~DataSetPtr() { qrp_dataset_free(p); }
};

TEST(DataSetCApi, BuildsSortsAndReadsBack) {
    DataSetPtr ds{qrp_dataset_new()};
    ASSERT_NE(ds.p, nullptr);
    ASSERT_EQ(qrp_dataset_add_field(ds.p, "NAME", QRP_FIELD_STRING), 0);
    ASSERT_EQ(qrp_dataset_add_field(ds.p, "DATE", QRP_FIELD_DATETIME), 0);
    // Field names are compared without letter case, so "name" clashes with NAME although its type
    // differs.
    EXPECT_NE(qrp_dataset_add_field(ds.p, "name", QRP_FIELD_INTEGER), 0);
    const char *rows[][2] = {{"b", "2024-01-01"}, {"a", "2024-01-02"}, {"b", "2024-01-03"}};
    for (auto &row : rows)
        ASSERT_EQ(qrp_dataset_append(ds.p, row), 0);
    // The second value does not parse as a date. The whole row is refused, and the count below
    // stays at 3.
    const char *bad[] = {"c", "yesterday"};
    EXPECT_NE(qrp_dataset_append(ds.p, bad), 0);
    EXPECT_EQ(qrp_dataset_record_count(ds.p), 3);
    EXPECT_EQ(qrp_dataset_field_count(ds.p), 2);
    EXPECT_STREQ(qrp_dataset_field_name(ds.p, 1), "DATE");
    EXPECT_EQ(qrp_dataset_field_type(ds.p, 1), QRP_FIELD_DATETIME);

    char *msg = nullptr;
    EXPECT_FALSE(qrp_dataset_active(ds.p));
    EXPECT_NE(qrp_dataset_sort(ds.p, "NAME ASC ", &msg), 0);  // not open yet
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(qrp_dataset_open(ds.p, &msg), 0);
    // Positions count from zero, so this selects the row b, 2024-01-03, which the sort then moves.
    ASSERT_EQ(qrp_dataset_move_to(ds.p, 2), 0);
    // Names ascend and dates descend within a name: a 01-02, b 01-03, b 01-01. The current record
    // is followed to its new place, position 1.
    ASSERT_EQ(qrp_dataset_sort(ds.p, "NAME ASC ,DATE DESC ", &msg), 0);
    EXPECT_STREQ(qrp_dataset_index_field_names(ds.p), "NAME;DATE");
    std::string order;
    for (int r = 0; r < 3; ++r)
        order += std::string(qrp_dataset_text(ds.p, r, 1)) + " ";
    EXPECT_EQ(order, "2024-01-02 2024-01-03 2024-01-01 ");
    EXPECT_EQ(qrp_dataset_position(ds.p), 1);  // the third record moved to second place
    // Row 3 is one past the end and gives a null pointer, not an empty text.
    EXPECT_EQ(qrp_dataset_text(ds.p, 3, 0), nullptr);
    std::free(msg);
}

TEST(DataSetCApi, NullArgumentsAreErrorsNotCrashes) {
    char *msg = nullptr;
    const char *row[] = {"x"};
    EXPECT_NE(qrp_dataset_add_field(nullptr, "A", QRP_FIELD_STRING), 0);
    EXPECT_NE(qrp_dataset_append(nullptr, row), 0);
    // An unknown record count is -1, while the field count of a null handle is 0.
    EXPECT_EQ(qrp_dataset_record_count(nullptr), -1);
    EXPECT_EQ(qrp_dataset_field_count(nullptr), 0);
    EXPECT_EQ(qrp_dataset_field_name(nullptr, 0), nullptr);
    EXPECT_EQ(qrp_dataset_field_type(nullptr, 0), -1);
    EXPECT_FALSE(qrp_dataset_active(nullptr));
    EXPECT_NE(qrp_dataset_open(nullptr, &msg), 0);
    EXPECT_NE(qrp_dataset_sort(nullptr, "A ASC ", &msg), 0);
    EXPECT_NE(qrp_dataset_move_to(nullptr, 0), 0);
    EXPECT_EQ(qrp_dataset_index_field_names(nullptr), nullptr);
    EXPECT_EQ(qrp_dataset_text(nullptr, 0, 0), nullptr);
    EXPECT_EQ(qrp_dataset_new_cursor(nullptr), nullptr);
    // These two return nothing, so the test is simply that they come back.
    qrp_dataset_close(nullptr);
    qrp_dataset_free(nullptr);

    // From here the handle is valid and the other arguments are at fault.
    DataSetPtr ds{qrp_dataset_new()};
    EXPECT_NE(qrp_dataset_add_field(ds.p, nullptr, QRP_FIELD_STRING), 0);
    EXPECT_NE(qrp_dataset_append(ds.p, nullptr), 0);
    // One value is offered to a table of zero fields, so the counts do not match.
    EXPECT_NE(qrp_dataset_append(ds.p, row), 0);  // no fields yet

    EXPECT_EQ(qrp_dataset_open_csv(nullptr, &msg), nullptr);
    EXPECT_NE(std::string(msg).find("CSV"), std::string::npos);
    EXPECT_EQ(qrp_dataset_open_sqlite(nullptr, "SELECT 1", &msg), nullptr);
    EXPECT_NE(std::string(msg).find("无法打开数据库"), std::string::npos);
    // A NULL message is allowed.
    EXPECT_EQ(qrp_dataset_open_csv("/nonexistent.csv", nullptr), nullptr);
    std::free(msg);
}

TEST(DataSetCApi, OpensCsvWithAMessageOnFailure) {
    char *msg = nullptr;
    DataSetPtr ds{qrp_dataset_open_csv(QRP_FIXTURES "/dataset/bom.csv", &msg)};
    ASSERT_NE(ds.p, nullptr) << msg;
    EXPECT_EQ(msg, nullptr);  // untouched on success
    EXPECT_TRUE(qrp_dataset_active(ds.p));
    EXPECT_EQ(qrp_dataset_record_count(ds.p), 2);
    // msg is still null at this point, so the text checked below must come from this call.
    EXPECT_EQ(qrp_dataset_open_csv(QRP_FIXTURES "/dataset/ragged.csv", &msg), nullptr);
    ASSERT_NE(msg, nullptr);
    EXPECT_NE(std::string(msg).find("第 3 行"), std::string::npos);
    std::free(msg);
}

// A host cursor over a small table.
struct Table {
    std::vector<std::vector<const char *>> rows;
    size_t at = 0;
    // Counts the calls of release, so that a missing or a repeated one shows.
    int released = 0;
};

// Builds the callback table for two columns. The lambdas capture nothing, as they must convert to
// C function pointers, and reach their state through the object pointer. The table therefore has
// to outlive every data set made from the cursor.
QrpCursor CursorOver(Table &t) {
    QrpCursor c{};
    c.object = &t;
    c.field_count = [](void *) { return 2; };
    c.field_name = [](void *, int i) { return i == 0 ? "ID" : "NAME"; };
    c.field_type = [](void *, int i) { return i == 0 ? QRP_FIELD_INTEGER : QRP_FIELD_STRING; };
    c.first = [](void *o) {
        static_cast<Table *>(o)->at = 0;
        return 0;
    };
    c.next = [](void *o) {
        ++static_cast<Table *>(o)->at;
        return 0;
    };
    // True once the position equals the number of rows. The value callback does not check bounds,
    // so it may be called only while this is false.
    c.eof = [](void *o) {
        auto *t = static_cast<Table *>(o);
        return t->at >= t->rows.size();
    };
    c.value = [](void *o, int i) {
        auto *t = static_cast<Table *>(o);
        return t->rows[t->at][i];
    };
    c.release = [](void *o) { ++static_cast<Table *>(o)->released; };
    return c;
}

TEST(DataSetCApi, HostCursorReadsForwardAndRefusesToSort) {
    Table table{{{"1", "a"}, {"x", nullptr}}};
    QrpCursor cursor = CursorOver(table);
    // Held as a plain pointer, since the test has to look at the release count after freeing it.
    QrpDataSet *ds = qrp_dataset_new_cursor(&cursor);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(qrp_dataset_field_count(ds), 2);
    EXPECT_STREQ(qrp_dataset_field_name(ds, 1), "NAME");
    // A forward cursor cannot tell its length in advance, so the count is -1.
    EXPECT_EQ(qrp_dataset_record_count(ds), -1);
    EXPECT_NE(qrp_dataset_move_to(ds, 0), 0);
    EXPECT_EQ(qrp_dataset_text(ds, 0, 0), nullptr);
    char *msg = nullptr;
    ASSERT_EQ(qrp_dataset_open(ds, &msg), 0);
    EXPECT_NE(qrp_dataset_sort(ds, "ID ASC ", &msg), 0);
    ASSERT_NE(msg, nullptr);
    EXPECT_NE(std::string(msg).find("不支持排序"), std::string::npos);
    std::free(msg);

    cursor.next = nullptr;  // a table without a required callback is refused
    EXPECT_EQ(qrp_dataset_new_cursor(&cursor), nullptr);
    // Refusing a cursor does not release its object, which stays with the caller. Only freeing the
    // data set that accepted it brings the count to 1.
    EXPECT_EQ(table.released, 0);
    qrp_dataset_free(ds);
    EXPECT_EQ(table.released, 1);
}

}  // namespace
