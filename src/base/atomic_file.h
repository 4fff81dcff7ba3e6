// Writing a file whole or not at all.
//
// Every file the library writes (configurations, settings, templates, PDFs,
// page images, the PDF printer's jobs) goes through AtomicFile: the bytes go
// to a new file created exclusively beside the target, are flushed and synced,
// and only then is the new file renamed over the target. A reader therefore
// sees the old file or the new one, never a part; any failure removes the
// temporary file, leaves the old file as it was and says why. AtomicFileSet
// does the same for many files at once (an export's page images) and pays
// for the syncs once for the set instead of once a file.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qrp::base {

struct AtomicFileOptions {
    enum class Commit { kReplace, kNoReplace };
    // Permission bits of a file that did not exist (narrowed by the umask);
    // a replaced file keeps the bits of the old one.
    mode_t new_file_mode = 0666;
    // kNoReplace fails with EEXIST instead of replacing an existing file (for
    // files that must get a name of their own).
    Commit commit = Commit::kReplace;
};

class AtomicFile {
  public:
    using Options = AtomicFileOptions;
    using Commit = AtomicFileOptions::Commit;

    AtomicFile() = default;
    ~AtomicFile();  // abandons an uncommitted file
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the temporary file beside path. A symbolic link at path is
    // followed where the kernel would follow it (not another user's link in
    // a sticky folder such as /tmp: that is an error naming it): the file it
    // points at is the one replaced. A file of another user the caller may
    // not write is an error. Writing past the process's file size limit is
    // an error naming the file (not SIGXFSZ). Once the file is in place, a
    // temporary file a killed writer left beside it is removed.
    bool Open(const std::string &path, Options options = {});
    bool Open(const std::string &path, Options options, std::string &error) {
        const bool ok = Open(path, options);
        if (!ok)
            error = error_;
        return ok;
    }

    // Appends bytes. After the first failure every call fails and nothing
    // more is written; the failure is kept for Finish.
    bool Write(const void *data, size_t size);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }

    // Flushes, syncs and renames the file over the target. False (with
    // error()) when any write failed or the file could not be put in place;
    // the temporary file is gone either way.
    bool Finish();

    // Gives up: removes the temporary file, keeps the target as it was.
    void Abandon();

    bool ok() const { return error_.empty(); }
    bool is_open() const { return fd_ >= 0; }
    // A user-facing message naming the file and the reason of the failure.
    const std::string &error() const { return error_; }
    // The errno of the failure, 0 when there was none or it had no number.
    int error_number() const { return error_number_; }
    // The file that will be replaced (the target of a symbolic link).
    const std::string &target() const { return target_; }
    // Bytes written so far.
    size_t size() const { return written_ + buffer_.size(); }

    // Test seam: the function that writes to the temporary file, for
    // injecting failures. Null restores the system write.
    using WriteFunction = ssize_t (*)(int fd, const void *data, size_t size);
    static void SetWriteFunctionForTesting(WriteFunction write);

  private:
    friend class AtomicFileSet;

    bool WriteOut(std::string_view bytes);
    bool Flush();
    void Fail(std::string_view what, int error_number);
    // Finish in the three steps a set takes apart: the bytes written and
    // their write-back started, the file staying open; the data synced and
    // the file closed; the file renamed over its target. Each removes the
    // temporary file when it fails.
    bool Stage();
    bool SyncStaged();
    bool Place();

    Options options_;
    std::string path_;    // as the caller named it, for messages
    std::string target_;  // the file replaced
    std::string temp_;
    int fd_ = -1;
    std::string buffer_;
    size_t written_ = 0;
    std::string error_;
    int error_number_ = 0;
};

// Many files, each written whole or not at all, put in place together.
//
// Add writes a file to its temporary file (as AtomicFile does) and hands it
// to helper threads that sync it while more are written, so that the syncs
// overlap each other and the work of making the next files; at most a few
// dozen files are open at a time, whatever the number of files. Nothing is
// put in place before Commit, and Commit puts nothing in place before every
// file is durable. Add may be called from several threads at once.
//
// A failure in Add or in a sync leaves every target as it was. A rename
// that fails in Commit (the folder made read-only meanwhile, a folder put
// at a file's name) leaves the files of the slots before it in place, each
// whole and durable, and the failing one and those after it as they were.
// Temporary files not put in place are removed, where the folder still
// lets them be.
class AtomicFileSet {
  public:
    using Options = AtomicFileOptions;

    // A set of `count` files, slots 0 to count - 1.
    explicit AtomicFileSet(size_t count, Options options = {});
    ~AtomicFileSet();  // abandons whatever was not committed
    AtomicFileSet(const AtomicFileSet &) = delete;
    AtomicFileSet &operator=(const AtomicFileSet &) = delete;

    // Writes the file of `slot` (each slot once). False, with error, when
    // it could not be written or another file of the set failed before: the
    // error is then that file's.
    bool Add(size_t slot, const std::string &path, std::string_view bytes, std::string &error);

    // Files whose bytes are durable so far.
    size_t durable() const { return durable_.load(); }

    // When every slot was added: waits for the syncs, renames the files over
    // their targets in slot order and syncs their folders, each once. False
    // with the first failure.
    bool Commit(std::string &error);

    // Gives up: removes every temporary file not yet put in place.
    void Abandon();

  private:
    void Sync();
    void StopSyncing();
    void Failed(const std::string &error);  // under the lock

    Options options_;
    std::vector<std::unique_ptr<AtomicFile>> files_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<size_t> unsynced_;  // slots waiting for a sync
    size_t open_ = 0;              // files written and not yet closed
    bool failed_ = false;
    std::string first_error_;  // what failed first, told to every later caller
    bool stop_ = false;
    std::atomic<size_t> durable_{0};
    std::vector<std::thread> syncers_;
};

// An advisory lock (flock) on a file for one read-modify-write: editors that
// take it one after the other each read what the one before wrote, so no
// edit is lost when processes edit a configuration at once. The lock is on
// the file itself (every writer replaces it, so a waiter that wakes on a
// replaced file takes the new one); a file that does not exist yet is
// locked through its folder. It waits up to `wait_ms`, then goes on without
// the lock (locked() false) rather than leave an edit undone.
class EditLock {
  public:
    explicit EditLock(const std::string &path, int wait_ms = 30000);
    ~EditLock();
    EditLock(const EditLock &) = delete;
    EditLock &operator=(const EditLock &) = delete;
    bool locked() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Writes bytes to path through an AtomicFile; false with error set when the
// file could not be written whole.
bool WriteFileAtomically(const std::string &path, std::string_view bytes, std::string &error,
                         AtomicFile::Options options = {});

}  // namespace qrp::base
