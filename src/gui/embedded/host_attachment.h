// Puts a window into the host's control and keeps it there: a child widget
// of a Qt host's QWidget, or a child of a foreign X11 window of another
// toolkit's host. The window sits at 0,0, fills the control and follows its
// resizes; when the control goes, the attachment says so.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "job/report_job.h"

class QWindow;

namespace qrp::gui {

class HostAttachment : public QObject {
  public:
    // Makes `window` a borderless child of the host's control at the
    // control's size (the size given with it, else its current size).
    // host_gone runs when the host's control goes: a foreign host window
    // was destroyed, or a Qt host's widget is being destroyed (it then
    // destroys the window with its children unless host_gone takes the
    // window out of it). Raises a job error when the control
    // names neither a widget nor, on X11, a window.
    static std::unique_ptr<HostAttachment> Attach(QWidget &window, const job::HostControlRef &host,
                                                  std::function<void()> host_gone);
    ~HostAttachment() override;

    // The native window of a foreign host, 0 for a Qt host.
    unsigned long ForeignWindow() const { return foreignId_; }

    // Takes the window out of a foreign host before the window is destroyed
    // (its native window must go before the host's stand-in does).
    void Release();

    // The X11 host window changed its size or was destroyed.
    void HostResized(int width, int height);
    void HostDestroyed();

    // Gives the keyboard focus to the embedded window of a foreign host:
    // such a host does not hand it on by itself.
    void TakeFocus();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    HostAttachment(QWidget &window, std::function<void()> host_gone);
    void AttachToWidget(QWidget &host, int width, int height);
    void AttachToForeignWindow(unsigned long id, int width, int height);

    QPointer<QWidget> window_;
    QPointer<QWidget> hostWidget_;
    QWindow *foreign_ = nullptr;  // owned
    unsigned long foreignId_ = 0;
    std::function<void()> hostGone_;
};

}  // namespace qrp::gui
