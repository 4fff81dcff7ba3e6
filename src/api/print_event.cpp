#include "api/print_event.h"

#include "job/print_event_handles.h"

namespace qrp::api {

void PrintEventEntry(void *object, void *sender) {
    job::InvokePrintAction(object, sender);
}

}  // namespace qrp::api
