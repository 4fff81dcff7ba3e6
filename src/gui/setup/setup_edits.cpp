/*
 * Edit boxes that emit exited when the user leaves them, so the dialog can apply its rule to the
 * raw text. Moving to another window or opening a popup does not count as leaving. The spin box
 * also emits it on Enter.
 */
#include "gui/setup/setup_edits.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace qrp::gui::setup {

bool IsExitReason(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

void TRsExitEdit::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    if (IsExitReason(event->reason()))
        emit exited();
}

void TRsSpinEdit::SetShownValue(int value) {
    setValue(value);
    // Taken from the kept value, not the argument: 150 with a maximum of 100 shows 100.
    lineEdit()->setText(textFromValue(this->value()));
}

QString TRsSpinEdit::Text() const {
    return lineEdit()->text();
}

void TRsSpinEdit::SetMaxLength(int length) {
    lineEdit()->setMaxLength(length);
}

QValidator::State TRsSpinEdit::validate(QString &input, int &) const {
    bool ok = false;
    const int value = input.trimmed().toInt(&ok);
    // Never Invalid, because the box would then refuse the keystroke and exited could not see the
    // text.
    return ok && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                          : QValidator::Intermediate;
}

void TRsSpinEdit::focusOutEvent(QFocusEvent *event) {
    // The rule runs first: the spin box would otherwise throw away text it
    // does not accept before the dialog sees it.
    if (IsExitReason(event->reason()))
        emit exited();
    QSpinBox::focusOutEvent(event);
}

void TRsSpinEdit::keyPressEvent(QKeyEvent *event) {
    // Emitted before the base class interprets the text on Enter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit exited();
    QSpinBox::keyPressEvent(event);
}

}  // namespace qrp::gui::setup
