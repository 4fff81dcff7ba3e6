// quorprint setup: the page setup dialog for the print settings a printer
// settings file stores for one report, without a host application. What the
// user confirms is saved as the library saves it (the settings, then the
// report's column choices).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "api/windows_plugin.h"
#include "base/convert.h"
#include "command.h"
#include "config/print_config.h"
#include "job/windows.h"
#include "settings/printer_settings.h"

namespace quorprint {

namespace {

constexpr std::string_view kHelp =
    "Usage: quorprint setup --config C --settings S [--columns] [--pages N]\n"
    "\n"
    "Opens the page setup dialog on the print settings that printer settings\n"
    "file S stores for the report of configuration C (printer, paper, source,\n"
    "orientation, scale, offsets, and on the second tab the columns and the\n"
    "sort column), and saves what is confirmed: the settings into S, the\n"
    "column choices into C. Cancel changes nothing.\n"
    "\n"
    "  --columns     open on the columns tab (list and account reports)\n"
    "  --pages N     the report's page count, for the page range boxes\n"
    "\n"
    "Needs a display (DISPLAY or WAYLAND_DISPLAY; QT_QPA_PLATFORM=offscreen\n"
    "for scripts). Exit status: 0 saved, 1 cancelled or not saved, 2 wrong usage.\n";

// The error_code form does not throw: a missing path or one that cannot be examined gives false,
// and so does a directory.
bool IsFile(const std::string &path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// The order is arguments, files, stored settings, window, so that each error which needs no
// display is reported before one is asked for.
int RunSetup(Args args) {
    std::string config, settings;
    int tab = 0, pages = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Tested inside the loop, so help works at any place where an option is expected, but a
        // wrong argument in front of it is reported first.
        if (IsHelp(a)) {
            std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
            return kExitOk;
        }
        // One test for the three options with a value keeps each ++i below inside the arguments.
        // The next word is taken as it stands, even if it begins with "--".
        const bool takes_value = a == "--config" || a == "--settings" || a == "--pages";
        if (takes_value && i + 1 >= args.size())
            return UsageError(std::string(a) + " needs a value", "setup");
        if (a == "--config") {
            config = args[++i];
        } else if (a == "--settings") {
            settings = args[++i];
        } else if (a == "--pages") {
            // Zero is accepted and equals leaving the option out; a negative count or a text that
            // is not a number is a usage error.
            int32_t n = 0;
            if (!qrp::TryStrToInt(args[++i], n) || n < 0)
                return UsageError("--pages takes a page count", "setup");
            pages = n;
        } else if (a == "--columns") {
            // Tabs count from 0, so 1 opens the second one, with the columns.
            tab = 1;
        } else {
            return UsageError("unknown option '" + std::string(a) + "'", "setup");
        }
    }
    if (config.empty() || settings.empty())
        return UsageError("--config and --settings are required", "setup");
    if (!IsFile(config))
        return Failed("打印报表配置文件不存在！");
    if (!IsFile(settings))
        return Failed("打印配置文件不存在！");

    qrp::config::TPrintConfig record;
    record.OrientOffsetsInFile = true;  // as PrintReport reads and saves them
    try {
        qrp::settings::ReadPrinterSettings(settings, config, record);
    } catch (const std::exception &e) {
        return Failed(e.what());
    }

    // The windows are installed first, since the next call asks for them. It returns null when
    // none can be opened, and the pointer must be tested before use.
    qrp::api::InstallWindows();
    qrp::job::Windows *windows = qrp::job::OpenableWindows();
    if (!windows)
        return Failed("quorprint: 没有可用的显示（DISPLAY 或 WAYLAND_DISPLAY），无法打开页面设置");
    std::string msg;
    // The dialog starts from the record read above. Its outcome comes in two parts, the result and
    // msg, and msg may be a code and not a text.
    const bool ok = windows->ShowPageSetup(settings, config, pages, 0, 0, record, msg, tab);
    // "1" stands for a cancel and is tested before ok, so a cancel is reported as such whatever
    // the result says.
    if (msg == "1") {
        std::fprintf(stderr, "quorprint: 已取消，打印设置没有改变\n");
        return kExitFailed;
    }
    // "0" is a code as well and gets a text of its own; any other message is shown unchanged.
    if (!ok)
        return Failed(msg == "0" ? "quorprint: 打印设置没有保存" : msg.c_str());
    std::printf("已保存：%s\n", settings.c_str());
    return kExitOk;
}

}  // namespace quorprint
