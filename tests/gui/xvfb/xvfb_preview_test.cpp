// The preview on a real X server (the Xvfb server the test script starts):
// PrintReport with Preview true maps a maximised window, what the X server
// shows of it is what the window renders offscreen, and closing it returns
// true.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/qt_windows.h"
#include "gui/status_window.h"
#include "job/drivers.h"
#include "preview_test_support.h"

namespace qrp::testing {
namespace {

// The share of pixels whose channels differ by more than `tolerance`.
double DifferentPixels(const QImage &a, const QImage &b, int tolerance) {
    if (a.size() != b.size())
        return 1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long different = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (std::abs(qRed(p[col]) - qRed(q[col])) > tolerance ||
                std::abs(qGreen(p[col]) - qGreen(q[col])) > tolerance ||
                std::abs(qBlue(p[col]) - qBlue(q[col])) > tolerance)
                ++different;
        }
    }
    return double(different) / (double(x.width()) * x.height());
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The window's _NET_WM_STATE holds both maximised states: what a window
// manager maximises (Xvfb has none, so the window keeps its size there).
bool MaximisedOnTheServer(unsigned long window) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    const xcb_atom_t vert = Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_atom_t horz = Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window), state, XCB_ATOM_ATOM, 0, 32), nullptr);
    bool hasVert = false, hasHorz = false;
    if (reply) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i) {
            hasVert = hasVert || atoms[i] == vert;
            hasHorz = hasHorz || atoms[i] == horz;
        }
        free(reply);
    }
    xcb_disconnect(c);
    return hasVert && hasHorz;
}

TEST(PreviewOnX11, OpensARealMaximisedWindowThatShowsWhatItRenders) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    ScratchFiles files;
    UseScriptedPrinter(files.pdf_dir);
    QImage screenshot, rendered;
    double difference = 1;
    bool maximised = false, onServer = false;
    const PreviewRun run = RunPreview(files, 80, [&](gui::TRsPreviewForm &form) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        maximised = form.windowState() & Qt::WindowMaximized;
        onServer = MaximisedOnTheServer(form.winId());
        // The server may show the painted window a little later on a busy
        // machine: read it back until it matches, for up to five seconds.
        for (int attempt = 0; attempt < 50; ++attempt) {
            QTest::qWait(100);
            screenshot = form.screen()->grabWindow(form.winId()).toImage();
            rendered = form.grab().toImage();
            difference = DifferentPixels(screenshot, rendered, 8);
            if (difference < 0.01)
                break;
        }
        if (std::getenv("QRP_XVFB_SHOT"))
            screenshot.save(QString::fromLocal8Bit(std::getenv("QRP_XVFB_SHOT")));
    });
    EXPECT_TRUE(run.shown);
    EXPECT_TRUE(run.result) << run.msg;
    EXPECT_TRUE(maximised);
    EXPECT_TRUE(onServer);
    ASSERT_FALSE(screenshot.isNull());
    EXPECT_EQ(screenshot.size(), rendered.size());
    EXPECT_LT(difference, 0.01);
    EXPECT_EQ(VisibleTopLevels(), 0);
}

// What the X server shows of the status window at each page, while the
// pages are generated (no event loop runs then).
TEST(PreviewOnX11, TheStatusWindowShowsEachPageOnTheServer) {
    ScratchFiles files;
    UseScriptedPrinter(files.pdf_dir);
    gui::TRvStatusForm::SetMinRepaintInterval(0);
    std::vector<QImage> shots;
    job::SetStatusListener([&shots](const std::string &) {
        // Called before the window takes this page's text: it shows the last.
        gui::TRvStatusForm *form = gui::TRvStatusForm::Current();
        if (!form)
            return;
        // A busy server may expose the window later than the library waits
        // for; the test waits, as a generation of more than three pages does.
        if (shots.empty()) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        }
        QTest::qSleep(20);  // the server's time to draw; no events are taken
        shots.push_back(form->screen()->grabWindow(form->winId()).toImage());
    });
    QrpDataSet *data = OrdersDataSet(240);
    char *msg = nullptr;
    EXPECT_TRUE(PrintReport(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                            false, false, 0, data, nullptr, &msg, nullptr));
    std::free(msg);
    qrp_dataset_free(data);
    job::SetStatusListener(nullptr);
    gui::TRvStatusForm::SetMinRepaintInterval(50);
    ASSERT_GE(shots.size(), 6u);
    // The label changed on the server while the pages were generated: from
    // empty to page 1, and on (a busy server may skip a page's text).
    int changes = 0;
    for (size_t i = 1; i < shots.size(); ++i)
        changes += DifferentPixels(shots[i - 1], shots[i], 8) > 0.001;
    EXPECT_GE(changes, 2) << "of " << shots.size() << " pages";
    if (const char *out = std::getenv("QRP_XVFB_SHOT"))
        shots.back().save(QString::fromLocal8Bit(out) + ".status.png");
}

// A top-level window of another process whose _NET_WM_NAME is `title`.
xcb_window_t FindWindow(xcb_connection_t *c, const std::string &title) {
    const xcb_atom_t name = Atom(c, "_NET_WM_NAME"), utf8 = Atom(c, "UTF8_STRING");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    xcb_window_t found = XCB_WINDOW_NONE;
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], name, utf8, 0, 256), nullptr);
        if (reply) {
            const std::string text(static_cast<const char *>(xcb_get_property_value(reply)),
                                   size_t(xcb_get_property_value_length(reply)));
            if (text == title)
                found = children[i];
            free(reply);
        }
    }
    free(tree);
    return found;
}

// What a window manager sends when the user clicks the close box.
void SendDeleteWindow(xcb_connection_t *c, xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

TEST(PreviewOnX11, QuorprintPreviewShowsTheReportUntilItsCloseBoxIsClicked) {
    // In the sanitizer build the leak checker's tracer, which stops every
    // thread of the process at its exit, now and then dies of a segmentation
    // fault while the xcb and D-Bus threads of a real X server are still
    // winding down; the process's own outcome is what this test is about
    // (the preview's leaks are checked in process by the offscreen tests).
    const std::string command =
        std::string("cd '" QRP_SOURCE_DIR
                    "' && QT_QPA_PLATFORM= "
                    "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" '") +
        QUORPRINT +
        "' preview --template samples/model/orders.rav --config "
        "samples/model/orders.xml --settings samples/model/printers.xml "
        "--data samples/model/orders.csv --quiet 2>&1";
    FILE *process = popen(command.c_str(), "r");
    ASSERT_NE(process, nullptr);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_window_t window = XCB_WINDOW_NONE;
    for (int i = 0; i < 200 && !window; ++i) {
        QTest::qWait(50);
        window = FindWindow(c, "报表预览  -- [ 订单明细 ]");
    }
    EXPECT_NE(window, xcb_window_t(XCB_WINDOW_NONE)) << "no preview window appeared";
    if (window) {
        QTest::qWait(300);
        // The window shows a page: what the server holds is the page view's.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), QSize(615, 450));  // no window manager maximises it here
        // Asked until it goes: a request that arrives while the window is
        // still being set up may not be its last.
        bool gone = false;
        for (int i = 0; i < 25 && !gone; ++i) {
            SendDeleteWindow(c, window);
            QTest::qWait(200);
            gone = FindWindow(c, "报表预览  -- [ 订单明细 ]") == XCB_WINDOW_NONE;
        }
        EXPECT_TRUE(gone);
    }
    xcb_disconnect(c);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, process)) > 0)
        output.append(buffer, n);
    const int status = pclose(process);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

}  // namespace
}  // namespace qrp::testing

int main(int argc, char **argv) {
    // The display comes from the test script's Xvfb server; without it this
    // test cannot do what it must, and fails.
    const char *display = std::getenv("QRP_XVFB_DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr,
                     "no X server: QRP_XVFB_DISPLAY is not set (scripts/test.sh starts Xvfb)\n");
        return 1;
    }
    setenv("DISPLAY", display, 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    qrp::gui::InstallQtWindows();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
