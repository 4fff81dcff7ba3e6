#include "base/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

namespace qrp::diag {

namespace {

struct ThreadState {
    std::string cause;  // of the running request
    Code cause_code = Code::Ok;
    std::string last;  // of the last failed request
    Code last_code = Code::Ok;
    int depth = 0;
};

// Short enough to live inside the string itself: setting it needs no memory.
constexpr const char *kOutOfMemory = "内存不足";

ThreadState &State() {
    thread_local ThreadState state;
    return state;
}

// The log is set by the host once and read on every warning; the lock keeps
// the function and its context together when threads log.
struct LogSink {
    std::mutex lock;
    LogFunction log = nullptr;
    void *ctx = nullptr;
    Capture *capture = nullptr;  // takes every line while it lives
};

// Where this thread's lines wait: the queue of its own call, or of the call
// that started it (a worker).
thread_local LogScope::Queue *t_queue = nullptr;
thread_local LogScope::Queue *t_forward = nullptr;

LogSink &Sink() {
    static LogSink sink;
    return sink;
}

bool LogToStderr() {
    // The environment is read once, on the first call; later changes to QRP_LOG have no effect.
    static const bool on = [] {
        const char *v = std::getenv("QRP_LOG");
        return v && std::strcmp(v, "stderr") == 0;
    }();
    return on;
}

// A line as the host receives it, a C string: a NUL byte inside (a CSV cell
// may hold one) is written \0, so the line is not cut where it stands.
std::string CText(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        if (c == '\0')
            line += "\\0";
        else
            line += c;
    }
    return line;
}

}  // namespace

void SetLog(LogFunction log, void *ctx) {
    LogSink &sink = Sink();
    std::lock_guard<std::mutex> hold(sink.lock);
    sink.log = log;
    sink.ctx = log ? ctx : nullptr;
}

Capture::Capture() {
    LogSink &sink = Sink();
    std::lock_guard<std::mutex> hold(sink.lock);
    saved_ = sink.capture;
    sink.capture = this;
}

Capture::~Capture() {
    LogSink &sink = Sink();
    std::lock_guard<std::mutex> hold(sink.lock);
    sink.capture = saved_;
}

struct LogScope::Queue {
    std::mutex lock;
    std::vector<std::pair<Level, std::string>> lines;
};

LogScope::LogScope() noexcept {
    if (t_queue)
        return;
    try {
        queue_ = std::make_unique<Queue>();
    } catch (...) {
        return;  // no memory for a queue: this call logs at once
    }
    t_queue = queue_.get();
}

LogScope::~LogScope() {
    if (!queue_)
        return;
    t_queue = nullptr;
    // Workers have ended with the call; the lock only orders their writes.
    std::vector<std::pair<Level, std::string>> lines;
    {
        std::lock_guard<std::mutex> hold(queue_->lock);
        lines.swap(queue_->lines);
    }
    queue_.reset();
    for (const auto &[level, text] : lines) {
        try {
            Log(level, text);
        } catch (...) {
            // A line that cannot be delivered is dropped; the call's result stands.
        }
    }
}

LogScope::Queue *CurrentLogQueue() noexcept {
    return t_forward ? t_forward : t_queue;
}

ForwardLog::ForwardLog(LogScope::Queue *queue) noexcept : saved_(t_forward) {
    t_forward = queue;
}

ForwardLog::~ForwardLog() {
    t_forward = saved_;
}

void Log(Level level, std::string_view text) {
    LogSink &sink = Sink();
    std::unique_lock<std::mutex> hold(sink.lock);
    if (sink.capture) {
        sink.capture->lines.emplace_back(level, std::string(text));
        return;
    }
    if (LogScope::Queue *queue = CurrentLogQueue()) {
        hold.unlock();
        std::lock_guard<std::mutex> wait(queue->lock);
        queue->lines.emplace_back(level, std::string(text));
        return;
    }
    if (sink.log) {
        const LogFunction log = sink.log;
        void *ctx = sink.ctx;
        hold.unlock();  // the host may log or call back into the library
        const std::string line = CText(text);
        log(ctx, static_cast<int>(level), line.c_str());
        return;
    }
    hold.unlock();
    if (LogToStderr()) {
        const std::string line = CText(text);
        std::fprintf(stderr, "quorreportprint: %s%s\n", level == Level::Error ? "错误：" : "警告：",
                     line.c_str());
    }
}

const char *CodeName(int code) {
    static constexpr const char *kNames[] = {
        "QRP_OK",
        "QRP_ERROR_INTERNAL",
        "QRP_ERROR_OUT_OF_MEMORY",
        "QRP_ERROR_INVALID_ARGUMENT",
        "QRP_ERROR_FILE_MISSING",
        "QRP_ERROR_IO",
        "QRP_ERROR_XML_MALFORMED",
        "QRP_ERROR_TEMPLATE",
        "QRP_ERROR_DATA",
        "QRP_ERROR_LIMIT",
        "QRP_ERROR_NO_PRINTER",
        "QRP_ERROR_PRINT_FAILED",
        "QRP_ERROR_CANCELLED",
        "QRP_ERROR_NO_WINDOW",
    };
    static_assert(std::size(kNames) == static_cast<std::size_t>(kLastCode) + 1,
                  "every code has a name");
    if (code < 0 || code > static_cast<int>(kLastCode))
        return "QRP_ERROR_UNKNOWN";
    return kNames[code];
}

Code CodeOf(const std::exception &e) {
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return Code::OutOfMemory;
    if (const auto *coded = dynamic_cast<const Error *>(&e))
        return coded->code();
    if (dynamic_cast<const std::length_error *>(&e))
        return Code::Limit;
    return Code::Internal;
}

void NoteCause(Code code, std::string_view cause) {
    if (cause.empty())
        return;
    ThreadState &state = State();
    if (state.depth > 0 && !state.cause.empty())
        return;
    state.cause = std::string(cause);
    state.cause_code = code == Code::Ok ? Code::Internal : code;
    Log(Level::Error, cause);
}

void NoteException(const std::exception &e) {
    if (dynamic_cast<const std::bad_alloc *>(&e)) {
        NoteCause(Code::OutOfMemory, kOutOfMemory);
        return;
    }
    NoteCause(CodeOf(e), e.what());
}

void CallFailed(Code code, std::string_view cause) noexcept {
    ThreadState &state = State();
    state.last_code = code == Code::Ok ? Code::Internal : code;
    try {
        state.last.assign(cause.data(), cause.size());
    } catch (...) {
        state.last = kOutOfMemory;
        state.last_code = Code::OutOfMemory;
        return;
    }
    try {
        Log(Level::Error, cause);
    } catch (...) {
        // The log is a courtesy; the failure itself is recorded.
    }
}

void CallFailedWithCurrentException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        CallFailed(Code::OutOfMemory, kOutOfMemory);
    } catch (const std::exception &e) {
        CallFailed(CodeOf(e), e.what());
    } catch (...) {
        CallFailed(Code::Internal, "内部错误：未知的异常");
    }
}

Request::Request() : outer_(State().depth == 0) {
    ThreadState &state = State();
    if (outer_) {
        state.cause.clear();
        state.cause_code = Code::Ok;
    }
    ++state.depth;
}

Request::~Request() {
    ThreadState &state = State();
    --state.depth;
    if (outer_) {
        state.cause.clear();
        state.cause_code = Code::Ok;
    }
}

void Request::Failed(Code code, std::string_view message) {
    ThreadState &state = State();
    if (!state.cause.empty()) {
        state.last = state.cause;
        state.last_code = state.cause_code;
    } else {
        state.last = std::string(message);
        state.last_code = code == Code::Ok ? Code::Internal : code;
    }
}

const char *LastError() {
    return State().last.c_str();
}

Code LastErrorCode() {
    return State().last_code;
}

}  // namespace qrp::diag
