// The application object, the thread rule and the slot barrier of the
// windows module.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <stdexcept>
#include <string>
#include <thread>

#include "gui/application.h"
#include "gui/qt_windows.h"
#include "gui/slot_guard.h"
#include "job/windows.h"

namespace qrp::gui {
namespace {

TEST(Application, TheHostsApplicationObjectIsUsed) {
    // The test program must already have created the application object; otherwise the comparison
    // below would not be about a host's object.
    ASSERT_NE(qApp, nullptr);
    EXPECT_EQ(EnsureApplication(), qApp);
    EXPECT_EQ(EnsureApplication(), qApp);  // and never a second one
}

TEST(Application, WindowsOpenOnlyOnTheApplicationThread) {
    // Installed here so that the test does not depend on another one having run first.
    InstallQtWindows();
    job::Windows *windows = job::InstalledWindows();
    ASSERT_NE(windows, nullptr);
    EXPECT_TRUE(windows->CanOpen());
    EXPECT_EQ(job::OpenableWindows(), windows);

    // Both start as true, the wrong answer, so a thread that never set them would fail the test.
    bool on_thread = true;
    bool openable = true;
    std::thread other([&] {
        on_thread = OnApplicationThread();
        openable = job::OpenableWindows() != nullptr;
    });
    // The join must come before the checks: it makes the thread's writes visible to this one.
    other.join();
    EXPECT_FALSE(on_thread);
    EXPECT_FALSE(openable);
}

// The application the library creates for a host without one loads Qt's
// own Chinese translation (qt6-translations-l10n): Qt's standard buttons
// then read 确定 and 取消 wherever a window uses them.
TEST(Application, QtsOwnChineseTranslationLabelsTheStandardButtons) {
    ASSERT_TRUE(LoadQtChineseTranslation()) << "qtbase_zh_CN.qm is not installed";
    EXPECT_TRUE(LoadQtChineseTranslation());  // once, the second call finds it
    QMessageBox box(QMessageBox::NoIcon, "提示", "text", QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), "确定");
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "取消");
}

TEST(SlotGuard, NoExceptionLeavesAHandler) {
    struct Case {
        const char *name;
        void (*handler)();
        std::string expected;
    };
    // A standard exception passes on its text, anything else thrown gives an empty text, and a
    // handler that throws nothing leaves the error function uncalled.
    const Case cases[] = {
        {"standard", [] { throw std::runtime_error("坏了"); }, "坏了"},
        {"other", [] { throw 42; }, ""},
        {"none", [] {}, "(not called)"},
    };
    for (const Case &c : cases) {
        // The marker differs from the empty text, so "called with nothing to say" and "not called"
        // stay apart.
        std::string seen = "(not called)";
        Guarded(c.handler, [&](const char *what) { seen = what; });
        EXPECT_EQ(seen, c.expected) << c.name;
    }
    // An error handler that raises is stopped too.
    Guarded([] { throw std::runtime_error("a"); },
            [](const char *) { throw std::runtime_error("b"); });
}

}  // namespace
}  // namespace qrp::gui
