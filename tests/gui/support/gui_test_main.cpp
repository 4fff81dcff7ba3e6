// The main of every GUI test program: the application object first (on the
// offscreen platform unless told otherwise), the windows module linked into
// the program as the job's windows, then the tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "gui/qt_windows.h"

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qrp::gui::InstallQtWindows();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
