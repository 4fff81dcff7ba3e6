// quorprint settings: what the library reads from a printer settings file.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "base/convert.h"
#include "command.h"
#include "config/print_config.h"
#include "settings/printer_settings.h"

namespace quorprint {

namespace {

constexpr std::string_view kHelp =
    "Usage: quorprint settings show [--no-orient-offsets] SETTINGS CONFIG\n"
    "\n"
    "Prints the print settings that a print request of the report CONFIG reads\n"
    "from the printer settings file SETTINGS (the entry named by CONFIG's file\n"
    "name), one \"Field: value\" line each. With --no-orient-offsets the\n"
    "orientation and offsets are not read from the file, as for the requests\n"
    "that pass their own.\n";

// The returned kExitOk suits a user who asked for help; RunSettings drops it when it shows the
// help for a missing subcommand.
int Help() {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    return kExitOk;
}

// Joins direction and field name, with a semicolon between entries: "0" with NAME and "1" with
// DATE give "0NAME;1DATE", the form that --sort takes. No fields give an empty text.
std::string SortText(const qrp::config::TSortFields &fields) {
    std::string text;
    for (const qrp::config::TSort &sort : fields) {
        if (!text.empty())
            text += ';';
        text += sort.Direction + sort.FieldName;
    }
    return text;
}

// The casts hand printf the int that %d requires, whatever integer or enumeration type a field
// has, so enumerations appear as their numbers.
void Print(const qrp::config::TPrintConfig &c) {
    auto yes_no = [](bool b) { return b ? "true" : "false"; };
    std::printf("Valid: %s\n", yes_no(c.Valid));
    std::printf("DriverName: %s\n", c.DriverName.c_str());
    std::printf("Paper: %s\n", c.Paper.c_str());
    std::printf("Bins: %s\n", c.Bins.c_str());
    std::printf("Orient: %d\n", static_cast<int>(c.Orient));
    std::printf("ScaleType: %d\n", static_cast<int>(c.ScaleType));
    std::printf("Scale: %d\n", static_cast<int>(c.Scale));
    std::printf("RangeType: %d\n", static_cast<int>(c.RangeType));
    std::printf("PageFrom: %d\n", static_cast<int>(c.PageFrom));
    std::printf("PageTo: %d\n", static_cast<int>(c.PageTo));
    std::printf("Copies: %d\n", static_cast<int>(c.Copies));
    std::printf("OffSetY: %s\n", qrp::FloatToStr(c.OffSetY).c_str());
    std::printf("OffSetX: %s\n", qrp::FloatToStr(c.OffSetX).c_str());
    std::printf("PaperLength: %s\n", qrp::FloatToStr(c.PaperLength).c_str());
    std::printf("PaperWidth: %s\n", qrp::FloatToStr(c.PaperWidth).c_str());
    std::printf("OrientOffsetsInFile: %s\n", yes_no(c.OrientOffsetsInFile));
    std::printf("SortFields: %s\n", SortText(c.SortFields).c_str());
}

// The flag is recognised only directly after "show". Behind the file names it counts as a third
// argument and ends in the usage error.
int Show(Args args) {
    bool orient_offsets = true;
    if (!args.empty() && args[0] == "--no-orient-offsets") {
        orient_offsets = false;
        // With the flag cut off, the count below and the positions 0 and 1 are the same for both
        // forms of the command.
        args = args.subspan(1);
    }
    if (args.size() != 2)
        return UsageError("settings show takes SETTINGS and CONFIG", "settings");
    qrp::config::TPrintConfig config;
    // Has to be set before the read, because it tells the reader whether orientation and offsets
    // come from the file. Print shows the same field afterwards.
    config.OrientOffsetsInFile = orient_offsets;
    // A failed read becomes an error message and a failure status. Print stands behind the block,
    // so a half-filled record is not shown.
    try {
        qrp::settings::ReadPrinterSettings(std::string(args[0]), std::string(args[1]), config);
    } catch (const std::exception &e) {
        return Failed(e.what());
    }
    Print(config);
    return kExitOk;
}

}  // namespace

int RunSettings(Args args) {
    // The help is shown here too, but the status is that of wrong usage, so a script notices the
    // missing subcommand.
    if (args.empty()) {
        Help();
        return kExitUsage;
    }
    // Help wins at any position, even after an unknown subcommand, because it is looked for before
    // args[0] is examined.
    if (std::any_of(args.begin(), args.end(), IsHelp))
        return Help();
    if (args[0] == "show")
        return Show(args.subspan(1));
    return UsageError("unknown settings subcommand '" + std::string(args[0]) + "'", "settings");
}

}  // namespace quorprint
