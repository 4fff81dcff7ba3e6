/*
 * Drives dialogs that block their caller: a modal dialog runs its own event loop, and a timer
 * started beforehand fires inside it, finds the dialog, operates it and so lets the call return.
 * The control helpers look widgets up by object name and send key and mouse events, for which the
 * window must be active or the button visible. They depend on Qt's active window and focus and on
 * the one PrinterDevice of the process, so printers are installed before a dialog is opened.
 */
#include "setup_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

namespace qrp::setup_test {

// Binary mode keeps line ends as they are, since tests compare whole files byte for byte. A file
// that cannot be opened comes back as empty text without an error.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

Scratch::Scratch() {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("qrp-setup-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_);
}

Scratch::~Scratch() {
    std::error_code ec;
    // The overload with an error code reports a failed removal without throwing; an exception
    // leaving a destructor would end the program.
    std::filesystem::remove_all(dir_, ec);
}

std::string Scratch::Copy(const std::string &name) const {
    const std::filesystem::path to = dir_ / name;
    std::filesystem::copy_file(std::filesystem::path(QRP_FIXTURES) / "setup" / name, to,
                               std::filesystem::copy_options::overwrite_existing);
    return to.string();
}

std::shared_ptr<device::ScriptedBackend> UseScriptedPrinters() {
    auto backend = std::make_shared<device::ScriptedBackend>();
    auto office = device::StandardScriptedPrinter("Office", "ipp://srv/office");
    office.entry.is_default = true;
    backend->printers.push_back(office);
    auto label = device::StandardScriptedPrinter("Label");
    label.caps.papers.resize(3);  // A3, A4, A5
    label.caps.papers.erase(label.caps.papers.begin());
    label.caps.sources = {{"标签卷", 260, "roll", ""}};
    // The default has to name the one source left in the list above.
    label.caps.default_source = 260;
    backend->printers.push_back(label);
    device::PrinterDevice::ResetForTesting({backend});
    return backend;
}

QString Text(QWidget &parent, const char *box) {
    if (auto *spin = parent.findChild<QAbstractSpinBox *>(QString::fromUtf8(box)))
        return spin->text();
    if (auto *edit = parent.findChild<QLineEdit *>(QString::fromUtf8(box)))
        return edit->text();
    ADD_FAILURE() << "no box " << box;
    return {};
}

// Keys go to the focus widget of the active window only; a window shown
// just before (a preview under the dialog) may still take the activation.
void MakeActive(QWidget &window) {
    // Asks again every 10 ms for up to 100 rounds, about a second, because activation arrives
    // through the event loop.
    for (int attempt = 0; attempt < 100 && QApplication::activeWindow() != &window; ++attempt) {
        window.activateWindow();
        QTest::qWait(10);
    }
    ASSERT_EQ(QApplication::activeWindow(), &window);
}

void TypeAndLeave(QWidget &form, const char *box, const QString &typed) {
    QWidget *widget = form.findChild<QWidget *>(QString::fromUtf8(box));
    ASSERT_NE(widget, nullptr) << box;
    ASSERT_TRUE(widget->isEnabled()) << box;
    MakeActive(*widget->window());
    widget->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(widget->hasFocus()) << box;
    // The named box is either a line edit itself or, like a spin box, contains one.
    QLineEdit *edit = qobject_cast<QLineEdit *>(widget);
    if (!edit)
        edit = widget->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr) << box;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, typed);
    // Tab goes to the widget that holds the focus, as a spin box keeps the focus itself instead of
    // its inner edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_FALSE(widget->hasFocus()) << box;
}

void ShowActive(QWidget &form) {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

bool AnswerModal(const std::function<void(QWidget &)> &drive, const std::function<void()> &call,
                 const char *class_name) {
    bool opened = false;
    auto poll = std::make_shared<QTimer>();
    const auto started = std::chrono::steady_clock::now();
    QObject::connect(poll.get(), &QTimer::timeout, [&, poll_ptr = poll.get()] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && class_name && !modal->inherits(class_name))
            modal = nullptr;
        if (!modal) {
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(10))
                poll_ptr->stop();
            return;
        }
        // The timer stops before drive runs, because drive waits in event loops where another
        // timeout would answer the same dialog again.
        poll_ptr->stop();
        opened = true;
        // Keys and focus need the dialog to be the active window.
        modal->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
        drive(*modal);
        // A dialog left open would keep call from returning, so it is rejected once the failure is
        // noted. Until this comparison succeeds the pointer is not used, as the dialog may be
        // gone.
        if (QApplication::activeModalWidget() == modal) {
            ADD_FAILURE() << "the dialog was left open";
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        }
    });
    poll->start(10);
    call();
    poll->stop();
    return opened;
}

// Returns at once and answers later, so seen must live until the box has been handled. Other modal
// windows, such as the dialog that raises the box, are passed over, and the timer deletes itself
// after the answer.
void AnswerNextMessageBox(SeenMessage &seen) {
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        seen.seen = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        for (QAbstractButton *button : box->buttons())
            seen.buttons << button->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll->start(10);
}

void ClickButton(QWidget &form, const char *name) {
    QAbstractButton *button = form.findChild<QAbstractButton *>(QString::fromUtf8(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Opens the list and picks the entry with the keyboard, as a user would.
void ChooseInCombo(QWidget &form, const char *name, const QString &text) {
    QComboBox *combo = form.findChild<QComboBox *>(QString::fromUtf8(name));
    ASSERT_NE(combo, nullptr) << name;
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << name << " has no " << text.toStdString();
    MakeActive(*combo->window());
    combo->setFocus(Qt::TabFocusReason);
    // Home selects the first entry and each Down moves on by one, so index 2 takes two. The check
    // at the end catches a list where the keys skip an entry, such as a disabled one.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentText(), text);
}

DeviceChoice CurrentChoice() {
    device::PrinterDevice &device = device::PrinterDevice::Instance();
    // Without a mode the three numbers are -1, which keeps the result different from the zeros of
    // a default DeviceChoice.
    const device::DeviceMode *mode = device.Mode();
    return {device.DeviceName(), mode ? mode->paper_size : -1, mode ? mode->default_source : -1,
            mode ? mode->orientation : -1};
}

}  // namespace qrp::setup_test
