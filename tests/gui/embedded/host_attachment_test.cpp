// A window put into a host's control: it fills the control and follows its
// resizes; a control that names no window is refused.
#include "gui/embedded/host_attachment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace qrp::testing {
namespace {

job::HostControlRef QtHost(QWidget &host, int width = 0, int height = 0) {
    job::HostControlRef ref;
    ref.widget = &host;
    ref.width = width;
    ref.height = height;
    return ref;
}

TEST(HostAttachment, TheWindowFillsAQtHostAndFollowsItsResizes) {
    QWidget host;
    host.resize(400, 300);
    host.show();
    auto *window = new QWidget;
    auto attachment = gui::HostAttachment::Attach(*window, QtHost(host), nullptr);
    EXPECT_EQ(window->parentWidget(), &host);
    EXPECT_FALSE(window->isWindow());
    EXPECT_EQ(window->geometry(), QRect(0, 0, 400, 300));

    host.resize(520, 380);
    QApplication::processEvents();
    EXPECT_EQ(window->geometry(), QRect(0, 0, 520, 380));
}

TEST(HostAttachment, TheSizeGivenWithTheControlWinsAtTheCall) {
    QWidget host;
    host.resize(400, 300);
    auto *window = new QWidget;
    auto attachment = gui::HostAttachment::Attach(*window, QtHost(host, 250, 120), nullptr);
    EXPECT_EQ(window->geometry(), QRect(0, 0, 250, 120));
}

TEST(HostAttachment, DestroyingTheHostDestroysTheWindow) {
    auto host = std::make_unique<QWidget>();
    QPointer<QWidget> window = new QWidget;
    auto attachment = gui::HostAttachment::Attach(*window, QtHost(*host), nullptr);
    host.reset();
    EXPECT_TRUE(window.isNull());
    attachment.reset();  // after its host: nothing left to touch
}

TEST(HostAttachment, AControlWithoutAWindowOrAnX11WindowOffX11IsRefused) {
    QWidget window;
    EXPECT_THROW(gui::HostAttachment::Attach(window, job::HostControlRef{}, nullptr),
                 std::exception);
    job::HostControlRef foreign;
    foreign.window = 0x400001;  // the tests run on the offscreen platform
    EXPECT_THROW(gui::HostAttachment::Attach(window, foreign, nullptr), std::exception);
}

}  // namespace
}  // namespace qrp::testing
