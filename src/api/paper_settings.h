// The printer's paper settings saved around every print or preview job, so
// that a report with its own paper leaves the host's paper as it was; the
// orientation and the paper source come back with them. The
// saved values are process-wide: a job that leaves them saved makes the next
// job keep them.
#pragma once

namespace qrp::api {

void SavePaperSettings();
void RestorePaperSettings();

}  // namespace qrp::api
