// The entry through which a host calls the print event of an embedded
// preview.
#pragma once

namespace qrp::api {

// Prints through the embedded preview that the handle `object` names, as one
// request of the library; does nothing when that preview is gone.
void PrintEventEntry(void *object, void *sender);

}  // namespace qrp::api
