// The command groups of quorprint ("columns", "settings", ...) and what they
// share: each group parses its own arguments and returns the exit status.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorprint {

// Exit statuses: 0 done, 1 the library refused (its message is printed),
// 2 the command line itself is wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

using Args = std::span<const std::string_view>;

struct Group {
    std::string_view name;
    std::string_view summary;
    int (*run)(Args args);  // args after the group name
};

int RunColumns(Args args);
int RunSettings(Args args);
int RunPrint(Args args);
int RunPreview(Args args);
int RunBuild(Args args);
int RunExport(Args args);
int RunPrinters(Args args);
int RunCheck(Args args);
int RunCheckPrinter(Args args);
int RunSetup(Args args);
int RunNew(Args args);

bool IsHelp(std::string_view arg);
// The value of the option at args[i], taken into out (i moves to it). False
// when it is missing: at the end, or the next argument is another option
// ("--config --settings S").
bool TakeOptionValue(Args args, size_t &i, std::string &out);
// "quorprint: OPTION needs WHAT": the value is missing, naming the option
// that stood in its place.
int MissingValue(Args args, size_t i, std::string_view what, std::string_view help_command);
// Prints "quorprint: <text>" and a hint to stderr; returns kExitUsage.
int UsageError(std::string_view text, std::string_view help_command);
// Prints the library's message to stderr (if any) and returns kExitFailed.
int Failed(const char *msg);
// The same for a message the library allocated, which it frees.
int FailedFree(char *msg);
// Failed, then the precise cause of the failed request (qrp_last_error) on a
// second line when it says more than the message.
int FailedWithCause(const char *msg);
int FailedWithCauseFree(char *msg);
// The library's warnings go to stderr, one "警告：" line each.
void LogWarningsToStderr();

}  // namespace quorprint
