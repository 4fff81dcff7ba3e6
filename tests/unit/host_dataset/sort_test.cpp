/*
 * Checks sorting a MemoryDataSet by a text expression, and the parser that splits such an
 * expression into keys. A sort needs an open dataset, changes the order in which records are read
 * by index, and keeps the current record current at its new position. An expression that fails
 * leaves the order, the index names and the position as they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dataset_memory.h"
#include "host/dataset_sort_expression.h"

namespace qrp::host {
namespace {

// Rows: ID, NAME, AMOUNT (Float), DAY.
MemoryDataSet People() {
    // The IDs follow the insertion order, so a list of IDs shows directly how a sort moved the
    // rows. The names tie twice, bob exactly and Alice but for letter case, and ID 4 has the
    // nulls.
    MemoryDataSet ds;
    EXPECT_TRUE(ds.AddField("ID", FieldType::Integer).ok());
    EXPECT_TRUE(ds.AddField("NAME", FieldType::String).ok());
    EXPECT_TRUE(ds.AddField("AMOUNT", FieldType::Float).ok());
    EXPECT_TRUE(ds.AddField("DAY", FieldType::DateTime).ok());
    const char *rows[][4] = {
        {"1", "bob", "100", "2024-01-02"},  {"2", "Alice", "9", "2024-01-01"},
        {"3", "bob", "25.5", "2024-01-03"}, {"4", nullptr, nullptr, "2024-01-01"},
        {"5", "alice", "-1", "2024-01-02"},
    };
    for (auto &row : rows)
        EXPECT_TRUE(ds.AppendTexts(row).ok());
    EXPECT_TRUE(ds.Open().ok());
    return ds;
}

// ValueAt counts rows in the sorted order, so this shows the order without moving the current
// record.
std::vector<int64_t> Ids(const MemoryDataSet &ds) {
    std::vector<int64_t> ids;
    for (int64_t r = 0; r < ds.RecordCount(); ++r)
        ids.push_back(ds.ValueAt(r, 0).AsInteger());
    return ids;
}

TEST(Sort, OrdersByTheExpression) {
    // In NAME ASC ,DAY DESC the null name of ID 4 leads, then the later day decides each tie: 5
    // before 2, 3 before 1. Ties keep insertion order under a descending key too, as 1 before 5 in
    // [day] desc shows. The index names keep the spelling of the expression.
    struct {
        const char *expression;
        std::vector<int64_t> ids;
        const char *index_names;
    } cases[] = {
        // Numbers by value (9 before 25.5 before 100), nulls lowest.
        {"AMOUNT ASC ", {4, 5, 2, 3, 1}, "AMOUNT"},
        {"AMOUNT DESC ", {1, 3, 2, 5, 4}, "AMOUNT"},
        // Texts ignore the letter case of A to Z; ties keep insertion order.
        {"NAME ASC ", {4, 2, 5, 1, 3}, "NAME"},
        {"NAME ASC ,DAY DESC ", {4, 5, 2, 3, 1}, "NAME;DAY"},
        {"DAY ASC ,ID DESC ", {4, 2, 5, 1, 3}, "DAY;ID"},
        {"[day] desc", {3, 1, 5, 2, 4}, "day"},
        {"NAME", {4, 2, 5, 1, 3}, "NAME"},
        {"", {1, 2, 3, 4, 5}, ""},
    };
    for (const auto &c : cases) {
        MemoryDataSet ds = People();
        ASSERT_TRUE(ds.Sort(c.expression).ok()) << c.expression;
        EXPECT_EQ(Ids(ds), c.ids) << c.expression;
        EXPECT_EQ(ds.IndexFieldNames(), c.index_names) << c.expression;
    }
}

TEST(Sort, KeepsTheCurrentRecordAtItsNewPosition) {
    MemoryDataSet ds = People();
    ASSERT_TRUE(ds.MoveTo(2));  // ID 3
    ASSERT_TRUE(ds.Sort("AMOUNT ASC ").ok());
    EXPECT_EQ(ds.FieldValue(0).AsInteger(), 3);
    // By amount the IDs read 4, 5, 2, 3, 1, so ID 3 moves from index 2 to 3. The empty expression
    // restores insertion order and takes it back to 2.
    EXPECT_EQ(ds.Position(), 3);
    ASSERT_TRUE(ds.Sort("").ok());
    EXPECT_EQ(ds.FieldValue(0).AsInteger(), 3);
    EXPECT_EQ(ds.Position(), 2);
}

TEST(Sort, ResortsFromInsertionOrderAndAppendsLast) {
    MemoryDataSet ds = People();
    ASSERT_TRUE(ds.Sort("AMOUNT DESC ").ok());
    ASSERT_TRUE(ds.Sort("NAME ASC ").ok());
    EXPECT_EQ(Ids(ds), (std::vector<int64_t>{4, 2, 5, 1, 3}));
    const char *row[] = {"6", "aaa", "0", nullptr};
    ASSERT_TRUE(ds.AppendTexts(row).ok());
    // By name, aaa would come right after the null, at index 1; an append does not sort again.
    EXPECT_EQ(ds.ValueAt(5, 0).AsInteger(), 6);
}

TEST(Sort, ErrorsLeaveTheOrderUnchanged) {
    // The first two begin with a valid key, so nothing may be applied before the whole expression
    // has been checked.
    for (const char *expression :
         {"AMOUNT ASC ,MISSING DESC ", "AMOUNT ASC ,", "[NAME ASC", "ASC"}) {
        MemoryDataSet ds = People();
        ASSERT_TRUE(ds.Sort("AMOUNT DESC ").ok());
        ASSERT_TRUE(ds.MoveTo(1));
        Status s = ds.Sort(expression);
        EXPECT_FALSE(s.ok()) << expression;
        EXPECT_FALSE(s.message().empty());
        EXPECT_EQ(Ids(ds), (std::vector<int64_t>{1, 3, 2, 5, 4})) << expression;
        EXPECT_EQ(ds.IndexFieldNames(), "AMOUNT");
        EXPECT_EQ(ds.Position(), 1);
    }
}

TEST(Sort, UnknownFieldIsNamed) {
    MemoryDataSet ds = People();
    Status s = ds.Sort("MISSING ASC ");
    EXPECT_NE(s.message().find("MISSING"), std::string::npos);
}

TEST(Sort, InactiveDatasetRefuses) {
    MemoryDataSet ds = People();
    ds.Close();
    EXPECT_FALSE(ds.Sort("ID ASC ").ok());
}

TEST(SortExpression, ParsesNamesAndDirections) {
    std::vector<SortKey> keys;
    // Brackets let a name contain a space, and a key without a direction is ascending.
    ASSERT_TRUE(ParseSortExpression(" [ORDER DATE] DESC ,name asc,QTY ", keys).ok());
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].field, "ORDER DATE");
    EXPECT_TRUE(keys[0].descending);
    EXPECT_EQ(keys[1].field, "name");
    EXPECT_FALSE(keys[1].descending);
    EXPECT_EQ(keys[2].field, "QTY");
    EXPECT_FALSE(keys[2].descending);
    EXPECT_EQ(JoinIndexFieldNames(keys), "ORDER DATE;name;QTY");
    // A field whose name ends in a direction word's letters is not cut.
    ASSERT_TRUE(ParseSortExpression("CASC DESC", keys).ok());
    // The same vector is used again, so the parser must replace the earlier keys, not add to them.
    EXPECT_EQ(keys[0].field, "CASC");
    EXPECT_TRUE(keys[0].descending);
}

}  // namespace
}  // namespace qrp::host
