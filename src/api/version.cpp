// The library's version, for hosts that check at run time which library they
// loaded (the header's macros tell what they were built against).
#include "base/c_entry.h"
#include "host/c_export.h"
#include "quorreportprint.h"

QRP_EXPORT const char *qrp_version(void) {
    return qrp::diag::Guarded<const char *>(QRP_VERSION_STRING, [] { return QRP_VERSION_STRING; });
}
