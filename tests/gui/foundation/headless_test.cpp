// Without a window system a request must never construct an application
// object (Qt would abort the process): printing works, a preview answers the
// control error. The request runs in a child process whose environment has
// no display at all.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/qt_windows.h"
#include "quorreportprint.h"

// The inherited environment, which RunStripped filters before handing it to the child.
extern char **environ;

namespace {

// QRP_SOURCE_DIR is a string macro set by the build, so the samples are found whatever the working
// directory is.
std::string Sample(const char *name) {
    return std::string(QRP_SOURCE_DIR) + "/samples/" + name;
}

// The child: a preview, then a print, each reported on a line of its own.
int RunChild() {
    // The strings are named variables because both requests below take their c_str() pointers.
    const std::string templ = Sample("blank.rav"), config = Sample("list/report.xml"),
                      settings = Sample("list/settings.xml");
    char *msg = nullptr;
    QrpDataSet *data = qrp_dataset_open_csv(Sample("list/data.csv").c_str(), &msg);
    if (!data) {
        std::printf("no data: %s\n", msg ? msg : "");
        // Exit code 2 means the data never loaded. A failed preview or print still exits with 0,
        // so the parent must judge those from the printed lines.
        return 2;
    }
    const bool previewed = PrintReport(templ.c_str(), config.c_str(), settings.c_str(), true, false,
                                       0, data, nullptr, &msg, nullptr);
    std::printf("preview %d %s\n", previewed, msg ? msg : "");
    std::free(msg);
    // Reset after the free, so that the second free gets either null or a new message and never
    // the old pointer again.
    msg = nullptr;
    const bool printed = PrintReport(templ.c_str(), config.c_str(), settings.c_str(), false, false,
                                     0, data, nullptr, &msg, nullptr);
    std::printf("print %d\n", printed);
    // Read after both requests, so an application object left behind by either of them would show
    // here.
    std::printf("application %d\n", QCoreApplication::instance() != nullptr);
    std::free(msg);
    qrp_dataset_free(data);
    return 0;
}

// A status of -1 has its low seven bits set, so WIFEXITED is false for it. A failed pipe or spawn
// therefore fails the test's first assertion instead of passing for exit code 0.
struct ChildResult {
    int status = -1;
    std::string output;
};

ChildResult RunStripped(const std::string &pdf_dir) {
    // These strings own the memory that envp points into. They must outlive the spawn, and the
    // list must be complete before pointers are taken, since a later push_back could move them.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        // rfind with position 0 is a prefix test, and the "=" in it keeps longer variable names
        // from matching. The two QRP_ settings are dropped as well, so the values added below are
        // the only ones.
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("QRP_PRINTERS=", 0) == 0 ||
            entry.rfind("QRP_PDF_DIR=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("QRP_PRINTERS=pdf");
    env.push_back("QRP_PDF_DIR=" + pdf_dir);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the write end as its standard output, then closes the read end, which belongs
    // to the parent.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    // Starts this same test binary again; main sees the "--child" argument and runs RunChild.
    char self[] = "/proc/self/exe";
    char child[] = "--child";
    char *argv[] = {self, child, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end, or the read loop below would never see the end of
    // the pipe.
    close(pipe_fds[1]);
    ChildResult result;
    if (spawned != 0) {
        close(pipe_fds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    // The output is drained before waitpid. Waiting first could hang both sides once the child had
    // filled the pipe.
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    waitpid(pid, &result.status, 0);
    return result;
}

TEST(Headless, PrintingWorksAndAPreviewIsTheControlError) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qrp-headless-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const ChildResult child = RunStripped(dir.string());
    ASSERT_TRUE(WIFEXITED(child.status)) << "the child died: " << child.output;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.output;
    EXPECT_NE(child.output.find("preview 0 报表打印控件调用出错！\n"), std::string::npos)
        << child.output;
    // The print request alone must leave a PDF; the count below checks that the preview left none.
    EXPECT_NE(child.output.find("print 1\n"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("application 0\n"), std::string::npos) << child.output;
    size_t pdfs = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        pdfs += entry.path().extension() == ".pdf";
    EXPECT_EQ(pdfs, 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char **argv) {
    // The windows module linked here is the one whose headless answers count.
    qrp::gui::InstallQtWindows();
    // Checked before gtest reads the arguments, so the child runs RunChild and no tests.
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return RunChild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
