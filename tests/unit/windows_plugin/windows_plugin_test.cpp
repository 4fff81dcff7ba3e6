// The library loads what a request needs when it needs it: a print to the
// PDF printer without pictures maps neither Qt nor libcups nor gdk-pixbuf; where a window can open,
// the status window comes from the windows plugin beside the library; without the plugin a window
// request fails with the reason and printing goes on. Each case runs in a child process that opens
// the library with dlopen, as a host does, in an environment of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorreportprint.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

std::string Sample(const char *name) {
    return std::string(QRP_SOURCE_DIR) + "/samples/" + name;
}

// What the process has mapped whose path contains the text.
bool Mapped(const char *text) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void PrintMapped(const char *when) {
    std::printf("%s qt %d cups %d pixbuf %d plugin %d\n", when, Mapped("libQt6Widgets"),
                Mapped("libcups.so"), Mapped("libgdk_pixbuf"), Mapped("quorreportprint-qt"));
}

// The child: opens the library, prints the list sample (with a preview
// first when asked), and reports on lines of its own.
int RunChild(const char *library, bool preview) {
    void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::printf("no library: %s\n", dlerror());
        return 2;
    }
    auto open_csv =
        reinterpret_cast<decltype(&qrp_dataset_open_csv)>(dlsym(handle, "qrp_dataset_open_csv"));
    auto free_dataset =
        reinterpret_cast<decltype(&qrp_dataset_free)>(dlsym(handle, "qrp_dataset_free"));
    auto print = reinterpret_cast<decltype(&PrintReport)>(dlsym(handle, "PrintReport"));
    auto last_error = reinterpret_cast<decltype(&qrp_last_error)>(dlsym(handle, "qrp_last_error"));
    auto set_log = reinterpret_cast<decltype(&qrp_set_log)>(dlsym(handle, "qrp_set_log"));
    if (!open_csv || !free_dataset || !print || !last_error || !set_log) {
        std::printf("missing exports\n");
        return 2;
    }
    set_log([](void *, int level, const char *text) { std::printf("log %d %s\n", level, text); },
            nullptr);
    PrintMapped("before");
    char *msg = nullptr;
    QrpDataSet *data = open_csv(Sample("list/data.csv").c_str(), &msg);
    if (!data) {
        std::printf("no data: %s\n", msg ? msg : "");
        return 2;
    }
    const std::string templ = Sample("blank.rav"), config = Sample("list/report.xml"),
                      settings = Sample("list/settings.xml");
    if (preview) {
        const bool shown = print(templ.c_str(), config.c_str(), settings.c_str(), true, false, 0,
                                 data, nullptr, &msg, nullptr);
        std::printf("preview %d %s\n", shown, msg ? msg : "");
        std::printf("cause %s\n", last_error());
    }
    const bool printed = print(templ.c_str(), config.c_str(), settings.c_str(), false, false, 0,
                               data, nullptr, &msg, nullptr);
    std::printf("print %d\n", printed);
    PrintMapped("after");
    std::free(msg);
    free_dataset(data);
    std::fflush(stdout);
    // Qt's exit handlers are not what this test is about.
    _exit(0);
}

struct ChildResult {
    int status = -1;
    std::string output;
};

// Runs the child over the library in an environment without a window
// system, plus the given variables.
ChildResult RunChildProcess(const std::string &library, const std::string &pdf_dir,
                            const std::vector<std::string> &extra, bool preview) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const char *name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                                 "QRP_PRINTERS=", "QRP_PDF_DIR=", "QRP_LOG="})
            dropped = dropped || entry.rfind(name, 0) == 0;
        if (!dropped)
            env.push_back(entry);
    }
    env.push_back("QRP_PRINTERS=pdf");
    env.push_back("QRP_PDF_DIR=" + pdf_dir);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    char self[] = "/proc/self/exe";
    std::string child = preview ? "--child-preview" : "--child";
    std::string lib = library;
    char *argv[] = {self, child.data(), lib.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    ChildResult result;
    if (spawned != 0) {
        close(pipe_fds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    waitpid(pid, &result.status, 0);
    return result;
}

class WindowsPlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("qrp-windows-plugin-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "pdf");
    }
    void TearDown() override { fs::remove_all(dir); }
    size_t Pdfs() const {
        size_t n = 0;
        for (const auto &entry : fs::directory_iterator(dir / "pdf"))
            n += entry.path().extension() == ".pdf";
        return n;
    }
    fs::path dir;
};

bool Has(const std::string &output, const std::string &line) {
    return output.find(line + "\n") != std::string::npos;
}

TEST_F(WindowsPlugin, WhatARequestMapsWithAndWithoutAWindowSystem) {
    const struct {
        const char *what;
        std::vector<std::string> env;
        const char *after;  // what is mapped once the print is done
    } cases[] = {
        // No window system: neither Qt nor the plugin, nor CUPS, ever; no
        // picture, no gdk-pixbuf.
        {"headless", {}, "after qt 0 cups 0 pixbuf 0 plugin 0"},
        // A window system: the status window of the print comes from the
        // plugin, which brings Qt; the PDF printer still needs no CUPS.
        {"offscreen", {"QT_QPA_PLATFORM=offscreen"}, "after qt 1 cups 0 pixbuf 0 plugin 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult child =
            RunChildProcess(QRP_LIBRARY, (dir / "pdf").string(), c.env, false);
        ASSERT_TRUE(WIFEXITED(child.status)) << child.output;
        EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.output;
        EXPECT_TRUE(Has(child.output, "before qt 0 cups 0 pixbuf 0 plugin 0")) << child.output;
        EXPECT_TRUE(Has(child.output, "print 1")) << child.output;
        EXPECT_TRUE(Has(child.output, c.after)) << child.output;
    }
    EXPECT_EQ(Pdfs(), 2u);
}

TEST_F(WindowsPlugin, WithoutThePluginAWindowFailsWithTheReasonAndPrintingGoesOn) {
    // The library alone, outside the build tree: no plugin beside it.
    fs::create_directories(dir / "lib");
    const fs::path library = dir / "lib" / QRP_SONAME;
    fs::copy_file(QRP_LIBRARY, library);
    const ChildResult child = RunChildProcess(library.string(), (dir / "pdf").string(),
                                              {"QT_QPA_PLATFORM=offscreen"}, true);
    ASSERT_TRUE(WIFEXITED(child.status)) << child.output;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.output;
    const std::string plugin = (dir / "lib").string() + "/quorreportprint-qt.so";
    EXPECT_TRUE(Has(child.output, "preview 0 报表打印控件调用出错！")) << child.output;
    EXPECT_NE(child.output.find("cause 无法打开窗口插件 " + plugin), std::string::npos)
        << child.output;
    EXPECT_TRUE(Has(child.output, "print 1")) << child.output;
    EXPECT_TRUE(Has(child.output, "after qt 0 cups 0 pixbuf 0 plugin 0")) << child.output;
    EXPECT_EQ(Pdfs(), 1u);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argv[2], false);
    if (argc > 2 && std::strcmp(argv[1], "--child-preview") == 0)
        return RunChild(argv[2], true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
