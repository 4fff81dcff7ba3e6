// The diagnostics of the C interface: the cause of the last failed request
// and the log of warnings and errors.
#include "base/diagnostics.h"
#include "host/c_export.h"
#include "quorreportprint.h"

extern "C" {

QRP_EXPORT const char *qrp_last_error(void) {
    return qrp::diag::LastError();
}

QRP_EXPORT void qrp_set_log(void (*log)(void *ctx, int level, const char *text), void *ctx) {
    qrp::diag::SetLog(log, ctx);
}

}  // extern "C"
