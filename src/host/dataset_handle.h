// The object behind the C interface's QrpDataSet, for the library's own code
// that receives a dataset from the host (the report job, the engine).
#pragma once

#include <memory>
#include <string>

#include "host/dataset.h"
#include "quorreportprint.h"

struct QrpDataSet {
    std::unique_ptr<qrp::host::DataSet> data;
    std::string text;  // the last answer of qrp_dataset_text
};

namespace qrp::host {
// The dataset behind a handle; nullptr for a null handle.
inline DataSet *FromHandle(QrpDataSet *ds) {
    return ds ? ds->data.get() : nullptr;
}
}  // namespace qrp::host
