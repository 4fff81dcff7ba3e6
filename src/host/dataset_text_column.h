// Stages the texts of one column while a source is read, notes which types
// all its values share, and then turns into the typed column: integer, else
// amount (Currency: decimals with at most four places, exact), else other
// decimal (Float), else ISO date (DateTime), else text. The staged texts of a
// text column become its storage as they are, so that reading costs about the
// size of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/dataset_column.h"
#include "host/dataset_parse.h"

namespace qrp::host {

// The types that every non-empty text seen so far converts to.
class TypeVote {
  public:
    void Note(std::string_view text);
    // Integer, else Currency, else Float, else DateTime, else String (also
    // with no values).
    FieldType Result() const;
    // Some values, all of them numbers.
    bool OnlyNumbers() const {
        return values_ && (kinds_ & (kIntegerText | kAmountText | kRealText));
    }

  private:
    bool values_ = false;
    unsigned kinds_ = kIntegerText | kAmountText | kRealText | kIsoDateText;
};

class TextColumnBuilder {
  public:
    void Reserve(size_t bytes, size_t rows) {
        arena_.Reserve(bytes);
        ends_.reserve(rows);
    }
    // A cell's bytes arrive in pieces between BeginCell and EndCell.
    void BeginCell() { cell_begin_ = arena_.size(); }
    void AppendBytes(const char *p, size_t n) { arena_.Append(p, n); }
    // quoted: the cell was written in quotes (an empty quoted cell is an empty
    // text, an empty unquoted one null). False past the 4 GiB arena.
    bool EndCell(bool quoted);
    void AppendNull();
    void AppendText(std::string_view text) {
        BeginCell();
        AppendBytes(text.data(), text.size());
    }

    int64_t size() const { return static_cast<int64_t>(ends_.size()); }
    // The type all non-empty values share; String when there are none.
    FieldType InferredType() const { return vote_.Result(); }
    // Builds the column of the given type (InferredType() or String) and
    // releases the staged texts.
    Column Finish(FieldType type);

  private:
    void MarkNull(size_t row);
    ByteBuffer arena_;
    std::vector<uint32_t> ends_;
    std::vector<uint64_t> nulls_;
    size_t cell_begin_ = 0;
    TypeVote vote_;
};

}  // namespace qrp::host
