// The exception barrier of every slot and event handler: an exception must
// never leave into Qt's event loop (it would end the host's process).
#pragma once

#include <exception>
#include <utility>

namespace qrp::gui {

// Runs handler; an exception it raises goes to on_error (when given) and no
// further. on_error itself must not raise; if it does, that is swallowed too.
template <typename Handler, typename OnError>
void Guarded(Handler &&handler, OnError &&on_error) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception &e) {
        try {
            on_error(e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            on_error("");
        } catch (...) {
        }
    }
}

template <typename Handler>
void Guarded(Handler &&handler) noexcept {
    Guarded(std::forward<Handler>(handler), [](const char *) {});
}

}  // namespace qrp::gui
