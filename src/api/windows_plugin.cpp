#include "api/windows_plugin.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/diagnostics.h"
#include "base/install_dirs.h"
#include "gui/plugin_entry.h"
#include "job/errors.h"
#include "job/report_job.h"
#include "job/windows.h"

namespace qrp::api {

namespace fs = std::filesystem;

namespace {

constexpr const char *kPreviewUnavailable = "预览窗口不可用";
constexpr const char *kSetupUnavailable = "页面设置窗口不可用";

bool EnvironmentSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

// The host runs a Qt application object: the host's Qt, mapped already,
// decides whether a window can open (its application object must be a
// widgets one). Read through Qt's exported instance pointer, so that asking
// maps nothing.
bool QtApplicationExists() {
    void *core = dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!core)
        return false;
    auto *self = static_cast<void **>(dlsym(core, "_ZN16QCoreApplication4selfE"));
    const bool exists = self && *self;
    dlclose(core);
    return exists;
}

// A window system may be reachable: the environment names one, or the host
// runs a Qt application. Without either no window could open, and the plugin
// stays shut.
bool PlatformMayExist() {
    return EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY") ||
           EnvironmentSet("QT_QPA_PLATFORM") || QtApplicationExists();
}

// The Qt windows, opened on first need and kept for the process (Qt cannot
// be unloaded).
class Plugin {
  public:
    static Plugin &Instance() {
        static Plugin plugin;
        return plugin;
    }

    // The plugin's entry, opened on the first call; none, with the reason
    // in Error(), when it cannot be opened.
    const gui::PluginEntry *Open() {
        std::call_once(opened_, [this] { Load(); });
        std::lock_guard<std::mutex> lock(state_);
        return entry_;
    }
    // The entry when the plugin is open already.
    const gui::PluginEntry *IfOpen() {
        std::lock_guard<std::mutex> lock(state_);
        return entry_;
    }
    std::string Error() {
        std::lock_guard<std::mutex> lock(state_);
        return error_;
    }

  private:
    void Load() {
        std::string error;
        // Code linked into the program itself must not open the plugin: the
        // plugin would bring the shared library, a second copy of every layer.
        const std::string path = WindowsPluginPath(base::SharedLibraryDir());
        const gui::PluginEntry *entry = nullptr;
        if (path.empty()) {
            error = "窗口插件 " QRP_WINDOWS_PLUGIN_FILE " 只能由共享库 libquorreportprint 打开";
        } else if (void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
            using EntryFunction = const gui::PluginEntry *(*)();
            auto function = reinterpret_cast<EntryFunction>(dlsym(handle, kQrpWindowsPluginEntry));
            entry = function ? function() : nullptr;
            if (!entry || !entry->version || std::string(entry->version) != QRP_VERSION ||
                !entry->windows) {
                error = "窗口插件 " + path + " 不属于这个版本的库（" QRP_VERSION "）";
                entry = nullptr;
            }
        } else {
            const char *why = dlerror();
            error = "无法打开窗口插件 " + path + "：" + (why ? why : "");
        }
        std::lock_guard<std::mutex> lock(state_);
        entry_ = entry;
        error_ = error;
    }

    std::once_flag opened_;
    std::mutex state_;
    const gui::PluginEntry *entry_ = nullptr;
    std::string error_;
};

// The job's windows: the plugin's, opened the first time a window can open.
class PluginWindows final : public job::Windows {
  public:
    static PluginWindows &Instance() {
        static PluginWindows windows;
        return windows;
    }

    bool CanOpen() override {
        if (!PlatformMayExist())
            return false;
        // A window system is there but not the plugin: the window request
        // goes on to fail with the reason rather than pass for headless.
        job::Windows *windows = Open();
        return windows ? windows->CanOpen() : true;
    }

    std::unique_ptr<job::StatusWindow> OpenStatusWindow() override {
        if (job::Windows *windows = Open())
            return windows->OpenStatusWindow();
        // The pages generate without a status window.
        diag::Warn(Plugin::Instance().Error());
        return nullptr;
    }

    void ShowPreviewWindow(job::TRvReport &job) override { Require().ShowPreviewWindow(job); }

    void RefreshPreview(job::TRvReport &job) override {
        job::Windows *windows = IfOpen();
        if (!windows)
            throw job::JobError("没有显示该报表的预览窗口");
        windows->RefreshPreview(job);
    }

    void ShowEmbeddedPreview(job::TRvReport &job) override { Require().ShowEmbeddedPreview(job); }

    std::unique_ptr<job::TRvReport> AdoptEmbeddedJob(std::unique_ptr<job::TRvReport> job) override {
        // No plugin, no embedded preview to take the job.
        job::Windows *windows = IfOpen();
        return windows ? windows->AdoptEmbeddedJob(std::move(job)) : std::move(job);
    }

    void DestroyEmbeddedPreview() override {
        if (job::Windows *windows = IfOpen())
            windows->DestroyEmbeddedPreview();
    }

    bool CloseEmbeddedPreview() override {
        job::Windows *windows = IfOpen();
        return windows && windows->CloseEmbeddedPreview();
    }

    bool EmbeddedPreviewShown() override {
        job::Windows *windows = IfOpen();
        return windows && windows->EmbeddedPreviewShown();
    }

    // With no plugin open no window of the library can wait for events,
    // unless a Qt host's application object holds them for windows to come.
    void ProcessEvents(int max_ms) override {
        job::Windows *windows = IfOpen();
        if (!windows && QtApplicationExists())
            windows = Open();
        if (windows)
            windows->ProcessEvents(max_ms);
    }

    bool ShowPageSetup(const std::string &settingsFile, const std::string &configFile,
                       int pageCount, int copiesOverride, int scaleOverride,
                       config::TPrintConfig &record, std::string &msg, int firstTab) override {
        job::Windows *windows = Open();
        if (!windows) {
            diag::NoteCause(diag::Code::NoWindow, Plugin::Instance().Error());
            msg = kSetupUnavailable;
            return false;
        }
        return windows->ShowPageSetup(settingsFile, configFile, pageCount, copiesOverride,
                                      scaleOverride, record, msg, firstTab);
    }

  private:
    static job::Windows *Open() {
        const gui::PluginEntry *entry = Plugin::Instance().Open();
        return entry ? entry->windows() : nullptr;
    }
    static job::Windows *IfOpen() {
        const gui::PluginEntry *entry = Plugin::Instance().IfOpen();
        return entry ? entry->windows() : nullptr;
    }
    static job::Windows &Require() {
        job::Windows *windows = Open();
        if (!windows) {
            diag::NoteCause(diag::Code::NoWindow, Plugin::Instance().Error());
            throw job::JobError(kPreviewUnavailable, diag::Code::NoWindow);
        }
        return *windows;
    }
};

}  // namespace

std::string WindowsPluginPath(const std::string &codeDir) {
    if (codeDir.empty())
        return {};
    const fs::path beside = fs::path(codeDir) / QRP_WINDOWS_PLUGIN_FILE;
    if (base::IsRegularFile(beside.string()))
        return beside.string();
    const fs::path built = fs::path(QRP_WINDOWS_PLUGIN_BUILD_DIR) / QRP_WINDOWS_PLUGIN_FILE;
    if (base::InBuildTree(codeDir) && base::IsRegularFile(built.string()))
        return built.string();
    // Not found: the error names where it belongs.
    return beside.string();
}

void InstallWindows() {
    if (!job::InstalledWindows())
        job::InstallWindows(&PluginWindows::Instance());
}

}  // namespace qrp::api
