// The host's dataset as the rows the engine's data views read, in the
// dataset's current order. An in-memory dataset is read in place; a host
// cursor, which reads forward only, is copied once into memory.
#pragma once

#include <memory>

#include "host/dataset.h"
#include "host/dataset_memory.h"
#include "pack/engine/row_source.h"

namespace qrp::job {

class DataSetRows final : public pack::RowSource {
  public:
    // Reads `data` as it stands now; the dataset must outlive this object.
    explicit DataSetRows(host::DataSet &data);

    size_t FieldCount() const override;
    std::string_view FieldName(size_t field) const override;
    size_t RowCount() const override;
    pack::FieldValue Value(size_t row, size_t field) const override;

  private:
    const host::MemoryDataSet *rows_ = nullptr;  // the host's, or copy_
    std::unique_ptr<host::MemoryDataSet> copy_;
};

}  // namespace qrp::job
