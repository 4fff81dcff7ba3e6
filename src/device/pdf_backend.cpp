#include "device/pdf_backend.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/atomic_file.h"

extern char **environ;

namespace qrp::device {

namespace {

// A sixth of an inch on every side, as a typical office printer leaves.
constexpr Margins kPdfMargins{42, 42, 42, 42};

Paper Standard(const char *name, int code, int width, int length, const char *media) {
    return Paper{name, code, width, length, kPdfMargins, media, ""};
}

// Creates the directory and its missing parents; true when it exists after,
// else false with the reason in errno.
bool MakeDirectories(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return true;
        }
        errno = ENOTDIR;
        return false;
    }
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) {
        return false;
    }
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string Reason(int error_number) {
    return std::strerror(error_number);
}

// True when a file could be created in the directory, or the directory could
// be created below its nearest existing parent.
bool Writable(const std::string &path) {
    std::string p = path;
    while (!p.empty()) {
        struct stat st {};
        if (stat(p.c_str(), &st) == 0) {
            return S_ISDIR(st.st_mode) && access(p.c_str(), W_OK | X_OK) == 0;
        }
        size_t slash = p.find_last_of('/');
        if (slash == std::string::npos) {
            return access(".", W_OK | X_OK) == 0;
        }
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
    return false;
}

// Runs a program without a shell; its output is discarded unless captured.
bool Run(const std::vector<std::string> &args, std::string *output) {
    std::vector<char *> argv;
    for (const auto &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    int pipefd[2];
    if (pipe(pipefd) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) {
        *output = out;
    }
    // qpdf exits 3 for warnings with a usable result.
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
}

// Copies a file into an atomic file; false with the reason in errno when
// the source cannot be read (a failed write is kept by the atomic file).
bool CopyInto(const std::string &from, base::AtomicFile &to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    char buf[65536];
    ssize_t n;
    while ((n = read(in, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || !to.Write(buf, static_cast<size_t>(n))) {
            break;
        }
    }
    const int error_number = errno;
    close(in);
    errno = error_number;
    return n == 0;
}

// The process's file mode creation mask, read without changing it (umask(2)
// would change it for every thread for a moment).
mode_t CurrentUmask() {
    FILE *status = std::fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (!status) {
        return mask;
    }
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

void SyncDirectory(const std::string &dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

enum class Taken { kYes, kCopyInstead, kFailed };

// Moves a finished private file to a new name DIR/BASE-N.pdf that did not
// exist before, durable first, with the mode a copy would get. kCopyInstead
// when it cannot be moved there (another file system): the caller copies.
Taken TakeFile(const std::string &dir, const std::string &base, const std::string &source,
               std::string &path, JobResult &failure) {
    int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return Taken::kCopyInstead;  // the copy says why it cannot be read
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return Taken::kCopyInstead;
    }
    const bool written = fchmod(fd, 0644 & ~CurrentUmask()) == 0 && fsync(fd) == 0;
    const int error_number = errno;
    close(fd);
    if (!written) {
        failure = JobResult{
            false, "写入PDF文件失败:[" + source + "]：" + Reason(error_number) + "！", {}};
        return Taken::kFailed;
    }
    for (int n = 1; n < 100000; ++n) {
        path = dir + "/" + base + "-" + std::to_string(n) + ".pdf";
        struct stat existing {};
        if (lstat(path.c_str(), &existing) == 0) {
            continue;
        }
        if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            SyncDirectory(dir);
            return Taken::kYes;
        }
        if (errno != EEXIST) {
            return Taken::kCopyInstead;
        }
        // Another writer took the name between the check and the rename.
    }
    failure = JobResult{false, "无法写入PDF输出目录:[" + dir + "]（没有可用的文件名）！", {}};
    return Taken::kFailed;
}

std::string Timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Writes one copy to a new file DIR/BASE-N.pdf that did not exist before;
// the file appears whole or not at all.
JobResult WriteCopy(const std::string &dir, const std::string &base, const std::string &source,
                    std::string &path) {
    const base::AtomicFile::Options options{0644, base::AtomicFile::Commit::kNoReplace};
    for (int n = 1; n < 100000; ++n) {
        path = dir + "/" + base + "-" + std::to_string(n) + ".pdf";
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            continue;
        }
        base::AtomicFile file;
        if (!file.Open(path, options)) {
            return JobResult{
                false, "无法写入PDF输出目录:[" + dir + "]：" + file.error() + "！", {}};
        }
        if (!CopyInto(source, file)) {
            if (file.ok()) {
                return JobResult{
                    false, "无法读取打印文档:[" + source + "]（" + Reason(errno) + "）！", {}};
            }
            return JobResult{false, "写入PDF文件失败:[" + path + "]：" + file.error() + "！", {}};
        }
        if (file.Finish()) {
            return JobResult{true, {}, {}};
        }
        if (file.error_number() != EEXIST) {
            return JobResult{false, "写入PDF文件失败:[" + path + "]：" + file.error() + "！", {}};
        }
        // Another writer took the name between the check and the rename.
    }
    return JobResult{false, "无法写入PDF输出目录:[" + dir + "]（没有可用的文件名）！", {}};
}

}  // namespace

PrinterCaps PdfPrinterCaps() {
    PrinterCaps caps;
    caps.papers = {
        Standard("A3", kPaperA3, 2970, 4200, "iso_a3_297x420mm"),
        Standard("A4", kPaperA4, 2100, 2970, "iso_a4_210x297mm"),
        Standard("A5", kPaperA5, 1480, 2100, "iso_a5_148x210mm"),
        Standard("B5", kPaperB5, 1820, 2570, "jis_b5_182x257mm"),
        Standard("Letter", kPaperLetter, 2159, 2794, "na_letter_8.5x11in"),
        Standard("Legal", kPaperLegal, 2159, 3556, "na_legal_8.5x14in"),
        Standard("Custom", kUserPaper, 0, 0, ""),
    };
    caps.sources = {{"自动选择", kSourceAuto, "auto", ""},
                    {"手动进纸", kSourceManual, "manual", ""}};
    caps.default_paper = kPaperA4;
    caps.default_source = kSourceAuto;
    caps.resolution = {600, 600};
    caps.custom = CustomPaperLimits{true, 100, 100, 10000, 10000, kPdfMargins};
    caps.max_copies = 9999;
    return caps;
}

std::string SanitiseTitle(const std::string &title) {
    std::string out;
    for (unsigned char c : title) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
            c == '"' || c == '<' || c == '>' || c == '|') {
            out += '_';
        } else {
            out += static_cast<char>(c);
        }
    }
    size_t start = out.find_first_not_of(". ");
    out = start == std::string::npos ? std::string() : out.substr(start);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) {
        out.pop_back();
    }
    if (out.size() > 80) {
        size_t cut = 80;
        // Do not split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out.resize(cut);
    }
    return out.empty() ? "report" : out;
}

PdfBackend::PdfBackend(std::string directory) : directory_(std::move(directory)) {}

std::string PdfBackend::Directory() const {
    if (!directory_.empty()) {
        return directory_;
    }
    const char *dir = std::getenv("QRP_PDF_DIR");
    if (dir && *dir) {
        return dir;
    }
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/QuorReportPrint";
}

std::vector<PrinterEntry> PdfBackend::ListPrinters() {
    return {PrinterEntry{kPdfPrinterName, "", false, ""}};
}

std::optional<PrinterCaps> PdfBackend::Describe(const std::string &printer) {
    if (printer != kPdfPrinterName) {
        return std::nullopt;
    }
    return PdfPrinterCaps();
}

PrinterStatus PdfBackend::QueryStatus(const std::string &printer) {
    if (printer != kPdfPrinterName) {
        return PrinterStatus{false, false, 0, "no such printer"};
    }
    std::string dir = Directory();
    if (!Writable(dir)) {
        return PrinterStatus{true, true, status::kError, "cannot write " + dir};
    }
    return PrinterStatus{true, true, 0, dir};
}

JobResult PdfBackend::Submit(const PrintJob &job) {
    const std::string dir = Directory();
    if (!MakeDirectories(dir)) {
        return JobResult{false, "无法创建PDF输出目录:[" + dir + "]（" + Reason(errno) + "）！", {}};
    }
    std::string source = job.pdf_path;
    std::string cut_path;
    if (job.range) {
        // Cut the range with qpdf into a private file beside the outputs.
        std::string pages;
        if (!Run({"qpdf", "--show-npages", job.pdf_path}, &pages)) {
            return JobResult{false, "无法读取打印文档的页数！", {}};
        }
        int count = std::atoi(pages.c_str());
        int first = std::max(1, job.range->first);
        int last = std::min(count, job.range->last);
        if (first > last) {
            return JobResult{false, "打印的页码范围超出了报表的页数！", {}};
        }
        cut_path = dir + "/.qrp-range-XXXXXX";
        int fd = mkstemp(cut_path.data());
        if (fd < 0) {
            return JobResult{
                false, "无法写入PDF输出目录:[" + dir + "]（" + Reason(errno) + "）！", {}};
        }
        close(fd);
        std::string range = std::to_string(first) + "-" + std::to_string(last);
        if (!Run({"qpdf", "--empty", "--pages", job.pdf_path, range, "--", cut_path}, nullptr)) {
            unlink(cut_path.c_str());
            return JobResult{false, "无法截取打印的页码范围！", {}};
        }
        source = cut_path;
    }
    const std::string base = SanitiseTitle(job.title) + "-" + Timestamp() + "-" +
                             std::to_string(static_cast<long>(getpid()));
    JobResult result{true, {}, {}};
    for (int i = 0; i < job.copies; ++i) {
        std::string path;
        // The last copy of a private document is the document itself.
        if (i + 1 == job.copies && (job.disposable || !cut_path.empty())) {
            JobResult failure;
            const Taken taken = TakeFile(dir, base, source, path, failure);
            if (taken == Taken::kFailed) {
                result = std::move(failure);
                break;
            }
            if (taken == Taken::kYes) {
                if (source == cut_path) {
                    cut_path.clear();
                }
                result.outputs.push_back(path);
                continue;
            }
        }
        JobResult copy = WriteCopy(dir, base, source, path);
        if (!copy.ok) {
            result = std::move(copy);
            break;
        }
        result.outputs.push_back(path);
    }
    if (!cut_path.empty()) {
        unlink(cut_path.c_str());
    }
    return result;
}

}  // namespace qrp::device
