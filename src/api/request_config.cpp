/*
 * Reads a request's printer settings in two separate passes that share no state. StoredPrinterOf
 * goes first and swallows failures, since it only yields a printer name; ReadRequestConfig then
 * fills a fresh record, warns about a missing file and lays the caller's values on top.
 */
#include "api/request_config.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/diagnostics.h"
#include "config/helpers.h"
#include "settings/printer_settings.h"

namespace qrp::api {

namespace {
// Offsets beyond 200 mm either way are cut to it; a value that is not a
// number moves nothing.
double ClampOffset(double v) {
    // Tested first because NaN fails both comparisons below and would pass through unchanged; -250
    // becomes -200.
    if (std::isnan(v))
        return 0;
    if (v < -200)
        v = -200;
    if (v > 200)
        v = 200;
    return v;
}
}  // namespace

std::string StoredPrinterOf(const std::string &settings_file, const std::string &config_file) {
    // The error_code overload keeps the file test, which stands outside the try, from throwing on
    // file system errors.
    std::error_code ec;
    if (settings_file.empty() || !std::filesystem::is_regular_file(settings_file, ec))
        return {};
    try {
        config::TPrintConfig config;
        settings::ReadPrinterSettings(settings_file, config_file, config);
        return config.Valid ? config.DriverName : std::string();
    } catch (const std::exception &) {
        return {};
    }
}

config::TPrintConfig ReadRequestConfig(const std::string &settings_file,
                                       const std::string &config_file,
                                       const CallerOverrides *overrides) {
    config::TPrintConfig config;
    config.SortFields.clear();
    config.OrientOffsetsInFile = overrides == nullptr;
    std::error_code ec;
    if (settings_file.empty())
        diag::Warn("没有指定打印机设置文件，按默认设置打印");
    else if (!std::filesystem::is_regular_file(settings_file, ec))
        diag::Warn("打印机设置文件不存在：" + settings_file + "，按默认设置打印");
    settings::ReadPrinterSettings(settings_file, config_file, config);
    if (!overrides)
        return config;

    // Applied after the read, so the caller's values win over stored ones, even when they are 0.
    config.OffSetX = ClampOffset(overrides->offset_x);
    config.OffSetY = ClampOffset(overrides->offset_y);
    config.Orient = overrides->orientation;
    if (overrides->options) {
        const std::string sort(overrides->options->Value("SortFields"));
        // An absent or empty entry keeps the stored sort order.
        if (!sort.empty()) {
            config.SortFields.clear();
            config::ParseSortFields(config.SortFields, sort);
        }
        // Given an options list, anything but exactly "1" turns this off, whatever the read left
        // there.
        config.StrictPrinter = overrides->options->Value("StrictPrinter") == "1";
    }
    return config;
}

}  // namespace qrp::api
