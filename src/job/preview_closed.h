// Telling the host that its embedded preview closed: the user closed it
// (Escape, 关闭, the close box) or the host asked for it. A preview that the
// next request replaces, or that goes with the host's control, is no news to
// the host and is not told.
#pragma once

namespace qrp::job {

using PreviewClosedCallback = void (*)(void *context);

// The host's function and its context word; a null function tells no one.
void SetPreviewClosed(PreviewClosedCallback callback, void *context);

// Calls the host's function, if any; the windows call it once the preview
// is gone.
void NotifyPreviewClosed();

}  // namespace qrp::job
