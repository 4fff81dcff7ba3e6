// A template report over a host dataset after the client-side sort.
#include <gtest/gtest.h>

#include "engine_support.h"
#include "host/dataset_memory.h"

namespace qrp::pack {
namespace {

// The host dataset as the engine reads it, in the dataset's current order.
class DataSetRows : public RowSource {
  public:
    explicit DataSetRows(const host::MemoryDataSet &data) : data_(data) {}
    size_t FieldCount() const override { return data_.Fields().size(); }
    std::string_view FieldName(size_t f) const override { return data_.Fields()[f].name; }
    size_t RowCount() const override { return static_cast<size_t>(data_.RecordCount()); }
    FieldValue Value(size_t row, size_t field) const override {
        host::Value v = data_.ValueAt(static_cast<int64_t>(row), static_cast<int>(field));
        FieldValue out;
        if (v.IsNull())
            return out;
        switch (v.type()) {
            case host::FieldType::String:
                out.type = FieldValue::Type::String;
                out.text = v.AsString();
                break;
            case host::FieldType::Integer:
                out.type = FieldValue::Type::Integer;
                out.integer = v.AsInteger();
                break;
            case host::FieldType::Boolean:
                out.type = FieldValue::Type::Boolean;
                out.integer = v.AsInteger();
                break;
            case host::FieldType::Currency:
                out.type = FieldValue::Type::Currency;
                out.integer = v.AsCurrency();
                break;
            case host::FieldType::Float:
                out.type = FieldValue::Type::Float;
                out.number = v.AsFloat();
                break;
            case host::FieldType::DateTime:
                out.type = FieldValue::Type::DateTime;
                out.number = v.AsDateTime();
                break;
        }
        return out;
    }

  private:
    const host::MemoryDataSet &data_;
};

TEST(HostDataSet, TemplateReportPrintsRowsInTheSortedOrder) {
    host::MemoryDataSet data;
    ASSERT_TRUE(data.AddField("NAME", host::FieldType::String));
    ASSERT_TRUE(data.AddField("AMOUNT", host::FieldType::Currency));
    const char *rows[][2] = {
        {"张三", "120.5"}, {"李四", "9"}, {"王五", "3000"}, {"赵六", "45.25"}, {"钱七", "120.5"},
    };
    for (const auto &row : rows)
        ASSERT_TRUE(data.AppendTexts(row));
    ASSERT_TRUE(data.Open());
    ASSERT_TRUE(data.Sort("AMOUNT DESC "));

    ConnectionRegistry app;
    TRvDataSetConnection connection(app);
    ASSERT_TRUE(connection.SetName("Myrvds8988"));
    DataSetRows source(data);
    connection.SetDataSet(&source);
    TRvProject project(&app);
    project.SetProjectFile(QRP_FIXTURES "/templates/sorted-list.rav");
    std::string error;
    ASSERT_TRUE(project.Open(&error)) << error;
    ASSERT_TRUE(project.SelectReport("客户金额"));
    TRvNDRWriter writer;
    ASSERT_TRUE(project.Generate(writer, &error)) << error;

    testing::ReadStream stream = testing::ReadBack(*writer.Stream);
    ASSERT_EQ(stream.pages.size(), 1u);
    std::vector<std::string> texts;
    for (const auto &t : stream.pages[0].texts)
        texts.push_back(t.text);
    // The sort is stable: of the two equal amounts, the one appended first leads.
    const std::vector<std::string> expected = {
        "王五", "3,000.00", "张三", "120.50", "钱七",          "120.50",
        "赵六", "45.25",    "李四", "9.00",   "合计 3,295.25",
    };
    EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace qrp::pack
