// The host's dataset, parameters and pictures handed to a prepared job: the
// same steps for every print and preview export.
#pragma once

#include "job/report_job.h"
#include "quorreportprint.h"

namespace qrp::api {

// Binds the dataset (when not null), keeps the lists by reference (the job
// re-reads them on every re-run) and sets every parameter and picture line.
void SetJobInputs(job::TRvReport &job, QrpDataSet *dataset, const QrpStrings *params,
                  const QrpStrings *pictures);

}  // namespace qrp::api
