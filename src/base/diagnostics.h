// Diagnostics for a host's developer and the command line: the precise cause
// of a failed request (file, line, component) and warnings about what would
// print silently wrong. The exports keep their short user-facing messages;
// the causes travel beside them.
//
// The cause of the last failed request is kept per calling thread; the log
// (a callback of the host, or standard error with QRP_LOG=stderr) is
// process-wide.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrp::diag {

enum class Level : int { Warning = 1, Error = 2 };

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
    LogFunction saved_log_;
    void *saved_ctx_;
};

// Hands one line to the log.
void Log(Level level, std::string_view text);
inline void Warn(std::string_view text) {
    Log(Level::Warning, text);
}

// Records why the running request is about to fail and logs it as an
// error. The first cause of a request wins: later ones are consequences.
void NoteCause(std::string_view cause);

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

    void Failed(std::string_view message);

  private:
    bool outer_;
};

// The cause of the last failed request on this thread, "" when none failed.
// Valid until the next request on this thread fails.
const char *LastError();

}  // namespace qrp::diag
