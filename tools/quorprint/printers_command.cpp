// quorprint printers / check-printer: the printers the library sees, and the
// status check over the printers of a settings file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "device/printer_device.h"
#include "quorreportprint.h"

namespace quorprint {

namespace {

constexpr std::string_view kPrintersHelp =
    "Usage: quorprint printers\n"
    "\n"
    "Lists every printer (CUPS and the built-in \"PDF\", as QRP_PRINTERS selects)\n"
    "with its papers (name, Windows code, size in mm), sources and status.\n";

constexpr std::string_view kCheckHelp =
    "Usage: quorprint check-printer SETTINGS\n"
    "\n"
    "Checks the printers that the printer settings file SETTINGS names and\n"
    "prints the library's message when none of them is ready.\n";

// The order of the tests matters: the status word counts only for a printer that was both opened
// and queried. Opened and queried with word 0 gives "就绪", with another value "不可用"; without opened
// the answer is "找不到", whatever the other fields hold.
const char *StatusText(const qrp::device::PrinterStatus &status) {
    if (!status.opened)
        return "找不到";
    if (!status.queried)
        return "没有联机";
    return status.status_word == 0 ? "就绪" : "不可用";
}

}  // namespace

int RunPrinters(Args args) {
    if (!args.empty() && IsHelp(args[0])) {
        std::fwrite(kPrintersHelp.data(), 1, kPrintersHelp.size(), stdout);
        return kExitOk;
    }
    if (!args.empty())
        return UsageError("printers takes no arguments", "printers");
    const auto printers = qrp::device::PrinterDevice::Instance().DescribePrinters();
    // Having no printer counts as a failure, so a script can tell it from the exit status without
    // reading the text.
    if (printers.empty()) {
        std::printf("当前系统没有安装打印机！\n");
        return kExitFailed;
    }
    for (const auto &p : printers) {
        // The current printer is marked with "* "; the others get two spaces so that the names
        // stay in one column.
        std::printf("%s%s  [%s]  %s\n", p.current ? "* " : "  ", p.display_name.c_str(),
                    p.backend.c_str(), StatusText(p.status));
        // A printer may come without capabilities. Its name and status are printed by then, and
        // only the detail lines are left out.
        if (!p.caps)
            continue;
        // Sizes are stored in tenths of a millimetre: 2100 by 2970 prints as 210.0 x 297.0.
        // Dividing by 10.0 and not by 10 keeps the fraction, so 2159 gives 215.9.
        for (const auto &paper : p.caps->papers) {
            std::printf("      纸张 %-12s %4d  %.1f x %.1f mm\n", paper.name.c_str(), paper.code,
                        paper.width / 10.0, paper.length / 10.0);
        }
        for (const auto &source : p.caps->sources)
            std::printf("      纸源 %-12s %4d\n", source.name.c_str(), source.code);
        std::printf("      分辨率 %d x %d dpi\n", p.caps->resolution.x, p.caps->resolution.y);
    }
    return kExitOk;
}

int RunCheckPrinter(Args args) {
    if (!args.empty() && IsHelp(args[0])) {
        std::fwrite(kCheckHelp.data(), 1, kCheckHelp.size(), stdout);
        return kExitOk;
    }
    if (args.size() != 1)
        return UsageError("check-printer needs SETTINGS", "check-printer");
    // Copied into a string because the export takes a C string.
    const std::string settings(args[0]);
    char *msg = nullptr;
    const bool ok = CheckPrinter(settings.c_str(), &msg);
    if (!ok) {
        // A failure may come with a null or empty message, and the user would then see no reason,
        // so a general text stands in. msg is still handed to FailedFree in either case.
        if (!msg || !*msg)
            std::fprintf(stderr, "没有可用的打印机\n");
        return FailedFree(msg);
    }
    std::printf("打印机就绪\n");
    // After a success the message is released without being shown.
    std::free(msg);
    return kExitOk;
}

}  // namespace quorprint
