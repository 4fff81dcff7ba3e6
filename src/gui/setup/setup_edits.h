// The boxes of the page setup dialog that apply a rule when the user leaves
// them: a line edit and a spin box that announce the exit, so the dialog
// can put a corrected value (or the stored one) back before anything else
// reads the box.
#pragma once

#include <QLineEdit>
#include <QSpinBox>

namespace qrp::gui::setup {

class TRsExitEdit : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;

  signals:
    // The focus left the box for another control of the dialog (not for
    // another window or a popup).
    void exited();

  protected:
    void focusOutEvent(QFocusEvent *event) override;
};

// A spin box that takes any text while the user types (so "150.4" or "abc"
// can be typed and corrected on leaving), and announces leaving it, or
// Enter, before the spin box itself reads the text.
class TRsSpinEdit : public QSpinBox {
    Q_OBJECT
  public:
    using QSpinBox::QSpinBox;

    // Shows value (kept within the range) even when it equals the value the
    // box already had and only its text differs.
    void SetShownValue(int value);
    QString Text() const;
    void SetMaxLength(int length);

  signals:
    void exited();

  protected:
    QValidator::State validate(QString &input, int &pos) const override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// Whether a focus change is the user moving to another control.
bool IsExitReason(Qt::FocusReason reason);

}  // namespace qrp::gui::setup
