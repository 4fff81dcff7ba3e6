#include "xml/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace qrp::xml {

namespace {

std::string Reason() {
    return std::strerror(errno);
}

// Closes a descriptor on every path out of a function.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, so that a deferred write error is seen.
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string TempName(const std::string &target) {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    std::filesystem::path p(target);
    std::string name = ".";
    name += p.filename().string();
    name += ".tmp";
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(counter++);
    name += '-';
    name += std::to_string(rd() % 100000);
    return (p.parent_path() / name).string();
}

}  // namespace

Status ReadWholeFile(const std::string &path, std::string &bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Status::Error("文件不存在：" + path);
        return Status::Error("无法访问文件：" + path + "（" + Reason() + "）");
    }
    if (!S_ISREG(st.st_mode))
        return Status::Error("不是普通文件：" + path);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return Status::Error("无法打开文件：" + path + "（" + Reason() + "）");
    bytes.clear();
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::Error("读取文件失败：" + path + "（" + Reason() + "）");
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    return {};
}

bool MakeOwnerWritable(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (st.st_mode & S_IWUSR)
        return true;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

Status ReplaceFile(const std::string &path, std::string_view bytes) {
    if (path.empty())
        return Status::Error("文件路径为空");
    // Replace the file a symbolic link points at, not the link.
    std::string target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec)
            target = resolved.string();
    }

    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return Status::Error("目标是目录：" + path);
    mode_t mode = 0666;  // narrowed by the umask for a new file
    if (exists) {
        mode = (st.st_mode & 07777) | S_IWUSR;
        if ((st.st_mode & S_IWUSR) == 0)
            ::chmod(target.c_str(), mode);
    }

    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = TempName(target);
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST)
            break;
    }
    if (raw < 0)
        return Status::Error("无法写入文件：" + path + "（" + Reason() + "）");
    Fd fd(raw);

    auto fail = [&](const std::string &what) {
        std::string message = what + path + "（" + Reason() + "）";
        ::unlink(temp.c_str());
        return Status::Error(message);
    };
    if (exists) {
        ::fchmod(fd.get(), mode);
        if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
            // Only a privileged process may keep another owner; the file is ours then.
        }
    }
    if (!WriteAll(fd.get(), bytes))
        return fail("写入文件失败：");
    if (::fsync(fd.get()) != 0)
        return fail("写入文件失败：");
    if (!fd.Close())
        return fail("写入文件失败：");
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail("替换文件失败：");
    return {};
}

}  // namespace qrp::xml
