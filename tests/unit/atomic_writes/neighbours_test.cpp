// A hostile neighbour on a shared machine, and a process that dies midway:
// a symbolic link another user planted at a target in a sticky folder is not
// followed (the caller's own link is), a file of another user the caller may
// not write is not replaced, a temporary file a killed writer left is
// removed by the next write, and a file size limit is a write error, not
// SIGXFSZ. The other user is `nobody`, reached with setpriv: the tests run
// as root, as the suite does on its machines.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/atomic_file.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Ran {
    int exit_code = -1;  // -1: killed
    int signal = 0;
    std::string output;
};

// Runs argv (argv[0] a full path), its output collected.
Ran Execute(std::vector<std::string> args) {
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    Ran r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
        r.output.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

// The same command as the user nobody.
std::vector<std::string> AsNobody(std::vector<std::string> args) {
    std::vector<std::string> full{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                  "--clear-groups", "--"};
    full.insert(full.end(), args.begin(), args.end());
    return full;
}

class Neighbours : public ::testing::Test {
  protected:
    void SetUp() override {
        // Files of another user can only be made by root.
        ASSERT_EQ(::geteuid(), 0u) << "these tests make files of the user nobody: run as root";
        root_ = fs::path(::testing::TempDir()) / ("qrp-neighbours-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A folder every user may write; sticky like /tmp when asked.
    fs::path SharedFolder(const std::string &name, bool sticky) {
        const fs::path dir = root_ / name;
        fs::create_directories(dir);
        ::chmod(dir.c_str(), sticky ? 01777 : 0777);
        return dir;
    }
    fs::path root_;
};

#ifdef QUORPRINT
struct TargetCase {
    const char *name;
    std::vector<std::string> args;  // "@" stands for the target
    const char *target;             // the file name the command writes
    const char *magic;              // how the written file starts
};

std::vector<TargetCase> Targets() {
    const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/list/";
    const std::vector<std::string> common{
        "--template", std::string(QRP_SOURCE_DIR) + "/samples/blank.rav",
        "--config",   samples + "report.xml",
        "--settings", samples + "settings.xml"};
    auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), common.begin(), common.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    return {
        {"export --pdf",
         with({"export"}, {"--data", samples + "data.csv", "--pdf", "@", "--quiet"}), "out.pdf",
         "%PDF"},
        {"export --png",
         with({"export"}, {"--data", samples + "data.csv", "--png", "@", "--quiet"}), "page-1.png",
         "\x89PNG"},
        {"build --save", with({"build"}, {"--save", "@"}), "built.rav", "<"},
    };
}

std::vector<std::string> Command(const TargetCase &c, const fs::path &folder) {
    std::vector<std::string> args{QUORPRINT};
    for (const std::string &a : c.args) {
        if (a != "@")
            args.push_back(a);
        else if (std::string(c.target) == "page-1.png")
            args.push_back((folder / "page-%d.png").string());
        else
            args.push_back((folder / c.target).string());
    }
    return args;
}

TEST_F(Neighbours, AStrangersLinkInAStickyFolderIsNotFollowed) {
    const fs::path shared = SharedFolder("tmp", true);
    const fs::path victim = root_ / "victim.txt";
    for (const TargetCase &c : Targets()) {
        SCOPED_TRACE(c.name);
        Put(victim.string(), "the victim's bytes");
        const fs::path link = shared / c.target;
        fs::remove(link);
        const Ran planted =
            Execute(AsNobody({"/usr/bin/ln", "-s", victim.string(), link.string()}));
        ASSERT_EQ(planted.exit_code, 0) << planted.output;
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        ASSERT_EQ(st.st_uid, kNobody);

        const Ran r = Execute(Command(c, shared));
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_NE(r.output.find(link.string()), std::string::npos) << r.output;
        EXPECT_EQ(Read(victim.string()), "the victim's bytes");
        fs::remove(link);
    }
}

TEST_F(Neighbours, TheCallersOwnLinkIsFollowed) {
    const fs::path shared = SharedFolder("tmp", true);
    const fs::path plain = SharedFolder("plain", false);
    for (const TargetCase &c : Targets()) {
        for (const fs::path &folder : {shared, plain}) {
            SCOPED_TRACE(std::string(c.name) + " in " + folder.string());
            const fs::path victim = root_ / ("own-" + std::string(c.target));
            Put(victim.string(), "old");
            const fs::path link = folder / c.target;
            fs::remove(link);
            fs::create_symlink(victim, link);
            const Ran r = Execute(Command(c, folder));
            EXPECT_EQ(r.exit_code, 0) << r.output;
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(Read(victim.string()).rfind(c.magic, 0), 0u);
            fs::remove(link);
        }
    }
}

TEST_F(Neighbours, AnotherUsersLinkInAFolderThatIsNotStickyIsFollowed) {
    // Where the kernel follows it too: the folder is not sticky.
    const fs::path plain = SharedFolder("plain", false);
    const TargetCase c = Targets().front();
    const fs::path victim = plain / "victim.pdf";
    Put(victim.string(), "old");
    ::chown(victim.c_str(), kNobody, kNobody);
    const fs::path link = plain / c.target;
    const Ran planted = Execute(AsNobody({"/usr/bin/ln", "-s", victim.string(), link.string()}));
    ASSERT_EQ(planted.exit_code, 0) << planted.output;
    const Ran r = Execute(Command(c, plain));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(Read(victim.string()).rfind("%PDF", 0), 0u);
}

TEST_F(Neighbours, AFileTheCallerMayNotWriteIsNotReplaced) {
    // root's configuration in a folder nobody may write to: nobody's edit
    // must fail and leave it, though the rename alone would succeed.
    const fs::path folder = SharedFolder("configs", false);
    const fs::path config = folder / "report.xml";
    fs::copy_file(std::string(QRP_SOURCE_DIR) + "/samples/list/report.xml", config);
    ::chmod(config.c_str(), 0644);
    const std::string before = Read(config.string());
    const Ran r = Execute(AsNobody({QUORPRINT, "columns", "visible", config.string(), "0101"}));
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(Read(config.string()), before);
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    for (const auto &e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename(), "report.xml");  // no temporary file left
}
#endif

TEST_F(Neighbours, AKilledWritersTemporaryFileGoesWithTheNextWrite) {
    const fs::path folder = root_ / "stale";
    fs::create_directories(folder);
    const std::string target = (folder / "settings.xml").string();
    const std::string stale = (folder / ".settings.xml.tmp").string();
    Put(target, "old");
    // A writer killed before it finished.
    const pid_t pid = ::fork();
    if (pid == 0) {
        qrp::base::AtomicFile file;
        if (!file.Open(target) || !file.Write(std::string(5000, 'x')))
            ::_exit(2);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(fs::exists(stale));
    // A minute ago: it is no longer a file that a writer has only just made.
    const timeval old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimes(stale.c_str(), old), 0);

    // A live writer's temporary file stays, however old.
    qrp::base::AtomicFile live;
    ASSERT_TRUE(live.Open((folder / "report.xml").string()));
    ASSERT_TRUE(live.Write("live"));
    const std::string live_temp = (folder / ".report.xml.tmp").string();
    ASSERT_EQ(::utimes(live_temp.c_str(), old), 0);
    std::string error;
    ASSERT_TRUE(qrp::base::WriteFileAtomically((folder / "report.xml").string(), "other", error))
        << error;
    EXPECT_TRUE(fs::exists(live_temp));
    EXPECT_TRUE(live.Finish()) << live.error();
    EXPECT_EQ(Read((folder / "report.xml").string()), "live");

    ASSERT_TRUE(qrp::base::WriteFileAtomically(target, "new", error)) << error;
    EXPECT_EQ(Read(target), "new");
    EXPECT_FALSE(fs::exists(stale));
}

TEST_F(Neighbours, AFileSizeLimitIsAWriteErrorNamingTheFile) {
    const std::string target = (root_ / "big.pdf").string();
    Put(target, "old");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // SIGXFSZ keeps its default action: it would kill the process.
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool ok = qrp::base::WriteFileAtomically(target, std::string(5000, 'x'), error);
        const bool named = error.find(target) != std::string::npos &&
                           error.find("File too large") != std::string::npos;
        ::_exit(ok ? 3 : named ? 0 : 4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(target), "old");
    for (const auto &e : fs::directory_iterator(root_))
        EXPECT_EQ(e.path().filename(), "big.pdf");
}

}  // namespace
