/*
 * Drives CursorDataSet over a table of C strings through the callbacks of a QrpCursor. The object
 * pointer hands the Rows to the callbacks that move or read the position. A text that fits its
 * field's type comes back typed, another as a string, and a null pointer as null.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/dataset_cursor.h"

namespace qrp::host {
namespace {

struct Rows {
    std::vector<std::vector<const char *>> rows;
    size_t at = 0;
};

TEST(CursorDataSet, ConvertsTextsAndKeepsWhatDoesNotConvert) {
    Rows data{{{"7", "2024-03-01"}, {"seven", nullptr}}};
    QrpCursor c{};
    c.object = &data;
    c.field_count = [](void *) { return 2; };
    c.field_name = [](void *, int i) { return i == 0 ? "N" : "D"; };
    c.field_type = [](void *, int i) { return i == 0 ? QRP_FIELD_INTEGER : QRP_FIELD_DATETIME; };
    c.first = [](void *o) {
        static_cast<Rows *>(o)->at = 0;
        return 0;
    };
    c.next = [](void *o) {
        ++static_cast<Rows *>(o)->at;
        return 0;
    };
    c.eof = [](void *o) {
        auto *r = static_cast<Rows *>(o);
        return r->at >= r->rows.size();
    };
    c.value = [](void *o, int i) {
        auto *r = static_cast<Rows *>(o);
        return r->rows[r->at][i];
    };
    CursorDataSet ds(c);
    EXPECT_TRUE(ds.Eof());  // inactive
    EXPECT_FALSE(ds.Next().ok());
    ASSERT_TRUE(ds.Open().ok());
    EXPECT_EQ(ds.FieldValue(0).AsInteger(), 7);
    EXPECT_DOUBLE_EQ(ds.FieldValue(1).AsDateTime(), 45352);
    ASSERT_TRUE(ds.Next().ok());
    EXPECT_EQ(ds.Position(), 1);
    EXPECT_EQ(ds.FieldValue(0).type(), FieldType::String);
    EXPECT_EQ(ds.FieldValue(0).AsString(), "seven");
    EXPECT_TRUE(ds.FieldValue(1).IsNull());
    ASSERT_TRUE(ds.Next().ok());
    EXPECT_TRUE(ds.Eof());
    // Here at is 2, so rows[at] would lie outside the vector: the null has to come without a call
    // of value.
    EXPECT_TRUE(ds.FieldValue(0).IsNull());
    // Starting over after the end must bring the first row back.
    ASSERT_TRUE(ds.First().ok());
    EXPECT_EQ(ds.FieldValue(0).AsInteger(), 7);
}

}  // namespace
}  // namespace qrp::host
