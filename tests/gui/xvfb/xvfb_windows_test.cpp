// The windows on a real X server, where a window manager and a foreign
// toolkit meet them: the status window asks for no frame (so no window
// manager adds its buttons), and a foreign host window destroyed while the
// page setup of the embedded preview is up leaves the dialog to the user,
// prints nothing and writes nothing but the report's own files.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "gui/embedded/preview_form_ex.h"
#include "gui/modal_windows.h"
#include "gui/qt_windows.h"
#include "gui/setup/page_setup.h"
#include "gui/setup/setup_form.h"
#include "gui/status_window.h"
#include "job/report_job.h"
#include "preview_test_support.h"
#include "quorreportprint.h"

namespace qrp::testing {
namespace {

namespace fs = std::filesystem;

xcb_atom_t AtomOf(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// A connection of its own, as another program (a window manager, a GTK
// host) has.
struct OtherClient {
    OtherClient() : c(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(c); }
    bool Ok() const { return !xcb_connection_has_error(c); }
    xcb_connection_t *c;
};

TEST(WindowsOnX11, TheStatusWindowAsksTheWindowManagerForNoFrameAndDrawsItsCaption) {
    gui::TRvStatusForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    OtherClient wm;
    ASSERT_TRUE(wm.Ok());
    const xcb_atom_t hints = AtomOf(wm.c, "_MOTIF_WM_HINTS");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        wm.c, xcb_get_property(wm.c, 0, xcb_window_t(form.winId()), hints, XCB_ATOM_ANY, 0, 5),
        nullptr);
    ASSERT_NE(reply, nullptr);
    const int count = xcb_get_property_value_length(reply) / 4;
    ASSERT_GE(count, 3);
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply));
    const uint32_t flags = values[0], decorations = values[2];
    free(reply);
    // Decorations are given (flag 2) and are none: no title bar of the
    // window manager, so none of its close, minimise or maximise buttons.
    EXPECT_TRUE(flags & 2u) << "flags " << flags;
    EXPECT_EQ(decorations, 0u);
    EXPECT_TRUE(form.Caption->isVisible());
    EXPECT_EQ(form.Caption->text().toStdString(), "正在生成报表");
}

void Flush() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

std::map<std::string, fs::file_time_type> Listing(const fs::path &dir) {
    std::map<std::string, fs::file_time_type> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        files[entry.path().string()] = entry.last_write_time();
    return files;
}

// A foreign toolkit's window destroyed while the page setup of the print
// event (or Alt+O) is up.
TEST(WindowsOnX11, AForeignHostGoneDuringThePageSetupLeavesTheDialogToTheUser) {
    for (const bool fromEvent : {true, false}) {
        SCOPED_TRACE(fromEvent ? "print event" : "Alt+O");
        ScratchFiles files;
        UsePdfPrinter(files.pdf_dir);
        const fs::path work = fs::path(files.dir) / "work";
        fs::create_directories(work);
        const fs::path old = fs::current_path();
        fs::current_path(work);

        OtherClient toolkit;
        ASSERT_TRUE(toolkit.Ok());
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(toolkit.c)).data;
        const xcb_window_t host = xcb_generate_id(toolkit.c);
        xcb_create_window(toolkit.c, XCB_COPY_FROM_PARENT, host, screen->root, 0, 0, 600, 400, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(toolkit.c, host);
        // A round trip: the server has made the window before the library,
        // on a connection of its own, asks for it.
        free(xcb_get_geometry_reply(toolkit.c, xcb_get_geometry(toolkit.c, host), nullptr));

        QrpDataSet *data = OrdersDataSet(120);
        char *msg = nullptr;
        QrpEvent event{nullptr, nullptr};
        QrpControl control{nullptr, host, 600, 400};
        ASSERT_TRUE(ShowNoFormReport(&control, files.templ.c_str(), files.config.c_str(),
                                     files.settings.c_str(), data, nullptr, &event, &msg, nullptr,
                                     nullptr, 0, 0, 0, fromEvent, 0))
            << (msg ? msg : "");
        QPointer<gui::TRsPreviewFormEx> form = gui::TRsPreviewFormEx::Current();
        ASSERT_NE(form, nullptr);
        const auto before = Listing(files.dir);

        bool answered = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *dialog =
                qobject_cast<gui::setup::TRsSetupForm *>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            watch.stop();
            xcb_destroy_window(toolkit.c, host);
            xcb_flush(toolkit.c);
            // The preview learns of it from the server, inside the dialog's loop.
            for (int i = 0; i < 200 && gui::TRsPreviewFormEx::Current(); ++i) {
                QTest::qWait(10);
                Flush();
            }
            EXPECT_EQ(gui::TRsPreviewFormEx::Current(), nullptr) << "the host's end not seen";
            EXPECT_TRUE(dialog->isVisible());
            dialog->findChild<QPushButton *>("Btn_OK")->click();
        });
        watch.start();
        if (fromEvent) {
            event.code(event.object, nullptr);
        } else {
            form->activateWindow();
            form->ScrollBox1->setFocus();
            QTest::keyClick(form->ScrollBox1, Qt::Key_O, Qt::AltModifier);
        }
        EXPECT_TRUE(answered);
        Flush();
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(job::TRvReport::LiveJobs(), 0);
        event.code(event.object, nullptr);  // the old event names nothing now
        Flush();
        EXPECT_TRUE(files.PdfFiles().empty()) << "printed after the host window was gone";
        for (const auto &[path, stamp] : Listing(files.dir)) {
            if (path == files.settings || path == files.config)
                continue;
            const auto found = before.find(path);
            EXPECT_TRUE(found != before.end() && found->second == stamp) << "written: " << path;
        }
        fs::current_path(old);
        free(msg);
        qrp_dataset_free(data);
    }
}

// What the server shows of a window, its window manager's frame included.
QImage OnScreen(QWidget &window) {
    QApplication::processEvents();
    QTest::qWait(150);  // the window manager's frame and the first paint
    QApplication::processEvents();
    const QRect frame = window.frameGeometry();
    return window.screen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .toImage();
}

// Pictures of the windows for the documentation (docs/images when
// QRP_PICTURES_DIR names it; taken under a window manager there): the page
// setup, a message box, the find bar with a hit and the thumbnail strip.
// Each must show the window, not an empty screen.
TEST(WindowsOnX11, PicturesOfTheWindowsAsTheServerShowsThem) {
    const char *wanted = std::getenv("QRP_PICTURES_DIR");
    const QString dir =
        wanted && *wanted ? QString::fromLocal8Bit(wanted) : QString::fromLocal8Bit(QRP_BINARY_DIR);
    const auto keep = [&](const QImage &picture, const char *name) {
        ASSERT_FALSE(picture.isNull()) << name;
        // Not a blank screen: the window's texts and lines are there.
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 3)
            for (int x = 0; x < picture.width(); x += 3)
                colours.insert(picture.pixel(x, y));
        EXPECT_GT(colours.size(), 8) << name;
        EXPECT_TRUE(picture.save(dir + "/" + name)) << name;
    };
    ScratchFiles files;
    UsePdfPrinter(files.pdf_dir);

    // The page setup, in the project's 宋体.
    {
        QImage picture;
        QTimer::singleShot(200, [&] {
            auto *dialog =
                qobject_cast<gui::setup::TRsSetupForm *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            picture = OnScreen(*dialog);
            dialog->reject();
        });
        config::TPrintConfig record;
        std::string msg;
        gui::setup::ShowPageSetup(files.settings, files.config, 3, 0, 0, record, msg, 0);
        keep(picture, "page-setup-x11.png");
    }
    // A message box, its button in Chinese.
    {
        QImage picture;
        QTimer::singleShot(200, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            picture = OnScreen(*box);
            box->accept();
        });
        gui::ShowMessage(nullptr, QMessageBox::Information, "提示", "请至少选择一个可以显示的列！");
        keep(picture, "message-box-x11.png");
    }
    // The status window's own caption, no window manager buttons.
    {
        gui::TRvStatusForm status;
        status.show();
        status.SetStatusText("正在生成第 3 页");
        keep(OnScreen(status), "status-window-x11.png");
    }
    // The find bar with a hit marked, then the thumbnail strip.
    RunPreview(files, 240, [&](gui::TRsPreviewForm &form) {
        form.setWindowState(Qt::WindowNoState);
        form.resize(900, 640);
        gui::TRsPreviewCore &core = *form.Core();
        core.actnFind->trigger();
        core.edt_find->setText("第2/");
        core.FindNext();
        keep(OnScreen(form), "preview-find-x11.png");
        core.CloseFindBar();
        core.actnThumbnails->setChecked(true);
        core.actnThumbnailsExecute();
        core.actnPage_First->trigger();
        QApplication::processEvents();
        core.Thumbnails->DrawVisible();
        keep(OnScreen(form), "preview-thumbnails-x11.png");
    });
}

}  // namespace
}  // namespace qrp::testing
