#include "gui/embedded/host_attachment.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWindow>
#include <utility>

#include "gui/application.h"
#include "gui/embedded/x11_host_watch.h"
#include "job/errors.h"

namespace qrp::gui {

namespace {

// A size given with the control wins; a control that passes none is measured.
QSize ChosenSize(int width, int height, QSize current) {
    // Both sides must be positive: 800 by 0 falls back to the measured size.
    return width > 0 && height > 0 ? QSize(width, height) : current;
}

}  // namespace

HostAttachment::HostAttachment(QWidget &window, std::function<void()> host_gone)
    : window_(&window), hostGone_(std::move(host_gone)) {}

std::unique_ptr<HostAttachment> HostAttachment::Attach(QWidget &window,
                                                       const job::HostControlRef &host,
                                                       std::function<void()> host_gone) {
    std::unique_ptr<HostAttachment> attachment(new HostAttachment(window, std::move(host_gone)));
    if (host.widget) {
        // A Qt 5 or GTK widget of another toolkit's host (an LCL handle)
        // would be used as a QWidget and crash the process.
        if (ApplicationIsLibrarys())
            throw job::JobError(
                "宿主控件不是 Qt 6 窗口部件（本进程原来没有 Qt 6 应用程序）：请在 "
                "QrpControl.window 中传入控件的 X11 窗口，widget 置为 NULL");
        attachment->AttachToWidget(*static_cast<QWidget *>(host.widget), host.width, host.height);
    } else if (host.window != 0) {
        if (!X11Available())
            throw job::JobError("宿主窗口不是 X11 窗口", diag::Code::NoWindow);
        attachment->AttachToForeignWindow(host.window, host.width, host.height);
    } else {
        throw job::JobError("没有宿主窗口", diag::Code::NoWindow);
    }
    return attachment;
}

void HostAttachment::AttachToWidget(QWidget &host, int width, int height) {
    hostWidget_ = &host;
    window_->setParent(&host, Qt::Widget);
    window_->setGeometry(QRect(QPoint(0, 0), ChosenSize(width, height, host.size())));
    host.installEventFilter(this);
    // Emitted while the host's widget is destroyed, before its children go:
    // the window may still leave it.
    connect(&host, &QObject::destroyed, this, [this] {
        hostWidget_ = nullptr;
        if (hostGone_)
            hostGone_();
    });
}

void HostAttachment::AttachToForeignWindow(unsigned long id, int width, int height) {
    const std::optional<QSize> current = X11WindowSize(id);
    if (!current)
        throw job::JobError("宿主窗口不存在", diag::Code::NoWindow);
    foreign_ = QWindow::fromWinId(static_cast<WId>(id));
    if (!foreign_)
        throw job::JobError("宿主窗口不可用", diag::Code::NoWindow);
    foreignId_ = id;
    window_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // The window's native window is made first, then put into the host's.
    window_->winId();
    window_->windowHandle()->setParent(foreign_);
    window_->setGeometry(QRect(QPoint(0, 0), ChosenSize(width, height, *current)));
    WatchX11Window(id, this);
}

HostAttachment::~HostAttachment() {
    Release();
}

void HostAttachment::Release() {
    if (hostWidget_)
        hostWidget_->removeEventFilter(this);
    hostWidget_ = nullptr;
    // A Qt host is finished here, and so is a repeated call, because foreign_ is cleared at the
    // end.
    if (!foreign_)
        return;
    UnwatchX11Window(foreignId_);
    // The stand-in of the host's window owns our window object as a child:
    // ours leaves it (hidden, so nothing flashes on the desktop) before the
    // stand-in goes; the host's own window stays.
    if (window_ && window_->windowHandle()) {
        window_->hide();
        window_->windowHandle()->setParent(nullptr);
    }
    delete foreign_;
    foreign_ = nullptr;
}

void HostAttachment::HostResized(int width, int height) {
    if (window_ && width > 0 && height > 0)
        window_->setGeometry(0, 0, width, height);
}

// Ends only the watch; foreign_ stays set, so Release can still detach the window in order.
void HostAttachment::HostDestroyed() {
    UnwatchX11Window(foreignId_);
    if (hostGone_)
        hostGone_();
}

void HostAttachment::TakeFocus() {
    if (foreign_ && window_ && window_->windowHandle())
        FocusX11Window(window_->windowHandle()->winId());
}

bool HostAttachment::eventFilter(QObject *watched, QEvent *event) {
    if (watched == hostWidget_ && event->type() == QEvent::Resize && window_)
        window_->setGeometry(QRect(QPoint(0, 0), static_cast<QResizeEvent *>(event)->size()));
    // The resize is not consumed, so the host widget still handles it itself.
    return QObject::eventFilter(watched, event);
}

}  // namespace qrp::gui
