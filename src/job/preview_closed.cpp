/*
 * Keeps one host callback and its context word for the whole process. Setting a callback replaces
 * the earlier pair, and a notification copies the pair under the lock.
 */
#include "job/preview_closed.h"

#include <mutex>

namespace qrp::job {

namespace {

struct Registered {
    std::mutex mutex;
    PreviewClosedCallback callback = nullptr;
    void *context = nullptr;
};

Registered &Host() {
    static Registered registered;
    return registered;
}

}  // namespace

void SetPreviewClosed(PreviewClosedCallback callback, void *context) {
    Registered &host = Host();
    const std::lock_guard lock(host.mutex);
    host.callback = callback;
    host.context = context;
}

void NotifyPreviewClosed() {
    Registered &host = Host();
    PreviewClosedCallback callback;
    void *context;
    {
        // Not held while the host runs: its function may set another.
        const std::lock_guard lock(host.mutex);
        // Both are copied under one lock, so a callback never runs with another registration's
        // context.
        callback = host.callback;
        context = host.context;
    }
    if (callback)
        callback(context);
}

}  // namespace qrp::job
