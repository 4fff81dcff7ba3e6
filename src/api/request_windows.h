// The windows a request may open: the library's Qt windows, with the
// configuration queries the previews ask.
#pragma once

namespace qrp::api {

// Called by every export that may open a window, before its job runs.
void InstallRequestWindows();

}  // namespace qrp::api
