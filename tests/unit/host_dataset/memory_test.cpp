/*
 * Checks how MemoryDataSet takes rows and walks them, and how Column stores single values. Fields
 * are added first, then rows, which can be read by index at once; the current record exists only
 * between Open and Close. The Column tests look at what storage a range of values takes and
 * whether values survive when a later one does not fit it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "host/dataset_memory.h"

namespace qrp::host {
namespace {

// One field for each type the tests need, in the order in which their rows give the texts. The
// checks here are EXPECT because an ASSERT returns without a value and does not compile in a
// function that returns one.
MemoryDataSet Orders() {
    MemoryDataSet ds;
    EXPECT_TRUE(ds.AddField("ID", FieldType::Integer).ok());
    EXPECT_TRUE(ds.AddField("Name", FieldType::String).ok());
    EXPECT_TRUE(ds.AddField("Amount", FieldType::Currency).ok());
    EXPECT_TRUE(ds.AddField("Day", FieldType::DateTime).ok());
    EXPECT_TRUE(ds.AddField("Paid", FieldType::Boolean).ok());
    EXPECT_TRUE(ds.AddField("Rate", FieldType::Float).ok());
    return ds;
}

TEST(MemoryDataSet, AppendsTypedValuesFromTexts) {
    MemoryDataSet ds = Orders();
    const char *row1[] = {"7", "张三", "12.34", "2024-03-01T08:30:00", "true", "0.5"};
    const char *row2[] = {"100000", nullptr, "", nullptr, "0", "-2e3"};
    ASSERT_TRUE(ds.AppendTexts(row1).ok());
    ASSERT_TRUE(ds.AppendTexts(row2).ok());
    ASSERT_EQ(ds.RecordCount(), 2);

    EXPECT_EQ(ds.ValueAt(0, 0).AsInteger(), 7);
    EXPECT_EQ(ds.ValueAt(0, 1).AsString(), "张三");
    // Amounts are counted in ten-thousandths: 12.34 gives 123400.
    EXPECT_EQ(ds.ValueAt(0, 2).AsCurrency(), 123400);
    // Day 45352 is 2024-03-01, counted from 1899-12-30, and 08:30 is the fraction 8.5 / 24 of a
    // day.
    EXPECT_DOUBLE_EQ(ds.ValueAt(0, 3).AsDateTime(), 45352 + 8.5 / 24);
    EXPECT_TRUE(ds.ValueAt(0, 4).AsBoolean());
    EXPECT_DOUBLE_EQ(ds.ValueAt(0, 5).AsFloat(), 0.5);

    // A wider integer after a narrow one keeps both values.
    EXPECT_EQ(ds.ValueAt(1, 0).AsInteger(), 100000);
    EXPECT_TRUE(ds.ValueAt(1, 1).IsNull());
    EXPECT_TRUE(ds.ValueAt(1, 2).IsNull());
    EXPECT_TRUE(ds.ValueAt(1, 3).IsNull());
    EXPECT_FALSE(ds.ValueAt(1, 4).AsBoolean());
    EXPECT_DOUBLE_EQ(ds.ValueAt(1, 5).AsFloat(), -2000);
    // Reading past the rows (row 2 of 2) or past the fields (field 9 of 6) gives null, not an
    // error.
    EXPECT_TRUE(ds.ValueAt(2, 0).IsNull());
    EXPECT_TRUE(ds.ValueAt(0, 9).IsNull());
}

TEST(MemoryDataSet, BadTextAppendsNothingAndNamesTheField) {
    struct {
        int field;
        const char *text;
    } cases[] = {{0, "7.5"}, {2, "abc"}, {3, "2024-02-30"}, {4, "maybe"}, {5, "1,5"}};
    for (const auto &c : cases) {
        MemoryDataSet ds = Orders();
        const char *row[] = {"1", "a", "1", "2024-01-01", "1", "1"};
        // Spoils one text of a row that is good otherwise. With field 5 the five texts before it
        // convert, and none of them may stay behind.
        row[c.field] = c.text;
        Status s = ds.AppendTexts(row);
        EXPECT_FALSE(s.ok()) << c.text;
        EXPECT_NE(s.message().find(ds.Fields()[c.field].name), std::string::npos) << s.message();
        EXPECT_EQ(ds.RecordCount(), 0);
        // The columns stay aligned: a good row afterwards reads back whole.
        const char *good[] = {"2", "b", "2", "2024-01-02", "0", "2"};
        ASSERT_TRUE(ds.AppendTexts(good).ok());
        EXPECT_EQ(ds.ValueAt(0, 1).AsString(), "b");
        // A second record here would be a remnant of the refused row.
        EXPECT_TRUE(ds.ValueAt(1, 1).IsNull());
    }
}

TEST(MemoryDataSet, FieldsAreCheckedAndFoundIgnoringCase) {
    MemoryDataSet ds = Orders();
    EXPECT_EQ(ds.FieldIndex("amount"), 2);
    EXPECT_EQ(ds.FieldIndex("AMOUNT"), 2);
    EXPECT_EQ(ds.FieldIndex("missing"), -1);
    // Names that differ only in letter case count as duplicates, since FieldIndex could not tell
    // them apart.
    EXPECT_FALSE(ds.AddField("name", FieldType::String).ok());
    EXPECT_FALSE(ds.AddField(" ", FieldType::String).ok());
    const char *row[] = {"1", "a", "1", "2024-01-01", "1", "1"};
    ASSERT_TRUE(ds.AppendTexts(row).ok());
    // The same call would succeed on an empty dataset; with a record present, the new field would
    // have no value for it.
    EXPECT_FALSE(ds.AddField("Late", FieldType::String).ok());

    MemoryDataSet none;
    // Without fields even a row of no values is refused.
    EXPECT_FALSE(none.AppendValues({}).ok());
}

TEST(MemoryDataSet, ActiveStateAndCurrentRecord) {
    MemoryDataSet ds = Orders();
    for (const char *id : {"1", "2"}) {
        const char *row[] = {id, "x", nullptr, nullptr, nullptr, nullptr};
        ASSERT_TRUE(ds.AppendTexts(row).ok());
    }
    // Rows were appended and can be counted without Open, but there is no current record yet: Eof
    // holds and every move tried fails.
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(ds.Eof());
    EXPECT_FALSE(ds.Next().ok());
    EXPECT_FALSE(ds.MoveTo(1));

    ASSERT_TRUE(ds.Open().ok());
    std::vector<int64_t> ids;
    for (; !ds.Eof(); (void)ds.Next())
        ids.push_back(ds.FieldValue(0).AsInteger());
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));
    // The end is a position of its own, equal to the record count. Moving back from it to a record
    // works, while position 3 lies beyond it and is refused.
    EXPECT_EQ(ds.Position(), 2);
    EXPECT_TRUE(ds.FieldValue(0).IsNull());
    EXPECT_TRUE(ds.MoveTo(1));
    EXPECT_EQ(ds.FieldValue(0).AsInteger(), 2);
    EXPECT_FALSE(ds.MoveTo(3));
    ds.Close();
    EXPECT_FALSE(ds.Active());
    // Close ends the walk but keeps the records.
    EXPECT_EQ(ds.RecordCount(), 2);
}

// A column allocated for a known range keeps each value in the narrowest
// width of the range (the days of one year in two bytes, not four), and
// values appended beyond the range later are kept too.
TEST(Column, AllocatedColumnsHoldTheirRangeInTheNarrowestWidth) {
    // The width follows the span of the range, not the size of its values: 1000000 to 1000200
    // spans 200 and takes one byte. 1000256 lies 256 above that minimum, one more than a byte can
    // tell apart. The days 45292 to 45657 are those of 2024 and span 365, hence two bytes.
    const struct {
        FieldType type;
        int64_t min, max;
        size_t bytes_per_row;
        int64_t beyond;  // appended afterwards
    } cases[] = {
        {FieldType::DateTime, 45292, 45657, 2, 0},
        {FieldType::Integer, 1, 500, 2, 100000},
        {FieldType::Integer, -5, 5, 1, -129},
        {FieldType::Integer, 1000000, 1000200, 1, 1000256},
        {FieldType::Currency, 10000, 500009900, 4, INT64_MIN},
        {FieldType::Currency, -INT64_MAX, INT64_MAX, 8, INT64_MIN},
        {FieldType::Integer, INT64_MAX - 10, INT64_MAX, 1, INT64_MIN},
        {FieldType::Integer, 0, 0, 1, 1},
    };
    for (const auto &c : cases) {
        ColumnShape shape;
        shape.type = c.type;
        shape.rows = 4;
        shape.nulls = true;
        shape.min = c.min;
        shape.max = c.max;
        shape.whole_days = true;
        Column column = Column::Allocate(shape);
        // The rows, eight bytes that reads of the last row may touch, the nulls.
        EXPECT_EQ(column.MemoryBytes(), 4 * c.bytes_per_row + 8 + sizeof(uint64_t)) << c.min;
        // Each end is halved before the sum, because adding INT64_MAX - 10 and INT64_MAX first
        // would overflow. The result stays within the range in every case, which SetInt needs: -5
        // and 5 give 0, 1 and 500 give 250.
        const int64_t values[] = {c.min, c.max, c.min / 2 + c.max / 2};
        for (int r = 0; r < 3; ++r)
            column.SetInt(r, values[r]);
        column.SetNull(3);
        Value beyond = c.type == FieldType::DateTime
                           ? Value::DateTime(static_cast<double>(c.beyond))
                       : c.type == FieldType::Currency ? Value::Currency(c.beyond)
                                                       : Value::Integer(c.beyond);
        // This becomes row 4, after the four allocated ones. The rows before it are read again
        // afterwards, as making room for the new value must not change them or lose the null.
        ASSERT_TRUE(column.Append(beyond));
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(column.IntAt(r), values[r]) << c.min << " row " << r;
        EXPECT_TRUE(column.IsNull(3));
        EXPECT_EQ(column.Get(4), beyond) << c.min;
    }
}

// Date-times of whole days are kept as days until one holds a time of day.
TEST(Column, DateTimesAreDaysUntilOneHasATime) {
    // The first three values are whole days, among them 0001-01-01 as -693593. 45352.5 is the
    // first with a time, so the days before it and the whole day after it must both read back
    // unchanged.
    Column column(FieldType::DateTime);
    const double values[] = {45352, -693593, 0, 45352.5, -1.25, 45353};
    for (double v : values)
        ASSERT_TRUE(column.Append(Value::DateTime(v)));
    ASSERT_TRUE(column.AppendNull());
    for (size_t r = 0; r < std::size(values); ++r)
        EXPECT_EQ(column.Get(static_cast<int64_t>(r)).AsDateTime(), values[r]) << r;
    EXPECT_TRUE(column.IsNull(6));
    EXPECT_FALSE(column.HoldsInts());

    Column days(FieldType::DateTime);
    for (double v : {45352.0, 45353.0, -0.0})
        ASSERT_TRUE(days.Append(Value::DateTime(v)));
    EXPECT_FALSE(days.HoldsInts());  // -0 is kept as it is
    // -0.0 equals 0.0 in a comparison, so only the sign bit shows that it was kept. An integer day
    // could not hold it.
    EXPECT_TRUE(std::signbit(days.Get(2).AsDateTime()));
}

}  // namespace
}  // namespace qrp::host
