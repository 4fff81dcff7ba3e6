#include "base/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <unordered_set>

#include "base/float_env.h"

namespace qrp::base {

namespace {

// Writes are gathered into chunks of this size before they reach the file.
constexpr size_t kChunk = 1 << 20;

// A set's files open at most at a time (written, not yet synced and closed),
// and the threads that sync them: syncs wait on the disk, not the processor,
// so they help on one core too.
constexpr size_t kOpenFiles = 64;
constexpr size_t kSyncThreads = 4;

std::atomic<AtomicFile::WriteFunction> g_write{nullptr};

ssize_t SystemWrite(int fd, const void *data, size_t size) {
    return ::write(fd, data, size);
}

std::string Reason(int error_number) {
    return std::strerror(error_number);
}

// The temporary name: hidden, beside the target, so the rename stays within
// one file system. The first try is a fixed name, later ones add the process,
// a counter and a random part, so writers of the same file never collide.
std::string TempName(const std::filesystem::path &target, int attempt) {
    std::string name(1, '.');
    name.append(target.filename().string());
    name.append(".tmp");
    if (attempt > 0) {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        for (unsigned part : {static_cast<unsigned>(::getpid()), counter++,
                              static_cast<unsigned>(random() % 1000000)}) {
            name.push_back('-');
            name.append(std::to_string(part));
        }
    }
    return (target.parent_path() / name).string();
}

// Where a write to `path` lands: path itself, or the file the symbolic links
// at it lead to. A link is followed only where the kernel would follow it
// for the caller (fs.protected_symlinks): in a folder that is sticky and
// writable by everyone (/tmp), only a link of the caller's own or of the
// folder's owner; another user's link there is refused, since its owner
// chooses what the caller would overwrite. The library resolves the link
// itself (the file is replaced by a rename), so the kernel's rule would not
// apply otherwise. False with `refused` naming the link, or with errno set.
bool ResolveTarget(const std::string &path, std::string &target, std::string &refused) {
    namespace fs = std::filesystem;
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            target = current;
            return true;
        }
        const fs::path parent = fs::path(current).parent_path();
        struct stat folder {};
        if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0)
            return false;
        const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
        if (shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid) {
            refused = current;
            return false;
        }
        std::error_code ec;
        const fs::path to = fs::read_symlink(current, ec);
        if (ec) {
            errno = ec.value();
            return false;
        }
        current = (to.is_absolute() ? to : parent / to).lexically_normal().string();
    }
    errno = ELOOP;
    return false;
}

// The temporary file a writer killed before it finished left beside the
// target: the first name writers try. Removed when it is the caller's, no
// writer holds its lock (every writer locks its temporary file while it
// lives) and it is not brand new (a writer locks it right after creating it).
void RemoveStaleTemporary(const std::filesystem::path &target) {
    const std::string stale = TempName(target, 0);
    struct stat st {};
    if (::lstat(stale.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return;
    const auto age =
        std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
    if (age < std::chrono::seconds(2))
        return;
    const int fd = ::open(stale.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(stale.c_str());
    ::close(fd);
}

// The largest file the process may write (RLIMIT_FSIZE); writing past it
// would kill the process with SIGXFSZ instead of failing the write.
uint64_t FileSizeLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return static_cast<uint64_t>(limit.rlim_cur);
}

// Renames without replacing an existing file; falls back to a hard link where
// the file system cannot rename that way.
int RenameNoReplace(const char *from, const char *to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

// Makes the rename itself durable; a failure here loses nothing that was
// not already in place, so it is not reported.
void SyncDirectory(const std::filesystem::path &dir) {
    const std::string name = dir.empty() ? std::string(".") : dir.string();
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

void AtomicFile::SetWriteFunctionForTesting(WriteFunction write) {
    g_write.store(write);
}

AtomicFile::~AtomicFile() {
    Abandon();
}

void AtomicFile::Fail(std::string_view what, int error_number) {
    if (!error_.empty())
        return;
    error_number_ = error_number;
    error_ = std::string(what) + path_;
    if (error_number != 0)
        error_ += "（" + Reason(error_number) + "）";
}

bool AtomicFile::Open(const std::string &path, Options options) {
    Abandon();
    options_ = options;
    path_ = path;
    target_ = path;
    error_.clear();
    error_number_ = 0;
    buffer_.clear();
    written_ = 0;
    if (path.empty()) {
        error_ = "文件路径为空";
        return false;
    }

    std::string refused;
    if (!ResolveTarget(path, target_, refused)) {
        if (!refused.empty()) {
            error_number_ = EACCES;
            error_ = "无法写入文件：" + path_ + "（不跟随其他用户在共享文件夹中放置的符号链接 " +
                     refused + "）";
        } else {
            Fail("无法写入文件：", errno);
        }
        return false;
    }
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        Fail("无法写入文件：", errno);
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        Fail("无法写入文件，目标是文件夹：", 0);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        Fail("无法写入文件，目标不是普通文件：", 0);
        return false;
    }
    if (exists && options_.commit == Commit::kNoReplace) {
        Fail("无法写入文件：", EEXIST);
        return false;
    }
    // The rename needs only a writable folder: a file of another user that
    // the caller may not write is refused, not replaced. (The caller's own
    // read-only file is replaced, as the owner could make it writable.)
    if (exists && st.st_uid != ::geteuid() &&
        ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
        Fail("无法写入文件：", errno);
        return false;
    }

    const std::filesystem::path target(target_);
    const mode_t create_mode = exists ? (st.st_mode & 07777) | S_IWUSR : options_.new_file_mode;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = TempName(target, attempt);
        // O_EXCL with O_NOFOLLOW: a file or link planted at the name is
        // never opened, let alone written through.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     create_mode);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        const int error_number = errno;
        temp_.clear();
        Fail("无法写入文件：", error_number);
        return false;
    }
    // Held while the file lives: a later writer tells a live writer's
    // temporary file from one a killed process left.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    if (exists) {
        // The new file keeps the old one's permission bits and, where the
        // process may, its owner.
        ::fchmod(fd_, st.st_mode & 07777);
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Only a privileged process may keep another owner.
        }
    }
    return true;
}

bool AtomicFile::WriteOut(std::string_view rest) {
    const WriteFunction write = g_write.load() ? g_write.load() : &SystemWrite;
    if (!rest.empty() && written_ + rest.size() > FileSizeLimit()) {
        Fail("写入文件失败：", EFBIG);
        return false;
    }
    while (!rest.empty()) {
        const ssize_t n = write(fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Fail("写入文件失败：", n < 0 ? errno : EIO);
            return false;
        }
        rest.remove_prefix(static_cast<size_t>(n));
        written_ += static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::Flush() {
    if (!WriteOut(buffer_))
        return false;
    buffer_.clear();
    return true;
}

bool AtomicFile::Write(const void *data, size_t size) {
    if (fd_ < 0 || !error_.empty()) {
        if (error_.empty())
            error_ = "文件未打开：" + path_;
        return false;
    }
    if (buffer_.capacity() < kChunk)
        buffer_.reserve(kChunk);
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const size_t room = kChunk - buffer_.size();
        const size_t take = size < room ? size : room;
        buffer_.append(bytes, take);
        bytes += take;
        size -= take;
        if (buffer_.size() == kChunk && !Flush())
            return false;
    }
    return true;
}

bool AtomicFile::Finish() {
    if (fd_ < 0) {
        if (error_.empty())
            error_ = "文件未打开：" + path_;
        return false;
    }
    if (error_.empty() && Flush() && ::fsync(fd_) != 0)
        Fail("写入文件失败：", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        Fail("写入文件失败：", errno);
    if (!Place())
        return false;
    SyncDirectory(std::filesystem::path(target_).parent_path());
    return true;
}

bool AtomicFile::Stage() {
    if (fd_ < 0) {
        if (error_.empty())
            error_ = "文件未打开：" + path_;
        return false;
    }
    // Starts the write-back now, so that the sync later mostly waits for
    // what is already under way. Only a hint: the sync tells what failed.
    if (error_.empty() && Flush())
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    std::string().swap(buffer_);  // a set keeps many staged files
    if (!error_.empty()) {
        Abandon();
        return false;
    }
    return true;
}

bool AtomicFile::SyncStaged() {
    // The data and what it takes to read it back (size, blocks): the other
    // metadata of a new file need not survive a crash.
    if (error_.empty() && ::fdatasync(fd_) != 0)
        Fail("写入文件失败：", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        Fail("写入文件失败：", errno);
    if (!error_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    return true;
}

bool AtomicFile::Place() {
    if (error_.empty()) {
        const int renamed = options_.commit == Commit::kNoReplace
                                ? RenameNoReplace(temp_.c_str(), target_.c_str())
                                : ::rename(temp_.c_str(), target_.c_str());
        if (renamed != 0)
            Fail("替换文件失败：", errno);
    }
    if (!error_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    RemoveStaleTemporary(std::filesystem::path(target_));
    return true;
}

void AtomicFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    buffer_.clear();
}

AtomicFileSet::AtomicFileSet(size_t count, Options options) : options_(options), files_(count) {}

AtomicFileSet::~AtomicFileSet() {
    Abandon();
}

bool AtomicFileSet::Add(size_t slot, const std::string &path, std::string_view bytes,
                        std::string &error) {
    std::unique_lock lock(mutex_);
    if (slot >= files_.size() || files_[slot] || stop_) {
        error = "无法写入文件：" + path;
        return false;
    }
    // Bounds the open files: a writer waits while the syncs catch up.
    changed_.wait(lock, [&] { return open_ < kOpenFiles || failed_; });
    if (failed_) {
        error = first_error_;
        return false;
    }
    ++open_;
    files_[slot] = std::make_unique<AtomicFile>();
    AtomicFile &file = *files_[slot];
    lock.unlock();
    const bool written = file.Open(path, options_) && file.WriteOut(bytes) && file.Stage();
    lock.lock();
    if (!written || failed_) {
        --open_;
        if (!written)
            Failed(file.error());
        file.Abandon();
        error = first_error_;
        return false;
    }
    if (syncers_.size() < kSyncThreads && syncers_.size() <= unsynced_.size()) {
        try {
            syncers_.emplace_back([this] {
                UseLibraryFloatingPoint();
                Sync();
            });
        } catch (const std::system_error &e) {
            if (syncers_.empty()) {
                // Nobody would sync the file.
                --open_;
                Failed(std::string("无法写入文件：") + path + "（" + e.what() + "）");
                file.Abandon();
                error = first_error_;
                return false;
            }
        }
    }
    unsynced_.push_back(slot);
    changed_.notify_all();
    return true;
}

void AtomicFileSet::Failed(const std::string &error) {
    if (!failed_)
        first_error_ = error.empty() ? "无法写入文件" : error;
    failed_ = true;
    changed_.notify_all();
}

void AtomicFileSet::Sync() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !unsynced_.empty() || stop_; });
        if (unsynced_.empty())
            return;
        AtomicFile &file = *files_[unsynced_.front()];
        unsynced_.pop_front();
        lock.unlock();
        const bool synced = file.SyncStaged();
        lock.lock();
        --open_;
        if (synced)
            ++durable_;
        else
            Failed(file.error());
        changed_.notify_all();
    }
}

void AtomicFileSet::StopSyncing() {
    {
        std::unique_lock lock(mutex_);
        // Every written file is synced (or its failure known) before the
        // helpers go.
        changed_.wait(lock, [&] { return open_ == 0; });
        stop_ = true;
        changed_.notify_all();
    }
    for (std::thread &syncer : syncers_)
        syncer.join();
    syncers_.clear();
}

bool AtomicFileSet::Commit(std::string &error) {
    StopSyncing();
    const auto missing = std::find(files_.begin(), files_.end(), nullptr);
    if (failed_ || missing != files_.end()) {
        error = failed_ ? first_error_ : "文件未写入";
        Abandon();
        return false;
    }
    // The folders of the files put in place, each synced once, after a
    // failed rename too: the files before it stay.
    std::unordered_set<std::string> folders;
    bool placed = true;
    for (const auto &file : files_) {
        if (!file->Place()) {
            error = file->error();
            placed = false;
            break;
        }
        folders.insert(std::filesystem::path(file->target()).parent_path().string());
    }
    for (const std::string &folder : folders)
        SyncDirectory(folder);
    Abandon();
    files_.clear();
    return placed;
}

void AtomicFileSet::Abandon() {
    StopSyncing();
    for (const auto &file : files_)
        if (file)
            file->Abandon();
}

EditLock::EditLock(const std::string &path, int wait_ms) {
    if (path.empty())
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    const std::string folder = [&] {
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        return parent.empty() ? std::string(".") : parent.string();
    }();
    for (;;) {
        // The file, or its folder while it does not exist.
        bool on_file = true;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0 && errno == ENOENT) {
            on_file = false;
            fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd < 0)
            return;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return;
            }
            ::usleep(2000);
        }
        // Still the file at the path (no editor replaced it meanwhile), or
        // still no file: the lock is the right one.
        struct stat held {
        }, now{};
        const bool exists = ::stat(path.c_str(), &now) == 0;
        if (on_file ? exists && ::fstat(fd, &held) == 0 && held.st_ino == now.st_ino &&
                          held.st_dev == now.st_dev
                    : !exists) {
            fd_ = fd;
            return;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return;
    }
}

EditLock::~EditLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool WriteFileAtomically(const std::string &path, std::string_view bytes, std::string &error,
                         AtomicFile::Options options) {
    AtomicFile file;
    if (!file.Open(path, options) || !file.Write(bytes) || !file.Finish()) {
        error = file.error();
        return false;
    }
    return true;
}

}  // namespace qrp::base
