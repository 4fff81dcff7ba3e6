// Writing a file whole or not at all.
//
// Every file the library writes (configurations, settings, templates, PDFs,
// page images, the PDF printer's jobs) goes through AtomicFile: the bytes go
// to a new file created exclusively beside the target, are flushed and synced,
// and only then is the new file renamed over the target. A reader therefore
// sees the old file or the new one, never a part; any failure removes the
// temporary file, leaves the old file as it was and says why.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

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
    // followed: the file it points at is the one replaced.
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
    bool Flush();
    void Fail(std::string_view what, int error_number);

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

// Writes bytes to path through an AtomicFile; false with error set when the
// file could not be written whole.
bool WriteFileAtomically(const std::string &path, std::string_view bytes, std::string &error,
                         AtomicFile::Options options = {});

}  // namespace qrp::base
