// A report configuration, as any bytes, through the column exports on a copy
// in a private directory: list the columns, flip their visibility, rename
// them by field and by position, and list them again. A visibility change
// that reports success must show in the next listing, titles untouched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/column_edits.h"
#include "fuzz_support.h"
#include "host/strings.h"

namespace {

using namespace qrp;

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "column exports: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string file = fuzz::ProcessDir().File("report.xml");
    fuzz::WriteFile(file, fuzz::AsText(data, size));

    std::string msg;
    config::HasColumnInfo(file, msg);
    config::IsPositionConfig(file, msg);
    config::IsModelConfig(file, msg);

    host::StringList list, map;
    if (!config::GetConfigFieldList(file, list, map, msg))
        return 0;

    // Every column's flag flipped.
    std::string states;
    for (const std::string &line : list.Lines())
        states += line.starts_with("1") ? '0' : '1';
    if (!states.empty() && config::SetConfigFieldList(file, states, msg)) {
        host::StringList after, after_map;
        if (!config::GetConfigFieldList(file, after, after_map, msg))
            Fail("a saved configuration no longer lists");
        if (after.Count() != list.Count())
            Fail("the column count changed");
        for (int i = 0; i < list.Count(); ++i) {
            const std::string &before = list[i];
            const std::string &now = after[i];
            // Columns that are not elements keep "0" and no title.
            if (before == "0" && now == "0")
                continue;
            if (now.substr(1) != before.substr(1))
                Fail("a title changed");
            if (now[0] != states[static_cast<size_t>(i)])
                Fail("a visibility change did not show");
        }
    }

    // Each field renamed after its title, then the first columns by number.
    host::StringList titles, indexed;
    for (int i = 0; i < map.Count(); ++i)
        titles.Add(std::string(map.Name(i)) + "=" + std::string(map.ValueFromIndex(i)) + "·");
    for (int i = 1; i <= list.Count() && i <= 3; ++i)
        indexed.Add(std::to_string(i) + "=第" + std::to_string(i) + "列");
    config::SetConfigFieldTitle(file, &titles, msg);
    config::SetConfigIndexTitle(file, &indexed, msg);
    host::StringList last, last_map;
    config::GetConfigFieldList(file, last, last_map, msg);
    return 0;
}
