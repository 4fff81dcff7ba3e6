/*
 * Opens the preview through PrintReport and works it from inside the call. PrintReport with
 * Preview true returns only after the window has closed, so a timer started beforehand finds the
 * visible form, hands it to the drive and closes it if it is still open. Message boxes raised
 * during a drive are answered the same way, by a second timer that keeps ticking in the box's own
 * loop.
 */
#include "preview_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "quorreportprint.h"

namespace qrp::testing {

namespace {

gui::TRsPreviewForm *ShownPreview() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<gui::TRsPreviewForm *>(w); form && form->isVisible())
            return form;
    }
    return nullptr;
}

}  // namespace

PreviewRun RunPreview(const ScratchFiles &files, int rows,
                      const std::function<void(gui::TRsPreviewForm &)> &drive,
                      const std::string &config) {
    PreviewRun run;
    // Polls until the modal loop shows the window, drives it, then closes it.
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(5);
    // The references to run and drive stay valid because the timer is destroyed when RunPreview
    // returns.
    QObject::connect(poll.get(), &QTimer::timeout, [&run, &drive, timer = poll.get()] {
        gui::TRsPreviewForm *form = ShownPreview();
        if (!form)
            return;
        // Stopped before the drive, which may run event loops of its own: another tick there would
        // start the drive a second time.
        timer->stop();
        run.shown = true;
        // The form is read again after the drive, so a drive may close the window but must not
        // delete it.
        drive(*form);
        if (form->isVisible())
            form->close();
    });
    poll->start();
    QrpDataSet *data = OrdersDataSet(rows);
    char *msg = nullptr;
    const std::string &cfg = config.empty() ? files.config : config;
    run.result = PrintReport(files.templ.c_str(), cfg.c_str(), files.settings.c_str(), true, false,
                             0, data, nullptr, &msg, nullptr);
    run.msg = msg ? msg : "";
    std::free(msg);
    qrp_dataset_free(data);
    return run;
}

void AnswerNextMessageBox(QObject *owner, std::string *seen) {
    auto *poll = new QTimer(owner);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [seen, poll] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (seen)
            *seen = (box->windowTitle() + "|" + box->text()).toStdString();
        // Every box of the preview has the one button, in Chinese.
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        EXPECT_EQ(buttons, QStringList{"确定"}) << box->text().toStdString();
        box->accept();
        // Deleted later, because the timer is still emitting the signal that runs this handler.
        poll->deleteLater();
    });
    poll->start();
}

int VisibleTopLevels() {
    int visible = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        visible += w->isVisible();
    return visible;
}

}  // namespace qrp::testing
