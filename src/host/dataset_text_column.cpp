/*
 * Stages a column's cells back to back in one arena, with the end offset of each, while a vote
 * narrows the types that fit. A cell is opened, filled and closed in that order, and closing it
 * adds the row. Finish then hands the buffers over as a text column or converts cell by cell.
 */
#include "host/dataset_text_column.h"

#include "host/dataset_parse.h"

namespace qrp::host {

// One bit per row: row 70 is bit 6 of word 1. The words reach only as far as the last null.
void TextColumnBuilder::MarkNull(size_t row) {
    size_t word = row >> 6;
    if (nulls_.size() <= word)
        nulls_.resize(word + 1, 0);
    nulls_[word] |= uint64_t{1} << (row & 63);
}

void TextColumnBuilder::AppendNull() {
    MarkNull(ends_.size());
    ends_.push_back(static_cast<uint32_t>(arena_.size()));
}

bool TextColumnBuilder::EndCell(bool quoted) {
    // Tested before the offset is narrowed to 32 bits; on failure no row is added.
    if (arena_.size() > Column::kMaxArena)
        return false;
    std::string_view text = arena_.view(cell_begin_, arena_.size() - cell_begin_);
    if (text.empty() && !quoted)
        MarkNull(ends_.size());
    vote_.Note(text);
    ends_.push_back(static_cast<uint32_t>(arena_.size()));
    return true;
}

void TypeVote::Note(std::string_view text) {
    if (text.empty())
        return;
    values_ = true;
    // Kinds can only be lost: "1" and then "2.5" rule out Integer and leave Currency.
    kinds_ &= TextKinds(text);
}

FieldType TypeVote::Result() const {
    if (!values_)
        return FieldType::String;
    if (kinds_ & kIntegerText)
        return FieldType::Integer;
    if (kinds_ & kAmountText)
        return FieldType::Currency;
    if (kinds_ & kRealText)
        return FieldType::Float;
    if (kinds_ & kIsoDateText)
        return FieldType::DateTime;
    return FieldType::String;
}

Column TextColumnBuilder::Finish(FieldType type) {
    if (type == FieldType::String) {
        Column c = Column::FromTexts(std::move(arena_), std::move(ends_), std::move(nulls_));
        *this = TextColumnBuilder();
        return c;
    }
    Column c(type);
    c.Reserve(size());
    size_t begin = 0;
    for (size_t r = 0; r < ends_.size(); ++r) {
        // Null rows have empty spans, which convert to null again, so nulls_ need not be
        // consulted.
        std::string_view text = arena_.view(begin, ends_[r] - begin);
        begin = ends_[r];
        Value v;
        // The inferred type guarantees the conversion; a failure stays null.
        if (!ConvertText(type, text, v))
            v = Value();
        c.Append(v);
    }
    *this = TextColumnBuilder();
    return c;
}

}  // namespace qrp::host
