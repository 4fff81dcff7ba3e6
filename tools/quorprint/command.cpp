#include "command.h"

#include <cstdio>
#include <cstdlib>

namespace quorprint {

bool IsHelp(std::string_view arg) {
    return arg == "--help" || arg == "-h";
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

int FailedFree(char *msg) {
    const int status = Failed(msg);
    std::free(msg);
    return status;
}

}  // namespace quorprint
