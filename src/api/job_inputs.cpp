/*
 * Hands the caller's dataset and lists to a job without copying the lists, so they must stay alive
 * for as long as the job uses them.
 */
#include "api/job_inputs.h"

#include "host/dataset_handle.h"
#include "host/strings_handle.h"

namespace qrp::api {

void SetJobInputs(job::TRvReport &job, QrpDataSet *dataset, const QrpStrings *params,
                  const QrpStrings *pictures) {
    job.SetDataSet(host::FromHandle(dataset));
    // A null list is stored as null and sets no parameters.
    job.Params = params ? &params->list : nullptr;
    if (job.Params) {
        for (int i = 0; i < job.Params->Count(); ++i)
            job.SetParam(job.Params->Name(i), job.Params->ValueFromIndex(i));
    }
    job.Pictures = pictures ? &pictures->list : nullptr;
    if (job.Pictures) {
        for (int i = 0; i < job.Pictures->Count(); ++i)
            job.SetPicture(job.Pictures->Name(i), job.Pictures->ValueFromIndex(i));
    }
}

}  // namespace qrp::api
