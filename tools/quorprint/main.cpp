// quorprint: the command line over the report library. Each group of
// subcommands lives in a file of its own; this file only dispatches.
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "command.h"

namespace {

using quorprint::Group;

// The table drives both the help text and the dispatch: PrintHelp lists the rows in this order,
// and main compares the first argument with each name exactly, so abbreviations do not match. A
// new subcommand needs only a row here and its run function.
constexpr Group kGroups[] = {
    {"new", "write a report configuration for the columns of a CSV file or query",
     quorprint::RunNew},
    {"columns", "list and edit the columns of a report configuration", quorprint::RunColumns},
    {"settings", "show the print settings of a report", quorprint::RunSettings},
    {"print", "print a report", quorprint::RunPrint},
    {"preview", "show a report in the preview window", quorprint::RunPreview},
    {"setup", "edit the stored print settings of a report in the page setup dialog",
     quorprint::RunSetup},
    {"export", "write a report to a PDF file or PNG images", quorprint::RunExport},
    {"build", "build a report and save it as a template project", quorprint::RunBuild},
    {"printers", "list the printers with their papers and sources", quorprint::RunPrinters},
    {"check", "check a report configuration before printing it", quorprint::RunCheck},
    {"check-printer", "check the printers of a printer settings file", quorprint::RunCheckPrinter},
};

void PrintHelp() {
    std::printf(
        "Usage: quorprint COMMAND [ARGUMENTS...]\n"
        "       quorprint --version\n"
        "\n"
        "Commands:\n");
    size_t width = 0;
    // The longest name sets the column: "check-printer" has 13 characters, so "new" is padded with
    // ten spaces.
    for (const Group &g : kGroups)
        width = std::max(width, g.name.size());
    for (const Group &g : kGroups) {
        // Precision bounds each string_view by its size, because a view need not end in a null
        // character. The casts are needed since '*' takes an int.
        std::printf("  %-*.*s  %.*s\n", static_cast<int>(width), static_cast<int>(g.name.size()),
                    g.name.data(), static_cast<int>(g.summary.size()), g.summary.data());
    }
    std::printf(
        "\n"
        "'quorprint COMMAND --help' describes a command. Texts are UTF-8.\n"
        "Exit status: 0 done, 1 the library refused (its message is printed, and\n"
        "the precise cause on a second line) or check found problems, 2 wrong usage.\n"
        "Warnings (what would print silently wrong) go to standard error.\n");
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    quorprint::LogWarningsToStderr();
    if (args.empty()) {
        PrintHelp();
        // A bare call shows the same help as --help but ends with the usage status, so a script
        // notices the absent command.
        return quorprint::kExitUsage;
    }
    if (quorprint::IsHelp(args[0]) || args[0] == "help") {
        PrintHelp();
        return quorprint::kExitOk;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        std::printf("quorprint %s\n", QRP_VERSION);
        return quorprint::kExitOk;
    }
    for (const Group &g : kGroups) {
        // The command name is dropped, so in 'quorprint new --help' RunNew finds --help as its
        // args[0].
        if (g.name == args[0])
            return g.run(quorprint::Args(args).subspan(1));
    }
    std::fprintf(stderr, "quorprint: unknown command '%s'\nTry 'quorprint --help'.\n", argv[1]);
    return quorprint::kExitUsage;
}
