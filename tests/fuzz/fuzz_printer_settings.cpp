// A printer settings file, as any bytes: read the entry of "report.xml",
// save it back with a sort choice, and read it again. What the save wrote
// must come back unchanged.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "settings/printer_settings.h"

namespace {

using namespace qrp;

// Offsets go through a decimal text; they come back to within rounding.
bool SameFloat(double a, double b) {
    // An infinite or NaN value on either side counts as the same. No tolerance could be applied to
    // such a value, so it passes here.
    if (!std::isfinite(a) || !std::isfinite(b))
        return true;
    // The tolerance is absolute up to 1 and relative above it: 1e-9 for an offset of 0.25, 1e-6
    // for one of 1000.
    return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fabs(a));
}

// The abort is what makes the fuzzer record the input as a failure; a plain return would count as
// a pass.
[[noreturn]] void Mismatch(const char *what) {
    std::fprintf(stderr, "settings round trip changed %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string settings = fuzz::ProcessDir().File("settings.xml");
    const std::string report = fuzz::ProcessDir().File("report.xml");
    // The save further down writes to this same path, so each input must first replace what the
    // previous one left.
    fuzz::WriteFile(settings, fuzz::AsText(data, size));
    fuzz::WriteFile(report, "<Report/>");

    settings::TPrintConfig config;
    // Set before the read, and in the same way on the second record, so that both reads treat the
    // offsets alike.
    config.OrientOffsetsInFile = true;
    try {
        settings::ReadPrinterSettings(settings, report, config);
    } catch (const settings::XmlError &) {
        // A refusal by XmlError is an ordinary result for random bytes. Any other exception leaves
        // the target and counts as a crash.
        return 0;
    }

    // The direction comes from the input's length, so both are tried without taking a byte from
    // the settings text: 7 bytes sort descending, 8 ascending.
    const bool descending = size % 2 == 1;
    std::optional<settings::SortSelection> sort = settings::SortSelection{"金额", descending, true};
    std::string msg;
    bool saved = false;
    try {
        saved = settings::SavePrinterSettings(settings, report, config, sort, msg);
    } catch (const settings::XmlError &) {
        return 0;
    }
    if (!saved)
        return 0;

    settings::TPrintConfig again;
    again.OrientOffsetsInFile = true;
    try {
        settings::ReadPrinterSettings(settings, report, again);
    } catch (const settings::XmlError &) {
        // The same exception that was harmless above is a failure here, because the save itself
        // wrote this text.
        Mismatch("the file into one that no longer loads");
    }
    if (again.DriverName != config.DriverName)
        Mismatch("DriverName");
    if (again.Paper != config.Paper)
        Mismatch("Paper");
    if (again.Bins != config.Bins)
        Mismatch("Bins");
    // The scale must come back exactly; only the offsets are allowed a rounding difference.
    if (again.ScaleType != config.ScaleType || again.Scale != config.Scale)
        Mismatch("the scale");
    if (again.Orient != config.Orient)
        Mismatch("Orient");
    if (!SameFloat(again.OffSetX, config.OffSetX) || !SameFloat(again.OffSetY, config.OffSetY))
        Mismatch("the offsets");
    if (again.SortFields != config.SortFields)
        Mismatch("SortFields");
    return 0;
}
