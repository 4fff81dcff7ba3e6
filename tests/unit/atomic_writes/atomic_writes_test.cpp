// Fault injection on the files the library writes: configurations and
// settings (XML saves), template projects, PDFs, page images and the PDF
// printer's job files. Under a failing write, a full disk (RLIMIT_FSIZE), a
// link planted at the temporary name and a read-only folder, the old file
// keeps its bytes, no temporary file is left and the failure is reported.
// Each case runs in a child process, which may drop root's privileges so
// that a read-only folder binds it too.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "device/pdf_backend.h"
#include "pack/engine/project.h"
#include "pack/output/page_image.h"
#include "pack/output/pdf_writer.h"
#include "xml/document.h"

namespace {

namespace fs = std::filesystem;
using qrp::base::AtomicFile;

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

// Every name in a folder with its bytes (a link as "-> target").
std::map<std::string, std::string> Snapshot(const fs::path &dir) {
    std::map<std::string, std::string> files;
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        files[name] = fs::is_symlink(e.symlink_status()) ? "-> " + fs::read_symlink(e).string()
                                                         : Read(e.path().string());
    }
    return files;
}

qrp::pack::output::MemoryPageSource OnePage() {
    qrp::pack::output::MemoryPageSource source;
    source.title = "故障";
    qrp::pack::snapshot::Page page;
    page.width = 4;
    page.height = 3;
    page.ops.push_back(qrp::pack::snapshot::Rect{0.5, 0.5, 2, 1, 1.0 / 72, 0, true, 0x336699});
    source.pages.push_back(page);
    return source;
}

// One kind of file: how to write it into a folder, and the name it gets.
struct FileKind {
    const char *name;
    const char *target;  // the file replaced; empty: a new file of its own (PDF printer)
    std::function<bool(const std::string &dir, std::string &error)> write;
};

std::vector<FileKind> Kinds() {
    return {
        {"XmlSave", "report.xml",
         [](const std::string &dir, std::string &error) {
             qrp::xml::Document doc("GB2312");
             // Larger than the full disk's 200 bytes.
             doc.CreateRoot("Report").SetAttribute("Title", std::string(1000, 'N'));
             const qrp::xml::Status s = doc.Save(dir + "/report.xml");
             error = s.message();
             return s.ok();
         }},
        {"TemplateProject", "built.rav",
         [](const std::string &dir, std::string &error) {
             qrp::pack::TRvProject project;
             if (!project.LoadFromString("<ReportProject><Report Name=\"R\" FullName=\"" +
                                             std::string(1000, 'N') + "\"/></ReportProject>",
                                         &error))
                 return false;
             return project.Save(dir + "/built.rav", &error);
         }},
        {"Pdf", "report.pdf",
         [](const std::string &dir, std::string &error) {
             return qrp::pack::output::WritePdfFile(OnePage(), {}, dir + "/report.pdf", &error);
         }},
        {"Png", "page-1.png",
         [](const std::string &dir, std::string &error) {
             return qrp::pack::output::WritePagePng(OnePage(), 0, 48, dir + "/page-1.png", &error);
         }},
        {"PdfPrinterJob", "",
         [](const std::string &dir, std::string &error) {
             qrp::device::PdfBackend printer(dir);
             qrp::device::PrintJob job;
             job.printer = "PDF";
             job.title = "job";
             job.pdf_path = fs::path(dir).parent_path().string() + "/job-source.pdf";
             const qrp::device::JobResult result = printer.Submit(job);
             error = result.error;
             return result.ok;
         }},
    };
}

enum class Fault { kFailingWrite, kFullDisk, kLinkAtTemporaryName, kReadOnlyFolder };

ssize_t FailingWrite(int, const void *, size_t) {
    errno = EIO;
    return -1;
}

// Links every name the temporary file of target could first take to victim.
void PlantLinks(const fs::path &dir, const FileKind &kind, const std::string &victim) {
    std::vector<std::string> targets;
    if (*kind.target) {
        targets.push_back(kind.target);
    } else {
        // The PDF printer names a job TITLE-TIMESTAMP-PID-N.pdf; the child's
        // pid and the next seconds cover the names it can take.
        for (int s = 0; s < 3; ++s) {
            const std::time_t t = std::time(nullptr) + s;
            std::tm tm{};
            localtime_r(&t, &tm);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
            targets.push_back("job-" + std::string(stamp) + "-" + std::to_string(::getpid()) +
                              "-1.pdf");
        }
    }
    for (const std::string &t : targets) {
        fs::create_symlink(victim, dir / ("." + t + ".tmp"));
        fs::create_symlink(victim, dir / (t + ".tmp"));  // the name a plain writer would take
    }
}

struct Outcome {
    bool ran = false;
    bool ok = false;
    std::string error;
};

// Runs the writer of kind under fault in a child; what it answered.
Outcome RunInChild(const FileKind &kind, Fault fault, const fs::path &dir,
                   const std::string &victim) {
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        std::string line;
        bool ready = true;
        switch (fault) {
            case Fault::kFailingWrite:
                AtomicFile::SetWriteFunctionForTesting(&FailingWrite);
                break;
            case Fault::kFullDisk: {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{200, 200};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                break;
            }
            case Fault::kLinkAtTemporaryName:
                PlantLinks(dir, kind, victim);
                break;
            case Fault::kReadOnlyFolder:
                ::chmod(dir.c_str(), 0555);
                if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                    ready = false;
                    line = "cannot drop root's privileges";
                }
                break;
        }
        bool ok = false;
        std::string error = line;
        if (ready)
            ok = kind.write(dir.string(), error);
        line = std::string(ok ? "1" : "0") + error;
        if (::write(pipefd[1], line.data(), line.size()) < 0) {
        }
        ::_exit(ready ? 0 : 2);
    }
    ::close(pipefd[1]);
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
        answer.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !answer.empty();
    if (!answer.empty()) {
        o.ok = answer[0] == '1';
        o.error = answer.substr(1);
    }
    return o;
}

struct FaultCase {
    size_t kind;
    Fault fault;
};

std::string FaultName(Fault f) {
    switch (f) {
        case Fault::kFailingWrite:
            return "FailingWrite";
        case Fault::kFullDisk:
            return "FullDisk";
        case Fault::kLinkAtTemporaryName:
            return "LinkAtTemporaryName";
        case Fault::kReadOnlyFolder:
            return "ReadOnlyFolder";
    }
    return "";
}

class AtomicWrites : public ::testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override {
        root_ =
            fs::path(::testing::TempDir()) /
            ("qrp-atomic-writes-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(root_);
        fs::create_directories(root_ / "out");
        // Reachable by the unprivileged user a read-only folder case runs as.
        fs::permissions(root_, fs::perms(0755));
        fs::permissions(root_ / "out", fs::perms(0777));
        std::string error;
        ASSERT_TRUE(qrp::pack::output::WritePdfFile(OnePage(), {},
                                                    (root_ / "job-source.pdf").string(), &error))
            << error;
        fs::permissions(root_ / "job-source.pdf", fs::perms(0644));
        Put((root_ / "victim").string(), "the victim's bytes");
        fs::permissions(root_ / "victim", fs::perms(0666));
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root_ / "out", fs::perms(0777), ec);
        fs::remove_all(root_, ec);
    }
    fs::path root_;
    static inline int counter_ = 0;
};

TEST_P(AtomicWrites, KeepTheOldFileAndLeaveNothingBehind) {
    const FaultCase c = GetParam();
    const FileKind kind = Kinds()[c.kind];
    const fs::path out = root_ / "out";
    // The old file, and a file of the folder that must stay as it is.
    if (*kind.target)
        Put((out / kind.target).string(), "the old file's bytes");
    Put((out / "other.pdf").string(), "another file");
    for (const auto &e : fs::directory_iterator(out))
        fs::permissions(e.path(), fs::perms(0666));
    const auto before = Snapshot(out);

    const Outcome o = RunInChild(kind, c.fault, out, (root_ / "victim").string());
    ASSERT_TRUE(o.ran) << o.error;
    EXPECT_EQ(Read((root_ / "victim").string()), "the victim's bytes");

    if (c.fault == Fault::kLinkAtTemporaryName) {
        // The planted links are never written through; the file is written
        // under a name of its own and put in place whole.
        EXPECT_TRUE(o.ok) << o.error;
        auto after = Snapshot(out);
        for (auto it = after.begin(); it != after.end();) {
            if (it->second.rfind("-> ", 0) == 0)
                it = after.erase(it);  // a planted link
            else
                ++it;
        }
        EXPECT_EQ(after.count("other.pdf"), 1u);
        EXPECT_EQ(after.size(), before.size() + (*kind.target ? 0 : 1));
        for (const auto &[name, bytes] : after)
            EXPECT_FALSE(name.find(".tmp") != std::string::npos) << name;
        if (*kind.target) {
            EXPECT_NE(after[kind.target], "the old file's bytes");
        }
        return;
    }
    EXPECT_FALSE(o.ok);
    EXPECT_FALSE(o.error.empty());
    EXPECT_EQ(Snapshot(out), before) << "the folder changed; error: " << o.error;
}

std::vector<FaultCase> AllCases() {
    std::vector<FaultCase> cases;
    for (size_t k = 0; k < Kinds().size(); ++k)
        for (Fault f : {Fault::kFailingWrite, Fault::kFullDisk, Fault::kLinkAtTemporaryName,
                        Fault::kReadOnlyFolder})
            cases.push_back({k, f});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, AtomicWrites, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
                             return std::string(Kinds()[info.param.kind].name) +
                                    FaultName(info.param.fault);
                         });

#ifdef QUORPRINT
// quorprint as a user runs it on a full disk: every command that writes a
// file fails with a message and leaves the old file as it was.
struct CommandCase {
    const char *name;
    const char *target;
    std::vector<std::string> args;  // "@" stands for the folder
    const char *message = nullptr;  // the command's own message; null: one naming the file
};

TEST(AtomicWritesThroughQuorprint, AFullDiskFailsAndKeepsTheOldFile) {
    const std::string samples = std::string(QRP_SOURCE_DIR) + "/samples/list/";
    const std::string common[] = {"--template", std::string(QRP_SOURCE_DIR) + "/samples/blank.rav",
                                  "--config",   samples + "report.xml",
                                  "--settings", samples + "settings.xml"};
    auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), std::begin(common), std::end(common));
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<CommandCase> cases = {
        {"build", "built.rav", with({"build"}, {"--save", "@/built.rav"})},
        {"export pdf", "report.pdf",
         with({"export"}, {"--data", samples + "data.csv", "--pdf", "@/report.pdf", "--quiet"})},
        {"export png", "page-1.png",
         with({"export"}, {"--data", samples + "data.csv", "--png", "@/page-%d.png", "--quiet"})},
        {"columns visible",
         "report.xml",
         {"columns", "visible", "@/report.xml", "0101"},
         "保存配置文件失败！"},
    };
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("qrp-atomic-writes-cli-" + std::to_string(getpid()));
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (std::string(c.target) == "report.xml")
            fs::copy_file(samples + "report.xml", dir / "report.xml");
        else
            Put((dir / c.target).string(), "the old file's bytes");
        const auto before = Snapshot(dir);
        std::vector<std::string> args = c.args;
        for (std::string &a : args)
            if (a.rfind("@", 0) == 0)
                a = dir.string() + a.substr(1);
        int pipefd[2];
        ASSERT_EQ(::pipe(pipefd), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipefd[1], 1);
            ::dup2(pipefd[1], 2);
            ::close(pipefd[0]);
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{200, 200};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::vector<char *> argv{const_cast<char *>(QUORPRINT)};
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(QUORPRINT, argv.data());
            ::_exit(127);
        }
        ::close(pipefd[1]);
        std::string output;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
            output.append(buf, static_cast<size_t>(n));
        ::close(pipefd[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 1) << output;
        EXPECT_NE(output.find(c.message ? std::string(c.message) : dir.string()), std::string::npos)
            << output;
        EXPECT_EQ(Snapshot(dir), before) << output;
    }
    fs::remove_all(dir);
}
#endif

}  // namespace
