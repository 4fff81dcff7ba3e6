#include "gui/process_events.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

#include "gui/application.h"

namespace qrp::gui {

void ProcessEvents(int max_ms) {
    if (!QCoreApplication::instance() || !OnApplicationThread())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, std::max(0, max_ms));
    // Windows closed during these events release themselves with a deferred
    // delete, which only an event loop would otherwise run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace qrp::gui
