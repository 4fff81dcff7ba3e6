/*
 * Holds the argument and error helpers that the command groups share. The error helpers print to
 * stderr and hand back the exit status, so a caller can report and return in one statement. They
 * build on each other: MissingValue ends in UsageError, and the Failed variants all go through
 * Failed.
 */
#include "command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorreportprint.h"

namespace quorprint {

bool IsHelp(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

bool TakeOptionValue(Args args, size_t &i, std::string &out) {
    // i moves only on success, so after a false return args[i] is still the option that
    // MissingValue names. A value such as "-5" is accepted, since only a double dash marks an
    // option.
    if (i + 1 >= args.size() || args[i + 1].starts_with("--"))
        return false;
    out = std::string(args[++i]);
    return true;
}

int MissingValue(Args args, size_t i, std::string_view what, std::string_view help_command) {
    std::string text = std::string(args[i]) + " needs " + std::string(what);
    if (i + 1 < args.size())
        text += " (its value is missing before '" + std::string(args[i + 1]) + "')";
    return UsageError(text, help_command);
}

int UsageError(std::string_view text, std::string_view help_command) {
    std::fprintf(stderr, "quorprint: %.*s\nTry 'quorprint %.*s --help'.\n",
                 static_cast<int>(text.size()), text.data(), static_cast<int>(help_command.size()),
                 help_command.data());
    return kExitUsage;
}

int Failed(const char *msg) {
    if (msg && *msg)
        std::fprintf(stderr, "%s\n", msg);
    return kExitFailed;
}

int FailedWithCause(const char *msg) {
    Failed(msg);
    const char *cause = qrp_last_error();
    // The cause is dropped when it equals the message, which would otherwise appear twice.
    if (cause && *cause && (!msg || std::strcmp(cause, msg) != 0))
        std::fprintf(stderr, "%s\n", cause);
    return kExitFailed;
}

int FailedWithCauseFree(char *msg) {
    const int status = FailedWithCause(msg);
    std::free(msg);
    return status;
}

void LogWarningsToStderr() {
    qrp_set_log(
        [](void *, int level, const char *text) {
            // Messages of other levels are dropped.
            if (level == QRP_LOG_WARNING)
                std::fprintf(stderr, "警告：%s\n", text);
        },
        nullptr);
}

int FailedFree(char *msg) {
    const int status = Failed(msg);
    std::free(msg);
    return status;
}

}  // namespace quorprint
