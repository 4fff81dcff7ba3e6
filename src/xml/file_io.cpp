#include "xml/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/atomic_file.h"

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

}  // namespace

Status ReadWholeFile(const std::string &path, std::string &bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Status::Error("文件不存在：" + path, diag::Code::FileMissing);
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
    // The owner gets write permission on the old file first (the new file
    // keeps its permission bits, so it stays writable for the next save).
    MakeOwnerWritable(path);
    std::string error;
    if (!base::WriteFileAtomically(path, bytes, error))
        return Status::Error(error);
    return {};
}

}  // namespace qrp::xml
