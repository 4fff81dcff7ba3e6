/*
 * Follows a foreign X11 window for an attachment. Watching enters the window in one process-wide
 * table and then selects structure events on it; from there the native event filter looks up the
 * window of a configure or destroy notification and calls the attachment directly. The table holds
 * plain pointers, so an attachment must be unwatched before it is deleted unless the window's
 * destruction has already removed its entry. Off the xcb platform the functions return empty
 * results or do nothing.
 */
#include "gui/embedded/x11_host_watch.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <cstdlib>
#include <map>

#include "gui/embedded/host_attachment.h"

namespace qrp::gui {

namespace {

xcb_connection_t *Connection() {
    if (!X11Available())
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// One filter for the process: it sees every event of the application's X
// connection before Qt does, and passes on those of the watched host windows.
class HostWindowFilter final : public QAbstractNativeEventFilter {
  public:
    static HostWindowFilter &Instance() {
        static HostWindowFilter *filter = [] {
            auto *f = new HostWindowFilter;  // lives as long as the application
            qGuiApp->installNativeEventFilter(f);
            return f;
        }();
        return *filter;
    }

    void Watch(unsigned long window, HostAttachment *attachment) { watched_[window] = attachment; }
    void Unwatch(unsigned long window) { watched_.erase(window); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
        if (type != "xcb_generic_event_t" || watched_.empty())
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks events sent by another client; masking it lets a resize announced by a
        // window manager count like one from the server.
        switch (event->response_type & 0x7f) {
            case XCB_CONFIGURE_NOTIFY: {
                const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
                // The two differ when the event was selected on a parent window; only reports
                // selected on the window itself are used, so one change is not reported twice.
                if (e->event != e->window)
                    break;
                if (HostAttachment *a = Find(e->window))
                    a->HostResized(e->width, e->height);
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto *e = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
                if (e->event != e->window)
                    break;
                if (HostAttachment *a = Find(e->window)) {
                    // The entry goes before the call, so nothing stale is left in the table if the
                    // attachment unwatches or is destroyed while handling it.
                    watched_.erase(e->window);
                    a->HostDestroyed();
                }
                break;
            }
            default:
                break;
        }
        return false;
    }

  private:
    HostAttachment *Find(unsigned long window) const {
        const auto found = watched_.find(window);
        return found == watched_.end() ? nullptr : found->second;
    }

    std::map<unsigned long, HostAttachment *> watched_;
};

}  // namespace

bool X11Available() {
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

std::optional<QSize> X11WindowSize(unsigned long window) {
    xcb_connection_t *c = Connection();
    if (!c)
        return std::nullopt;
    // This waits for the server's answer. A window that no longer exists yields a null reply, and
    // a reply received belongs to the caller, hence the free.
    xcb_get_geometry_reply_t *reply =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_window_t>(window)), nullptr);
    if (!reply)
        return std::nullopt;
    const QSize size(reply->width, reply->height);
    std::free(reply);
    return size;
}

void WatchX11Window(unsigned long window, HostAttachment *attachment) {
    xcb_connection_t *c = Connection();
    if (!c)
        return;
    HostWindowFilter::Instance().Watch(window, attachment);
    // Our own event mask on the host's window (each X client has its own):
    // what we selected before stays.
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (xcb_get_window_attributes_reply_t *attrs = xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), nullptr)) {
        // Changing the attributes replaces this client's whole mask for the window, so the bits
        // already selected have to be merged in.
        mask |= attrs->your_event_mask;
        std::free(attrs);
    }
    xcb_change_window_attributes(c, static_cast<xcb_window_t>(window), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

void UnwatchX11Window(unsigned long window) {
    if (!X11Available())
        return;
    HostWindowFilter::Instance().Unwatch(window);
}

void FocusX11Window(unsigned long window) {
    xcb_connection_t *c = Connection();
    if (!c)
        return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window),
                        XCB_CURRENT_TIME);
    xcb_flush(c);
}

}  // namespace qrp::gui
