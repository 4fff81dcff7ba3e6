// The GTK sample host under X11: it passes the native window of a drawing
// area, the library's preview goes into it, fills it after the host window
// was resized, and the host's print event prints; once the area is destroyed
// the preview is gone and the old event does nothing. The X server is the
// one scripts/test.sh starts (QRP_XVFB_DISPLAY); without it the test fails.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

std::string ReadAll(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    return out;
}

struct HostRun {
    int status = -1;
    std::string output;
};

HostRun RunHost(const std::vector<std::string> &args, const std::vector<std::string> &extra_env) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = name == "WAYLAND_DISPLAY";
        for (const std::string &x : extra_env)
            replaced = replaced || (x.size() > name.size() &&
                                    x.compare(0, name.size(), name) == 0 && x[name.size()] == '=');
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> all{"timeout", "90"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    HostRun run;
    if (pipe(fds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned == 0) {
        run.output = ReadAll(fds[0]);
        waitpid(pid, &run.status, 0);
    }
    close(fds[0]);
    return run;
}

std::string Tool(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

TEST(GtkHostOnX11, ThePreviewFillsTheHostsWindowAndTheEventPrints) {
    const char *display = std::getenv("QRP_XVFB_DISPLAY");
    ASSERT_TRUE(display && *display)
        << "no X server: QRP_XVFB_DISPLAY is not set (scripts/test.sh starts Xvfb)";

    const fs::path out = fs::path(QRP_BINARY_DIR) / ("run-" + std::to_string(getpid()));
    fs::remove_all(out);
    fs::create_directories(out / "pdf");
    const std::string shot = (out / "gtk-host.png").string();
    const HostRun run =
        RunHost({QRP_GTK_HOST, "--report", "0", "--resize", "1000x700", "--screenshot", shot,
                 "--print", "--destroy-area", "--quit"},
                {"DISPLAY=" + std::string(display), "QT_QPA_PLATFORM=xcb", "GDK_BACKEND=x11",
                 "QRP_PRINTERS=pdf", "QRP_PDF_DIR=" + (out / "pdf").string(),
                 // GTK's own allocations at exit are not the library's.
                 "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << "status " << run.status << "\n"
        << run.output;
    EXPECT_NE(run.output.find("shown 1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("printed\n"), std::string::npos) << run.output;
    // The area that held the preview was destroyed, then the old event called.
    EXPECT_NE(run.output.find("printed after destroy"), std::string::npos) << run.output;

    // Where the drawing area lies in the window, after the resize.
    const size_t at = run.output.find("screenshot saved area ");
    ASSERT_NE(at, std::string::npos) << run.output;
    std::istringstream area(run.output.substr(at + 22));
    int ax = 0, ay = 0, aw = 0, ah = 0;
    area >> ax >> ay >> aw >> ah;
    ASSERT_GT(aw, 600);  // bigger than at the call: the preview had to follow
    ASSERT_GT(ah, 400);

    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    long blue = 0, white = 0, dark = 0;
    for (int y = ay; y < ay + ah && y < image.height(); ++y) {
        for (int x = ax; x < ax + aw && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 200 && c.red() < 40 && c.green() < 40)
                ++blue;  // the host's own colour: not covered by the preview
            else if (c.red() > 245 && c.green() > 245 && c.blue() > 245)
                ++white;  // the page
            else if (c.red() < 80 && c.green() < 80 && c.blue() < 80)
                ++dark;  // text and rules
        }
    }
    const long pixels = long(aw) * ah;
    EXPECT_LT(blue, pixels / 200) << "the preview does not fill the host's window";
    EXPECT_GT(white, pixels / 4) << "no page in the host's window";
    EXPECT_GT(dark, 500) << "no text on the page";

    std::vector<fs::path> pdfs;
    for (const auto &entry : fs::directory_iterator(out / "pdf"))
        pdfs.push_back(entry.path());
    ASSERT_EQ(pdfs.size(), 1u);  // the call after the destruction printed nothing
    const std::string text = Tool("pdftotext '" + pdfs[0].string() + "' - 2>/dev/null");
    EXPECT_NE(text.find("月度明细"), std::string::npos) << text;
}

}  // namespace
