/*
 * Keeps the cause of a failed request per thread and the log per process. A Request opens on the
 * thread, NoteCause stores the first cause and logs it, and Failed copies it into the last error.
 * That copy outlives the Request, whose outermost destructor clears the cause, so LastError can be
 * read afterwards.
 */
#include "base/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qrp::diag {

namespace {

struct ThreadState {
    std::string cause;  // of the running request
    std::string last;   // of the last failed request
    int depth = 0;
};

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
};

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
    saved_log_ = sink.log;
    saved_ctx_ = sink.ctx;
    // The lambda captures nothing, so it converts to a plain function pointer; the object travels
    // as the context instead.
    sink.log = [](void *self, int level, const char *text) {
        static_cast<Capture *>(self)->lines.emplace_back(static_cast<Level>(level), text);
    };
    sink.ctx = this;
}

Capture::~Capture() {
    LogSink &sink = Sink();
    std::lock_guard<std::mutex> hold(sink.lock);
    // Puts back what the constructor found, so nested captures must end in reverse order.
    sink.log = saved_log_;
    sink.ctx = saved_ctx_;
}

void Log(Level level, std::string_view text) {
    LogSink &sink = Sink();
    std::unique_lock<std::mutex> hold(sink.lock);
    if (sink.log) {
        const LogFunction log = sink.log;
        void *ctx = sink.ctx;
        hold.unlock();  // the host may log or call back into the library
        // The view need not end in a null byte, but the callback takes a C string.
        const std::string line(text);
        log(ctx, static_cast<int>(level), line.c_str());
        return;
    }
    hold.unlock();
    if (LogToStderr()) {
        std::fprintf(stderr, "quorreportprint: %s%.*s\n",
                     level == Level::Error ? "错误：" : "警告：", static_cast<int>(text.size()),
                     text.data());
    }
}

void NoteCause(std::string_view cause) {
    if (cause.empty())
        return;
    ThreadState &state = State();
    // Outside a request a new cause replaces the old one, since no first cause has to be kept.
    if (state.depth > 0 && !state.cause.empty())
        return;
    state.cause = std::string(cause);
    Log(Level::Error, cause);
}

// outer_ is set before the depth grows, so a nested Request sees a depth above 0 and leaves the
// cause alone.
Request::Request() : outer_(State().depth == 0) {
    ThreadState &state = State();
    if (outer_)
        state.cause.clear();
    ++state.depth;
}

Request::~Request() {
    ThreadState &state = State();
    --state.depth;
    if (outer_)
        state.cause.clear();
}

void Request::Failed(std::string_view message) {
    ThreadState &state = State();
    if (!state.cause.empty())
        state.last = state.cause;
    else
        state.last = std::string(message);
}

const char *LastError() {
    return State().last.c_str();
}

}  // namespace qrp::diag
