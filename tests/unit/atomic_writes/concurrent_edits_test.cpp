// Three processes edit one configuration (the columns' titles) and one
// printer settings file (an entry per report) at once, forty edits each:
// every edit must be in the file at the end. Without a lock around each
// read-modify-write, an editor writes back what it read before another's
// edit landed, and that edit is lost (each file stays well-formed).
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/column_edits.h"
#include "config/print_config.h"
#include "host/strings.h"
#include "settings/printer_settings.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProcesses = 3;
// With three processes this makes 120 edits per case. The children overlap only while each still
// has edits to do, so a much smaller count would give them less chance to collide.
constexpr int kEdits = 40;

std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Numbers the edits without overlap as long as edit stays below kEdits: process 2, edit 5 gives 2
// * 40 + 5, so F85. Two processes thus never touch the same entry, and a missing one cannot be
// blamed on a rival edit of the same name.
std::string FieldName(int process, int edit) {
    std::string name = "F";
    name += std::to_string(process * kEdits + edit);
    return name;
}

// One shared file and the way to edit it. The parent calls prepare before it forks, the children
// call edit, and the parent looks for each mark once they have ended.
struct EditCase {
    const char *name;
    std::function<void(const fs::path &dir)> prepare;
    // Edit `edit` of process `process`; false when the library refused it.
    std::function<bool(const fs::path &dir, int process, int edit)> edit;
    // The mark edit `edit` of process `process` leaves in the file.
    std::function<std::string(int process, int edit)> mark;
    // Relative to the folder; it must be the name that prepare and edit use.
    const char *file;
};

std::vector<EditCase> Cases() {
    return {
        {"column titles of one configuration",
         [](const fs::path &dir) {
             std::string xml =
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Title=\"并发\" "
                 "Type=\"RvCustom\">\n  <Band Type=\"DataView\">\n";
             // Every field starts with the title 旧, so no mark, which holds 新, is in the file
             // before its edit.
             for (int p = 0; p < kProcesses; ++p)
                 for (int e = 0; e < kEdits; ++e)
                     xml += "    <DataField Field=\"" + FieldName(p, e) +
                            "\" Title=\"旧\" Visible=\"1\" Length=\"20\" Type=\"RvString\"/>\n";
             xml += "  </Band>\n</Report>\n";
             std::ofstream(dir / "report.xml", std::ios::binary) << xml;
         },
         [](const fs::path &dir, int p, int e) {
             qrp::host::StringList titles;
             // For process 2, edit 5 this is "F85=新F85".
             titles.Add(FieldName(p, e) + "=新" + FieldName(p, e));
             std::string msg;
             return qrp::config::SetConfigFieldTitle((dir / "report.xml").string(), &titles, msg);
         },
         [](int p, int e) { return "Title=\"新" + FieldName(p, e) + "\""; }, "report.xml"},
        {"report entries of one printer settings file",
         [](const fs::path &dir) {
             // No entry exists yet, so here the edits must add entries, where the other case
             // changes existing ones.
             std::ofstream(dir / "settings.xml", std::ios::binary)
                 << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrinterSet/>\n";
         },
         [](const fs::path &dir, int p, int e) {
             qrp::config::TPrintConfig config;
             config.DriverName = "PDF";
             std::string msg;
             return qrp::settings::SavePrinterSettings((dir / "settings.xml").string(),
                                                       FieldName(p, e) + ".xml", config,
                                                       std::nullopt, msg);
         },
         [](int p, int e) { return "<Name>" + FieldName(p, e) + ".xml</Name>"; }, "settings.xml"},
    };
}

TEST(ConcurrentEdits, EveryEditOfEveryProcessLands) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("qrp-concurrent-edits-" + std::to_string(::getpid()));
    for (const EditCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        // Both cases share this folder, so each starts from an empty one.
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.prepare(dir);
        pid_t children[kProcesses];
        for (int p = 0; p < kProcesses; ++p) {
            children[p] = ::fork();
            if (children[p] == 0) {
                // A refused edit does not stop the child; it goes on competing for the file and
                // reports at the end.
                int refused = 0;
                for (int e = 0; e < kEdits; ++e)
                    refused += c.edit(dir, p, e) ? 0 : 1;
                ::_exit(refused == 0 ? 0 : 1);
            }
        }
        // All children must have ended before the file is read, or edits still to come would count
        // as lost.
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an edit was refused";
        }
        const std::string text = Read((dir / c.file).string());
        // A mark includes the characters that close the name, so F1 is not found inside F10.
        int lost = 0;
        for (int p = 0; p < kProcesses; ++p)
            for (int e = 0; e < kEdits; ++e)
                lost += text.find(c.mark(p, e)) == std::string::npos ? 1 : 0;
        EXPECT_EQ(lost, 0) << "edits lost of " << kProcesses * kEdits;
    }
    fs::remove_all(dir);
}

}  // namespace
