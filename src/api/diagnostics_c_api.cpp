// The diagnostics of the C interface: the cause of the last failed request
// and the log of warnings and errors.
#include "base/c_entry.h"
#include "base/diagnostics.h"
#include "host/c_export.h"
#include "quorreportprint.h"

extern "C" {

QRP_EXPORT const char *qrp_last_error(void) {
    return qrp::diag::Guarded<const char *>("", [] { return qrp::diag::LastError(); });
}

QRP_EXPORT int qrp_last_error_code(void) {
    return qrp::diag::Guarded(static_cast<int>(qrp::diag::Code::Internal),
                              [] { return static_cast<int>(qrp::diag::LastErrorCode()); });
}

QRP_EXPORT const char *qrp_error_name(int code) {
    return qrp::diag::Guarded<const char *>("QRP_ERROR_UNKNOWN",
                                            [&] { return qrp::diag::CodeName(code); });
}

QRP_EXPORT void qrp_set_log(void (*log)(void *ctx, int level, const char *text), void *ctx) {
    qrp::diag::GuardedVoid([&] { qrp::diag::SetLog(log, ctx); });
}

}  // extern "C"
