// A dataset over a cursor of the host, reached through the callbacks of
// QrpCursor. It reads forward only and cannot be sorted. Values arrive as
// texts and convert to their field's type; a text that does not convert is
// handed on as a string value rather than lost.
#pragma once

#include <string>
#include <vector>

#include "host/dataset.h"
#include "quorreportprint.h"

namespace qrp::host {

class CursorDataSet final : public DataSet {
  public:
    // Reads the field list once. The cursor's release runs at destruction.
    explicit CursorDataSet(const QrpCursor &cursor);
    ~CursorDataSet() override;
    CursorDataSet(const CursorDataSet &) = delete;
    CursorDataSet &operator=(const CursorDataSet &) = delete;

    Status Open() override;
    int64_t RecordCount() const override { return -1; }
    Status First() override;
    Status Next() override;
    bool Eof() const override;
    int64_t Position() const override { return position_; }
    Value FieldValue(int field) const override;
    Status Sort(std::string_view expression) override;

  private:
    QrpCursor cursor_;
    int64_t position_ = 0;
    mutable std::vector<std::string> texts_;  // the current record's texts, kept for string views
};

}  // namespace qrp::host
