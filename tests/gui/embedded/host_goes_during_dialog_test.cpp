// A Qt host destroys its control, or the form around it, or runs the next
// report while a dialog of the embedded preview is up (the page setup of
// the print event, Alt+O, Alt+T). The dialog stays the user's: its buttons
// end it, what 确定 saves goes to the report's own settings and
// configuration files, nothing prints after the control is gone, nothing
// else is written, and the old event does nothing. Under AddressSanitizer
// too.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "device/printer_device.h"
#include "gui/embedded/preview_form_ex.h"
#include "gui/qt_windows.h"
#include "gui/setup/setup_form.h"
#include "job/report_job.h"
#include "job_test_support.h"
#include "quorreportprint.h"

namespace qrp::testing {
namespace {

namespace fs = std::filesystem;

enum class Opener { PrintEvent, AltO, AltT };
enum class Goes { Control, HostForm, NextReport };
enum class Answer { Ok, Cancel };

struct Case {
    const char *name;
    Opener opener;
    Goes goes;
    Answer answer;
};

// Every file below a folder with its size and time of change.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Listing(const fs::path &dir) {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        const bool file = entry.is_regular_file();
        files[entry.path().string()] = {file ? entry.file_size() : 0, entry.last_write_time()};
    }
    return files;
}

void Flush() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class HostGoesDuringTheDialog : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        UsePdfPrinter(files.pdf_dir);
        // A list report from the samples offers the columns tab too.
        const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/";
        files.templ = files.Write("blank.rav", RunTool("cat '" + samples + "blank.rav'"));
        files.config = files.Write("report.xml", RunTool("cat '" + samples + "list/report.xml'"));
        files.settings =
            files.Write("settings.xml", RunTool("cat '" + samples + "list/settings.xml'"));
        char *error = nullptr;
        data = qrp_dataset_open_csv((samples + "list/data.csv").c_str(), &error);
        ASSERT_NE(data, nullptr) << (error ? error : "");
        // The host's working folder: a path made of freed bytes would land here.
        workDir = fs::path(files.dir) / "work";
        fs::create_directories(workDir);
        oldDir = fs::current_path();
        fs::current_path(workDir);

        hostForm = std::make_unique<QWidget>();
        hostForm->resize(700, 500);
        control = new QWidget(hostForm.get());
        control->setGeometry(10, 10, 640, 460);
        hostForm->show();
        hostForm->activateWindow();
    }
    void TearDown() override {
        fs::current_path(oldDir);
        gui::QtWindows::Instance().DestroyEmbeddedPreview();
        hostForm.reset();
        other.reset();
        Flush();
        EXPECT_EQ(job::TRvReport::LiveJobs(), 0);
        free(msg);
        qrp_dataset_free(data);
        device::PrinterDevice::ResetForTesting({});
    }

    bool Show(QWidget &into, QrpEvent &out) {
        QrpControl c{&into, 0, into.width(), into.height()};
        return ShowNoFormReport(&c, files.templ.c_str(), files.config.c_str(),
                                files.settings.c_str(), data, nullptr, &out, &msg, nullptr, nullptr,
                                0, 0, 0, GetParam().opener == Opener::PrintEvent, 0);
    }

    // What the host does while the dialog is up.
    void HostActs() {
        switch (GetParam().goes) {
            case Goes::Control:
                delete control.data();
                break;
            case Goes::HostForm:
                hostForm.reset();
                break;
            case Goes::NextReport: {
                // The host switches reports: the next ShowNoFormReport
                // replaces the preview whose dialog is up.
                other = std::make_unique<QWidget>();
                other->resize(300, 200);
                other->show();
                EXPECT_TRUE(Show(*other, nextEvent)) << (msg ? msg : "");
                break;
            }
        }
    }

    ScratchFiles files;
    QrpDataSet *data = nullptr;
    fs::path workDir, oldDir;
    std::unique_ptr<QWidget> hostForm, other;
    QPointer<QWidget> control;
    QrpEvent event{nullptr, nullptr}, nextEvent{nullptr, nullptr};
    char *msg = nullptr;
};

TEST_P(HostGoesDuringTheDialog, TheDialogEndsAsTheUserEndsItAndNothingElseHappens) {
    const Case c = GetParam();
    ASSERT_TRUE(Show(*control, event)) << (msg ? msg : "");
    QPointer<gui::TRsPreviewFormEx> form = gui::TRsPreviewFormEx::Current();
    ASSERT_NE(form, nullptr);
    const auto before = Listing(files.dir);

    bool dialogSeen = false, answered = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<gui::setup::TRsSetupForm *>(QApplication::activeModalWidget());
        if (!dialog || dialogSeen)
            return;
        dialogSeen = true;
        watch.stop();
        QPointer<QWidget> guard = dialog;
        HostActs();
        Flush();  // deferred deletes run inside the dialog's loop
        ASSERT_FALSE(guard.isNull()) << "the dialog went with the host";
        EXPECT_TRUE(dialog->isVisible());
        auto *button =
            dialog->findChild<QPushButton *>(c.answer == Answer::Ok ? "Btn_OK" : "Btn_Cancel");
        ASSERT_NE(button, nullptr);
        button->click();
        answered = true;
    });
    watch.start();
    switch (c.opener) {
        case Opener::PrintEvent:
            event.code(event.object, control.data());
            break;
        case Opener::AltO:
        case Opener::AltT:
            form->ScrollBox1->setFocus();
            QTest::keyClick(form->ScrollBox1, c.opener == Opener::AltO ? Qt::Key_O : Qt::Key_T,
                            Qt::AltModifier);
            break;
    }
    EXPECT_TRUE(dialogSeen);
    EXPECT_TRUE(answered);
    Flush();

    EXPECT_TRUE(form.isNull()) << "the replaced preview outlived its dialog";
    EXPECT_TRUE(files.PdfFiles().empty()) << "printed after the control was gone";
    // The next report's preview, when there is one, is the one shown.
    EXPECT_EQ(job::TRvReport::LiveJobs(), c.goes == Goes::NextReport ? 1 : 0);
    // The old event names nothing now.
    event.code(event.object, nullptr);
    Flush();
    EXPECT_TRUE(files.PdfFiles().empty());

    // Only the report's own files may have changed; nothing new anywhere.
    const auto after = Listing(files.dir);
    for (const auto &[path, stamp] : after) {
        if (path == files.settings || path == files.config)
            continue;
        const auto found = before.find(path);
        ASSERT_NE(found, before.end()) << "written: " << path;
        EXPECT_EQ(found->second, stamp) << "changed: " << path;
    }
    EXPECT_EQ(after.size(), before.size());
}

const Case kCases[] = {
    {"EventControlOk", Opener::PrintEvent, Goes::Control, Answer::Ok},
    {"EventControlCancel", Opener::PrintEvent, Goes::Control, Answer::Cancel},
    {"EventHostFormOk", Opener::PrintEvent, Goes::HostForm, Answer::Ok},
    {"EventNextReportOk", Opener::PrintEvent, Goes::NextReport, Answer::Ok},
    {"AltOControlOk", Opener::AltO, Goes::Control, Answer::Ok},
    {"AltOHostFormOk", Opener::AltO, Goes::HostForm, Answer::Ok},
    {"AltONextReportOk", Opener::AltO, Goes::NextReport, Answer::Ok},
    {"AltTControlOk", Opener::AltT, Goes::Control, Answer::Ok},
    {"AltTHostFormCancel", Opener::AltT, Goes::HostForm, Answer::Cancel},
};

INSTANTIATE_TEST_SUITE_P(Orders, HostGoesDuringTheDialog, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qrp::testing
