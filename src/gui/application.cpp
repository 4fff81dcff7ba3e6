#include "gui/application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>
#include <cstdlib>

#include "base/diagnostics.h"
#include "base/float_env.h"

namespace qrp::gui {

namespace {

bool EnvironmentSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

// The application the library makes for a host without one. Its events are
// delivered from the host's own loop (GLib's, or qrp_process_events) in the
// host's floating-point environment: each one runs in the library's, and the
// host's is back when the event is done, as for a call of the C interface.
class LibraryApplication final : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        // The event's log lines (a regeneration's lanes' too) reach the
        // host's log on this thread once the event is done.
        const diag::LogScope log;
        const base::LibraryFloatingPoint floatingPoint;
        return QApplication::notify(receiver, event);
    }
};

bool &LibraryMadeApplication() {
    static bool made = false;
    return made;
}

}  // namespace

bool ApplicationIsLibrarys() {
    return LibraryMadeApplication();
}

bool PlatformAvailable() {
    if (QCoreApplication::instance())
        return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    return EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY") ||
           EnvironmentSet("QT_QPA_PLATFORM");
}

bool OnApplicationThread() {
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

QApplication *EnsureApplication() {
    if (QCoreApplication::instance())
        return qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!PlatformAvailable())
        return nullptr;
    // Qt keeps references to argc and argv for the application's lifetime,
    // and the application must outlive every window of the process: both
    // stay until the process ends (destroying them in static destruction
    // would run after Qt's own statics are gone).
    static int argc = 1;
    static char name[] = "quorreportprint";
    static char *argv[] = {name, nullptr};
    static QApplication *application = [] {
        LibraryMadeApplication() = true;
        // Qt measures the screen and loads its plugins here.
        const base::LibraryFloatingPoint floatingPoint;
        auto *created = new LibraryApplication(argc, argv);
        LoadQtChineseTranslation();
        return created;
    }();
    return application;
}

bool LoadQtChineseTranslation() {
    if (!QCoreApplication::instance())
        return false;
    // Lives with the application, as installed translators must.
    static QTranslator *translator = [] {
        auto *loaded = new QTranslator(QCoreApplication::instance());
        if (!loaded->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete loaded;
            return static_cast<QTranslator *>(nullptr);
        }
        QCoreApplication::installTranslator(loaded);
        return loaded;
    }();
    return translator != nullptr;
}

}  // namespace qrp::gui
