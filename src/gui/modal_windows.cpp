#include "gui/modal_windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace qrp::gui {

QWidget *OwnerWindow() {
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void PlaceOver(QWidget &dialog, QWidget *over) {
    dialog.setWindowModality(Qt::ApplicationModal);
    QWidget *owner = over ? over->window() : nullptr;
    // The native windows exist from here, so the transient parent can be set
    // on them; Qt keeps it as a weak reference, so an owner that goes first
    // leaves the dialog a plain top-level window.
    dialog.winId();
    if (owner && owner->windowHandle() && dialog.windowHandle())
        dialog.windowHandle()->setTransientParent(owner->windowHandle());
    dialog.adjustSize();
    QRect room;
    if (owner && owner->isVisible())
        room = owner->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        room = screen->availableGeometry();
    if (room.isValid())
        dialog.move(room.center() - dialog.rect().center());
}

QString StandardButtonText(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return QStringLiteral("确定");
        case QMessageBox::Cancel:
            return QStringLiteral("取消");
        case QMessageBox::Yes:
            return QStringLiteral("是(&Y)");
        case QMessageBox::No:
            return QStringLiteral("否(&N)");
        case QMessageBox::Close:
            return QStringLiteral("关闭");
        default:
            return QString();
    }
}

QMessageBox::StandardButton ShowMessage(QWidget *over, QMessageBox::Icon icon,
                                        const QString &caption, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        const char *objectName) {
    // Without a parent nothing but this call destroys the box.
    QMessageBox box(icon, caption, text, buttons);
    if (objectName)
        box.setObjectName(QString::fromLatin1(objectName));
    if (over)
        box.setFont(over->window()->font());
    for (QAbstractButton *button : box.buttons()) {
        const QString chinese = StandardButtonText(box.standardButton(button));
        if (!chinese.isEmpty())
            button->setText(chinese);
    }
    PlaceOver(box, over);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

}  // namespace qrp::gui
