#include "api/print_event.h"

#include "api/request_lock.h"
#include "base/c_entry.h"
#include "base/diagnostics.h"
#include "job/print_event_handles.h"

namespace qrp::api {

void PrintEventEntry(void *object, void *sender) {
    // Printing through the event is a request like any other, entered from
    // the host like an export.
    diag::GuardedVoid([&] {
        const RequestLock lock;
        const diag::Request request;
        job::InvokePrintAction(object, sender);
    });
}

}  // namespace qrp::api
