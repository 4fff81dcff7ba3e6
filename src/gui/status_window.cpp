#include "gui/status_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <atomic>

#include "gui/project_fonts.h"

namespace qrp::gui {

namespace {

std::atomic<int> &RepaintInterval() {
    static std::atomic<int> ms{50};
    return ms;
}

TRvStatusForm *&CurrentForm() {
    static TRvStatusForm *form = nullptr;
    return form;
}

}  // namespace

TRvStatusForm::TRvStatusForm() : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("TRvStatusForm");
    setWindowTitle("正在生成报表");
    setFont(ProjectFont("宋体", 13));
    constexpr int kBorder = 1, kCaptionHeight = 20;
    constexpr QSize kClient(278, 66);
    setFixedSize(kClient.width() + 2 * kBorder, kClient.height() + kCaptionHeight + 2 * kBorder);
    // The border is the window's own ground showing round the caption and
    // the client area.
    QPalette frame = palette();
    frame.setColor(QPalette::Window, palette().color(QPalette::Dark));
    setPalette(frame);
    setAutoFillBackground(true);

    Caption = new QLabel(windowTitle(), this);
    Caption->setObjectName("Caption");
    Caption->setGeometry(kBorder, kBorder, kClient.width(), kCaptionHeight);
    Caption->setIndent(6);
    Caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = ProjectFont("宋体", 12);
    bold.setBold(true);
    Caption->setFont(bold);
    QPalette title = Caption->palette();
    title.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Highlight));
    title.setColor(QPalette::WindowText,
                   QGuiApplication::palette().color(QPalette::HighlightedText));
    Caption->setPalette(title);
    Caption->setAutoFillBackground(true);

    ClientArea = new QWidget(this);
    ClientArea->setObjectName("ClientArea");
    ClientArea->setGeometry(QRect(QPoint(kBorder, kBorder + kCaptionHeight), kClient));
    QPalette face = ClientArea->palette();
    face.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Button));
    ClientArea->setPalette(face);
    ClientArea->setAutoFillBackground(true);

    StatusLabel = new QLabel(ClientArea);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setGeometry(16, 18, 241, 29);
    StatusLabel->setAlignment(Qt::AlignCenter);

    CancelButton = new QPushButton("取消", ClientArea);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(96, 54, 75, 25);
    CancelButton->setDefault(true);
    CancelButton->setVisible(false);
    connect(CancelButton, &QPushButton::clicked, this, &TRvStatusForm::CancelButtonClick);

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    CurrentForm() = this;
}

TRvStatusForm::~TRvStatusForm() {
    if (CurrentForm() == this)
        CurrentForm() = nullptr;
}

TRvStatusForm *TRvStatusForm::Current() {
    return CurrentForm();
}

void TRvStatusForm::SetMinRepaintInterval(int ms) {
    RepaintInterval() = ms < 0 ? 0 : ms;
}

int TRvStatusForm::MinRepaintInterval() {
    return RepaintInterval();
}

void TRvStatusForm::SetStatusText(const QString &text) {
    if (sinceRepaint_.isValid() && sinceRepaint_.elapsed() < RepaintInterval()) {
        pending_ = text;
        hasPending_ = true;
        return;
    }
    Paint(text);
}

void TRvStatusForm::Flush() {
    if (hasPending_)
        Paint(pending_);
}

void TRvStatusForm::Paint(const QString &text) {
    hasPending_ = false;
    // The window system's events for the window (exposing it, drawing done)
    // are taken before each repaint: never input.
    TakeWindowEvents();
    StatusLabel->setText(text);
    // Painted at once: there is no event loop while pages are generated.
    StatusLabel->repaint();
    sinceRepaint_.start();
}

void TRvStatusForm::TakeWindowEvents() {
    // The window system maps the window and asks for its paint: those events
    // are taken; input, timers and sockets are not, so nothing of the host or
    // the user runs while the library generates.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
}

void TRvStatusForm::closeEvent(QCloseEvent *event) {
    // Neither the user nor the window manager closes it; its driver frees it.
    event->ignore();
}

void TRvStatusForm::keyPressEvent(QKeyEvent *event) {
    event->accept();
}

QtStatusWindow::QtStatusWindow() : form_(std::make_unique<TRvStatusForm>()) {
    form_->show();
    // A window system that is slow to expose the window gets a little time
    // (a generation must not wait for it long); later repaints try again.
    QElapsedTimer waited;
    waited.start();
    form_->TakeWindowEvents();
    while (form_->windowHandle() && !form_->windowHandle()->isExposed() &&
           waited.elapsed() < kExposeWaitMs) {
        QThread::msleep(1);
        form_->TakeWindowEvents();
    }
    form_->repaint();
}

QtStatusWindow::~QtStatusWindow() {
    form_->Flush();
    form_->hide();
}

void QtStatusWindow::SetText(const std::string &text) {
    form_->SetStatusText(QString::fromStdString(text));
}

}  // namespace qrp::gui
