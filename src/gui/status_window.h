// TRvStatusForm: the small window that shows which page is being generated.
// It has no close box and ignores Escape and the window manager's close: it
// lives for one generation and its driver frees it.
//
// Its caption is its own: the window asks the window manager for no frame
// and draws a caption and border itself. Asking for a caption without
// buttons (the Motif hints) is not enough: some window managers (Openbox)
// keep their close, minimise and maximise buttons whatever a window asks.
//
// Generation runs on the application's thread without an event loop, so the
// label is repainted directly (no input is processed, nothing re-enters the
// library). Repaints are spaced at least MinRepaintInterval apart so a long
// report pays next to nothing for them; the last text always reaches the
// label before the window goes.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <memory>

#include "job/windows.h"

namespace qrp::gui {

class TRvStatusForm : public QDialog {
    Q_OBJECT

  public:
    TRvStatusForm();
    ~TRvStatusForm() override;

    // The caption strip and the client area below it (278 by 66 pixels)
    // that holds the controls.
    QLabel *Caption;
    QWidget *ClientArea;
    QLabel *StatusLabel;
    QPushButton *CancelButton;

    // The status text of a finished page; repainted now unless the last
    // repaint is more recent than the interval.
    void SetStatusText(const QString &text);
    // Puts a text held back by the throttle on the label now.
    void Flush();
    // Lets the window system map and expose the window (no input).
    void TakeWindowEvents();

    static void SetMinRepaintInterval(int ms);
    static int MinRepaintInterval();

    // The status window that is open, or none.
    static TRvStatusForm *Current();

  public slots:
    void CancelButtonClick() {}

  protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override {}

  private:
    void Paint(const QString &text);

    QElapsedTimer sinceRepaint_;
    QString pending_;
    bool hasPending_ = false;
};

// The job's handle on a status window: shows it, feeds it, and frees it when
// the generation is over.
class QtStatusWindow final : public job::StatusWindow {
  public:
    // At most this long the window waits to be exposed when it opens.
    static constexpr int kExposeWaitMs = 50;

    QtStatusWindow();
    ~QtStatusWindow() override;
    void SetText(const std::string &text) override;

  private:
    std::unique_ptr<TRvStatusForm> form_;
};

}  // namespace qrp::gui
