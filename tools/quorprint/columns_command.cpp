// quorprint columns: the configuration editing exports of the library.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "command.h"
#include "quorreportprint.h"

namespace quorprint {

namespace {

constexpr std::string_view kHelp =
    "Usage: quorprint columns SUBCOMMAND CONFIG [ARGUMENTS...]\n"
    "\n"
    "Lists and edits the columns of a list or account report configuration\n"
    "(the children of its DataView band, numbered from 1).\n"
    "\n"
    "Subcommands:\n"
    "  list [--fields] CONFIG          one line per column: number, 1 shown or 0 hidden,\n"
    "                                  title; with --fields the FIELD=TITLE lines instead\n"
    "  visible CONFIG STATES           show or hide every column: one 0 or 1 per column\n"
    "  titles CONFIG FIELD=TITLE...    rename the columns of the named dataset fields\n"
    "  index-titles CONFIG N=TITLE...  rename the columns at the given numbers\n"
    "\n"
    "A file is written only when the whole edit succeeds.\n";

// Owns a message that the library allocates through the char ** it is given. The destructor frees
// it on every return path, and freeing the null of a call that left no message does nothing.
struct Message {
    char *text = nullptr;
    ~Message() { std::free(text); }
};

// Lets unique_ptr give a list back through the library that made it.
struct ListDeleter {
    void operator()(QrpStrings *p) const { qrp_strings_free(p); }
};
using List = std::unique_ptr<QrpStrings, ListDeleter>;

// A string_view need not end in a zero byte, which the library's const char * parameters rely on.
// The temporary string lives until the call it is passed to has returned.
std::string Text(std::string_view s) {
    return std::string(s);
}

int Help() {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    return kExitOk;
}

int List_(Args args) {
    bool fields = false;
    if (!args.empty() && args[0] == "--fields") {
        fields = true;
        args = args.subspan(1);
    }
    if (args.size() != 1)
        return UsageError("columns list takes one CONFIG", "columns");
    QrpStrings *list = nullptr;
    QrpStrings *map = nullptr;
    Message msg;
    bool ok = GetConfigFieldList(Text(args[0]).c_str(), &list, &map, &msg.text);
    // Both lists get their owners before ok is looked at, so whatever the call has handed out is
    // freed on the failure path too.
    List owned_list(list);
    List owned_map(map);
    if (!ok)
        return FailedWithCause(msg.text);
    if (fields) {
        for (int i = 0; i < qrp_strings_count(map); ++i)
            std::printf("%s\n", qrp_strings_get(map, i));
        return kExitOk;
    }
    for (int i = 0; i < qrp_strings_count(list); ++i) {
        // Each line is the visibility flag directly followed by the title.
        const char *line = qrp_strings_get(list, i);
        // The line "1Amount" of the third column prints as 3, 1 and Amount, separated by tabs.
        std::printf("%d\t%c\t%s\n", i + 1, line[0], line + 1);
    }
    return kExitOk;
}

int Visible(Args args) {
    if (args.size() != 2)
        return UsageError("columns visible takes CONFIG and STATES", "columns");
    Message msg;
    if (!SetConfigFieldList(Text(args[0]).c_str(), Text(args[1]).c_str(), &msg.text))
        return FailedWithCause(msg.text);
    return kExitOk;
}

// Shared by titles and index-titles, which differ in the library function passed as edit. All the
// NAME=TITLE arguments are looked at before edit is called, so one without an equals sign leaves
// the configuration untouched.
int Titles(Args args, bool (*edit)(const char *, QrpStrings *, char **), std::string_view what) {
    if (args.size() < 2) {
        return UsageError("columns " + Text(what) + " takes CONFIG and at least one NAME=TITLE",
                          "columns");
    }
    List titles(qrp_strings_new());
    if (!titles)
        return Failed("out of memory");
    for (std::string_view line : args.subspan(1)) {
        if (line.find('=') == std::string_view::npos) {
            std::string text(1, '\'');
            text.append(line).append("' is not NAME=TITLE");
            return UsageError(text, "columns");
        }
        qrp_strings_add(titles.get(), Text(line).c_str());
    }
    Message msg;
    if (!edit(Text(args[0]).c_str(), titles.get(), &msg.text))
        return FailedWithCause(msg.text);
    return kExitOk;
}

}  // namespace

int RunColumns(Args args) {
    if (args.empty()) {
        // Without a subcommand the help is printed, yet the status is that of wrong usage, so a
        // script sees the call as failed.
        Help();
        return kExitUsage;
    }
    // Looked for before the dispatch, so help wins wherever it stands: "titles CONFIG --help"
    // edits nothing.
    if (std::any_of(args.begin(), args.end(), IsHelp))
        return Help();
    std::string_view sub = args[0];
    Args rest = args.subspan(1);
    if (sub == "list")
        return List_(rest);
    if (sub == "visible")
        return Visible(rest);
    if (sub == "titles")
        return Titles(rest, SetConfigFieldTitle, sub);
    if (sub == "index-titles")
        return Titles(rest, SetConfigIndexTitle, sub);
    return UsageError("unknown columns subcommand '" + Text(sub) + "'", "columns");
}

}  // namespace quorprint
