// A template report over a host dataset after the client-side sort.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_support.h"
#include "host/dataset_memory.h"
#include "host/dataset_open.h"
#include "pack/engine/cell_sink.h"

namespace qrp::pack {
namespace {

// The host dataset as the engine reads it, in the dataset's current order.
class DataSetRows : public RowSource {
  public:
    // The adapter keeps only a reference, so the dataset must outlive it, and a sort done before
    // generation is seen without copying any rows.
    explicit DataSetRows(const host::MemoryDataSet &data) : data_(data) {}
    size_t FieldCount() const override { return data_.Fields().size(); }
    std::string_view FieldName(size_t f) const override { return data_.Fields()[f].name; }
    size_t RowCount() const override { return static_cast<size_t>(data_.RecordCount()); }
    // Converts one cell on each call. A null cell returns the default-constructed FieldValue
    // before its type is looked at, so a null amount is not mistaken for an amount of zero.
    FieldValue Value(size_t row, size_t field) const override {
        host::Value v = data_.ValueAt(static_cast<int64_t>(row), static_cast<int>(field));
        FieldValue out;
        if (v.IsNull())
            return out;
        // The host types share three members: text for strings, integer for integers, booleans and
        // currency, number for floats and dates. The tag set beside the member tells the reader
        // which one holds the value. There is no default case, so a type not listed here comes out
        // like a null.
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
                // Currency travels as an integer, not through a double, so amounts such as 45.25
                // pick up no binary rounding before they are summed.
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
    // The rows are appended out of order, and the two amounts of 120.5 stand first and last, so a
    // sort that swapped equal keys would change the expected list.
    const char *rows[][2] = {
        {"张三", "120.5"}, {"李四", "9"}, {"王五", "3000"}, {"赵六", "45.25"}, {"钱七", "120.5"},
    };
    for (const auto &row : rows)
        ASSERT_TRUE(data.AppendTexts(row));
    ASSERT_TRUE(data.Open());
    // The key ends in a blank, which the sort has to accept as well. Sorting comes before the
    // report reads any row, since the adapter asks for rows by their current position.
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
    // Stops the test here on any other page count, because the loop below indexes page 0.
    ASSERT_EQ(stream.pages.size(), 1u);
    std::vector<std::string> texts;
    for (const auto &t : stream.pages[0].texts)
        texts.push_back(t.text);
    // The sort is stable: of the two equal amounts, the one appended first leads.
    const std::vector<std::string> expected = {
        "王五", "3,000.00", "张三", "120.50", "钱七",          "120.50",
        "赵六", "45.25",    "李四", "9.00",   "合计 3,295.25",
    };
    // Compares texts in the order they were written, so row order, number format and total are
    // checked together: 3000 + 120.5 + 120.5 + 45.25 + 9 = 3,295.25.
    EXPECT_EQ(texts, expected);
}

// What a spreadsheet is told of each text: a field's printed text is left
// out only where nothing is drawn and the sink takes the field's value
// instead; the names (strings) and the total keep theirs in every case.
TEST(HostDataSet, CellsGetTheFieldsTextUnlessOnlyTheirValueIsWanted) {
    // Records each text and the type of its value in two parallel lists, so index i in both
    // belongs to the same cell.
    class Recorder final : public CellSink {
      public:
        explicit Recorder(bool wants) : wants_(wants) {}
        void Band(const CellBand &) override {}
        void Text(const CellText &t) override {
            texts.emplace_back(t.text);
            types.push_back(t.value.type);
        }
        // Declines text for currency values only, and only when built with wants false; strings
        // are wanted in every case.
        bool WantsText(const FieldValue &v) const override {
            return wants_ || v.type != FieldValue::Type::Currency;
        }
        std::vector<std::string> texts;
        std::vector<FieldValue::Type> types;

      private:
        bool wants_;
    };
    host::MemoryDataSet data;
    ASSERT_TRUE(data.AddField("NAME", host::FieldType::String));
    ASSERT_TRUE(data.AddField("AMOUNT", host::FieldType::Currency));
    const char *rows[][2] = {{"张三", "120.5"}, {"李四", "9"}};
    for (const auto &row : rows)
        ASSERT_TRUE(data.AppendTexts(row));
    ASSERT_TRUE(data.Open());
    struct Case {
        bool cellsOnly, wantsText;
        std::vector<std::string> texts;
    };
    // The sink declines currency text in the first and third cases, but only the third leaves it
    // out, because cells are all that is produced there. In the first the page is drawn too, so
    // the text exists anyway. The total of 129.50 stays in all three.
    const Case cases[] = {
        {false, false, {"张三", "120.50", "李四", "9.00", "合计 129.50"}},
        {true, true, {"张三", "120.50", "李四", "9.00", "合计 129.50"}},
        {true, false, {"张三", "", "李四", "", "合计 129.50"}},
    };
    // Each case builds its own registry, connection and project over the one dataset, so nothing
    // carries over from the case before. The dataset is not sorted here, so rows come in the order
    // they were appended.
    for (const Case &c : cases) {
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
        Recorder cells(c.wantsText);
        TRvNDRWriter writer;
        writer.Cells = &cells;
        writer.CellsOnly = c.cellsOnly;
        ASSERT_TRUE(project.Generate(writer, &error)) << error;
        std::vector<std::string> texts;
        // Skips cells with neither value nor text. An amount whose text was left out still has its
        // currency type, so it stays in the list as an empty string, as the third case expects.
        for (size_t i = 0; i < cells.texts.size(); ++i)
            if (cells.types[i] != FieldValue::Type::Null || !cells.texts[i].empty())
                texts.push_back(cells.texts[i]);
        EXPECT_EQ(texts, c.texts) << "cells only " << c.cellsOnly << ", text wanted "
                                  << c.wantsText;
        // Left out or not, the value is handed on.
        EXPECT_EQ(std::count(cells.types.begin(), cells.types.end(), FieldValue::Type::Currency),
                  2);
    }
}

// The texts of every page of the sample template report over a dataset.
std::vector<std::vector<std::string>> SampleTexts(const host::MemoryDataSet &data) {
    ConnectionRegistry app;
    TRvDataSetConnection connection(app);
    // The checks here are EXPECT, not ASSERT, because a fatal assertion returns without a value
    // and this function has to return one.
    EXPECT_TRUE(connection.SetName("Myrvds8988"));
    DataSetRows source(data);
    connection.SetDataSet(&source);
    TRvProject project(&app);
    project.SetProjectFile(QRP_SOURCE_DIR "/samples/model/orders.rav");
    std::string error;
    EXPECT_TRUE(project.Open(&error)) << error;
    EXPECT_TRUE(project.SelectReport("Orders"));
    TRvNDRWriter writer;
    writer.Title = "订单明细";
    EXPECT_TRUE(project.Generate(writer, &error)) << error;
    std::vector<std::vector<std::string>> pages;
    // Without a stream there is nothing to read back; the empty result then fails the caller's
    // check on the number of pages.
    if (!writer.Stream)
        return pages;
    for (const auto &page : testing::ReadBack(*writer.Stream).pages) {
        // The entry is added before its texts, so a page without any still keeps its place and
        // index i stays page i + 1.
        pages.emplace_back();
        for (const auto &t : page.texts)
            pages.back().push_back(t.text);
    }
    return pages;
}

// Matches a whole text, not a part of one, so a page number of 1/12 is not found inside 11/12.
bool Contains(const std::vector<std::string> &texts, const std::string &text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(HostDataSet, SampleReportFromItsCsvAndItsDatabaseAlike) {
    std::string message;
    auto csv = host::OpenCsv(QRP_SOURCE_DIR "/samples/model/orders.csv", message);
    ASSERT_TRUE(csv) << message;
    // SQL promises no row order without ORDER BY, and the comparison with the CSV needs the same
    // rows on the same pages.
    auto db = host::OpenSqlite(QRP_SOURCE_DIR "/samples/model/orders.sqlite",
                               "SELECT * FROM orders ORDER BY ORDERNO", message);
    ASSERT_TRUE(db) << message;
    auto fromCsv = SampleTexts(*csv);
    // Two pages or more make the page numbers and repeated headings worth checking, and guard the
    // first and last page accesses below.
    ASSERT_GE(fromCsv.size(), 2u);
    EXPECT_EQ(SampleTexts(*db), fromCsv);
    const std::string total = std::to_string(fromCsv.size());
    for (size_t i = 0; i < fromCsv.size(); ++i) {
        EXPECT_TRUE(Contains(fromCsv[i], "订单明细")) << i;
        EXPECT_TRUE(Contains(fromCsv[i], "订单号")) << i;
        // Builds the page number as one text: with i = 0 and 12 pages it is "第 1/12 页". The total
        // comes from the pages read back, so the printed count must agree with the pages really
        // written.
        std::string number = "第 ";
        number += std::to_string(i + 1);
        number += "/";
        number += total;
        number += " 页";
        EXPECT_TRUE(Contains(fromCsv[i], number)) << number;
    }
    EXPECT_TRUE(Contains(fromCsv[0], "2024-01-02"));
    EXPECT_TRUE(Contains(fromCsv[0], "3,675.00"));
    // The count and the sum are looked for on the last page only, where the totals follow the
    // final row.
    EXPECT_TRUE(Contains(fromCsv.back(), "合计：共 300 笔"));
    EXPECT_TRUE(Contains(fromCsv.back(), "8,753,018.55"));
}

}  // namespace
}  // namespace qrp::pack
