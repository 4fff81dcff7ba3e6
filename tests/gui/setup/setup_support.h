// What the page setup tests share: a scratch folder with copies of the
// fixtures, scripted printers as the process's printer device, the dialog's
// controls by name, typing into a box and leaving it, and answering a modal
// dialog that a call opens.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "device/printer_device.h"
#include "device/scripted_backend.h"
#include "gui/setup/setup_form.h"

namespace qrp::setup_test {

using gui::setup::TRsSetupForm;

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &content);

class Scratch {
  public:
    Scratch();
    ~Scratch();
    // Copies tests/fixtures/setup/<name> into the folder.
    std::string Copy(const std::string &name) const;
    const std::filesystem::path &Dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

// Two scripted printers, "Office" on ipp://srv/office (the default) and
// "Label" with only A4 and A5, as the process's printer device.
std::shared_ptr<device::ScriptedBackend> UseScriptedPrinters();

template <typename T>
T *Child(QWidget &parent, const char *name) {
    T *found = parent.findChild<T *>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString Text(QWidget &parent, const char *box);

// Focuses the box, replaces its text by typing and leaves it with Tab.
void TypeAndLeave(QWidget &form, const char *box, const QString &typed);

// Shows the dialog (not modal) and makes it the active window.
void ShowActive(QWidget &form);

// Runs call, answering the first modal dialog it opens with drive (which
// must close it). A dialog drive leaves open is cancelled; false when none
// opened within a few seconds.
// Only a modal window of the class named (as QObject::inherits) is
// answered when one is given.
bool AnswerModal(const std::function<void(QWidget &)> &drive, const std::function<void()> &call,
                 const char *class_name = nullptr);

// Schedules an answer for the next message box: records its caption and
// text and presses its OK button.
struct SeenMessage {
    QString caption, text;
    QStringList buttons;  // the texts of its buttons
    bool seen = false;
};
void AnswerNextMessageBox(SeenMessage &seen);

void ClickButton(QWidget &form, const char *name);
void ChooseInCombo(QWidget &form, const char *name, const QString &text);

// The device's selection as a comparable value.
struct DeviceChoice {
    std::string printer;
    int paper = 0, source = 0, orientation = 0;
    bool operator==(const DeviceChoice &) const = default;
};
DeviceChoice CurrentChoice();

}  // namespace qrp::setup_test
