// Diagnostics for a host's developer and the command line: the precise cause
// of a failed request (file, line, component) and warnings about what would
// print silently wrong. The exports keep their short user-facing messages;
// the causes travel beside them.
//
// The cause of the last failed request is kept per calling thread; the log
// (a callback of the host, or standard error with QRP_LOG=stderr) is
// process-wide.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrp::diag {

enum class Level : int { Warning = 1, Error = 2 };

// What kind of failure a cause is, for a host program to branch on. The
// numbers are the C interface's QRP_* error codes and never change; a new
// kind takes the next free number.
enum class Code : int {
    Ok = 0,
    Internal = 1,         // a fault of the library itself
    OutOfMemory = 2,      // memory ran out
    InvalidArgument = 3,  // a NULL, out-of-range or ill-formed argument
    FileMissing = 4,      // a named file does not exist
    Io = 5,               // reading or writing a file failed (access, space, a link refused)
    XmlMalformed = 6,     // a configuration, settings or template file is not well-formed
    Template = 7,         // a template or configuration the report cannot be built from
    Data = 8,             // a dataset, field, value, CSV file or SQL query is wrong
    Limit = 9,            // a bound on rows, pages, columns, sizes or memory was reached
    NoPrinter = 10,       // no printer is installed, or the one named is not ready
    PrintFailed = 11,     // the print system refused or lost the job
    Cancelled = 12,       // the user cancelled
    NoWindow = 13,        // a window cannot be opened (no display, no windows plugin)
};
// The highest code; every code up to it has a name.
inline constexpr Code kLastCode = Code::NoWindow;

// The code's stable name ("QRP_ERROR_DATA"); "QRP_ERROR_UNKNOWN" for a
// number that is no code.
const char *CodeName(int code);

// An error raised inside a request that knows its kind. The layers' own
// errors derive from it; a plain std::exception counts as Internal.
class Error : public std::runtime_error {
  public:
    Error(Code code, const std::string &what) : std::runtime_error(what), code_(code) {}
    Code code() const { return code_; }

  private:
    Code code_;
};

// The kind of an exception caught at a boundary.
Code CodeOf(const std::exception &e);

using LogFunction = void (*)(void *ctx, int level, const char *text);

// Replaces the log; a null function restores the default (QRP_LOG).
void SetLog(LogFunction log, void *ctx);

// While it lives, the log's lines go to `lines` instead of the log: a check
// collects the warnings of a trial run. The previous log comes back after.
class Capture {
  public:
    Capture();
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    std::vector<std::pair<Level, std::string>> lines;

  private:
    Capture *saved_;
};

// Hands one line to the log. Inside a call of the C interface the line waits
// in the call's queue (see LogScope); elsewhere it goes to the log at once.
void Log(Level level, std::string_view text);

// The lines logged during one call of the C interface, by the calling thread
// and by the library's worker threads, handed to the host's log on the
// calling thread once the call has ended and released its locks. So a log
// callback runs on the host's own thread, never while the library holds a
// lock, and may call any export. The outermost scope on a thread owns the
// queue; scopes inside it (and calls made from the callback while the lines
// are delivered, which open their own) share or start theirs.
class LogScope {
  public:
    LogScope() noexcept;
    ~LogScope();
    LogScope(const LogScope &) = delete;
    LogScope &operator=(const LogScope &) = delete;

    struct Queue;

  private:
    std::unique_ptr<Queue> queue_;  // only in the outermost scope
};

// The queue of the calling thread's current call; nullptr outside one.
LogScope::Queue *CurrentLogQueue() noexcept;

// On a worker thread the library starts during a call: while it lives, the
// thread's lines go to the queue of that call (taken from CurrentLogQueue on
// the thread that started the worker; nullptr logs at once).
class ForwardLog {
  public:
    explicit ForwardLog(LogScope::Queue *queue) noexcept;
    ~ForwardLog();
    ForwardLog(const ForwardLog &) = delete;
    ForwardLog &operator=(const ForwardLog &) = delete;

  private:
    LogScope::Queue *saved_;
};
inline void Warn(std::string_view text) {
    Log(Level::Warning, text);
}

// Records why the running request is about to fail and logs it as an
// error. The first cause of a request wins: later ones are consequences.
void NoteCause(Code code, std::string_view cause);
// The same for an exception caught inside a request: its text and kind.
void NoteException(const std::exception &e);

// One request of the C interface on this thread. On entry the causes of an
// earlier request are forgotten; Failed() makes the noted cause (or, when
// nothing more precise was noted, the request's own message) the thread's
// last error. A request inside a request shares the outer one's cause.
class Request {
  public:
    Request();
    ~Request();
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    // `code` is the kind when no cause was noted.
    void Failed(Code code, std::string_view message);

  private:
    bool outer_;
};

// A call of the C interface outside any request (a dataset or string list
// function) failed: `cause` and `code` become the thread's last error at
// once, and the cause is logged as an error. Never throws.
void CallFailed(Code code, std::string_view cause) noexcept;

// The exception being handled ends the call: its text and kind become the
// thread's last error (memory running out keeps a fixed text, since
// copying the exception's might fail too). Call only inside a catch
// handler. Never throws.
void CallFailedWithCurrentException() noexcept;

// The cause of the last failed request on this thread, "" when none failed.
// Valid until the next request on this thread fails.
const char *LastError();
// The code of that failure, Code::Ok when none failed.
Code LastErrorCode();

}  // namespace qrp::diag
