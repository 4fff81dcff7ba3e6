#include <gtest/gtest.h>

#include <vector>

#include "host/dataset_memory.h"

namespace qrp::host {
namespace {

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
    EXPECT_EQ(ds.ValueAt(0, 2).AsCurrency(), 123400);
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
        row[c.field] = c.text;
        Status s = ds.AppendTexts(row);
        EXPECT_FALSE(s.ok()) << c.text;
        EXPECT_NE(s.message().find(ds.Fields()[c.field].name), std::string::npos) << s.message();
        EXPECT_EQ(ds.RecordCount(), 0);
        // The columns stay aligned: a good row afterwards reads back whole.
        const char *good[] = {"2", "b", "2", "2024-01-02", "0", "2"};
        ASSERT_TRUE(ds.AppendTexts(good).ok());
        EXPECT_EQ(ds.ValueAt(0, 1).AsString(), "b");
        EXPECT_TRUE(ds.ValueAt(1, 1).IsNull());
    }
}

TEST(MemoryDataSet, FieldsAreCheckedAndFoundIgnoringCase) {
    MemoryDataSet ds = Orders();
    EXPECT_EQ(ds.FieldIndex("amount"), 2);
    EXPECT_EQ(ds.FieldIndex("AMOUNT"), 2);
    EXPECT_EQ(ds.FieldIndex("missing"), -1);
    EXPECT_FALSE(ds.AddField("name", FieldType::String).ok());
    EXPECT_FALSE(ds.AddField(" ", FieldType::String).ok());
    const char *row[] = {"1", "a", "1", "2024-01-01", "1", "1"};
    ASSERT_TRUE(ds.AppendTexts(row).ok());
    EXPECT_FALSE(ds.AddField("Late", FieldType::String).ok());

    MemoryDataSet none;
    EXPECT_FALSE(none.AppendValues({}).ok());
}

TEST(MemoryDataSet, ActiveStateAndCurrentRecord) {
    MemoryDataSet ds = Orders();
    for (const char *id : {"1", "2"}) {
        const char *row[] = {id, "x", nullptr, nullptr, nullptr, nullptr};
        ASSERT_TRUE(ds.AppendTexts(row).ok());
    }
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(ds.Eof());
    EXPECT_FALSE(ds.Next().ok());
    EXPECT_FALSE(ds.MoveTo(1));

    ASSERT_TRUE(ds.Open().ok());
    std::vector<int64_t> ids;
    for (; !ds.Eof(); (void)ds.Next())
        ids.push_back(ds.FieldValue(0).AsInteger());
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(ds.Position(), 2);
    EXPECT_TRUE(ds.FieldValue(0).IsNull());
    EXPECT_TRUE(ds.MoveTo(1));
    EXPECT_EQ(ds.FieldValue(0).AsInteger(), 2);
    EXPECT_FALSE(ds.MoveTo(3));
    ds.Close();
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 2);
}

}  // namespace
}  // namespace qrp::host
