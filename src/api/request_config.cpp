#include "api/request_config.h"

#include <cmath>

#include "config/helpers.h"
#include "settings/printer_settings.h"

namespace qrp::api {

namespace {
// Offsets beyond 200 mm either way are cut to it; a value that is not a
// number moves nothing.
double ClampOffset(double v) {
    if (std::isnan(v))
        return 0;
    if (v < -200)
        v = -200;
    if (v > 200)
        v = 200;
    return v;
}
}  // namespace

config::TPrintConfig ReadRequestConfig(const std::string &settings_file,
                                       const std::string &config_file,
                                       const CallerOverrides *overrides) {
    config::TPrintConfig config;
    config.SortFields.clear();
    config.OrientOffsetsInFile = overrides == nullptr;
    settings::ReadPrinterSettings(settings_file, config_file, config);
    if (!overrides)
        return config;

    config.OffSetX = ClampOffset(overrides->offset_x);
    config.OffSetY = ClampOffset(overrides->offset_y);
    config.Orient = overrides->orientation;
    if (overrides->options) {
        const std::string sort(overrides->options->Value("SortFields"));
        if (!sort.empty()) {
            config.SortFields.clear();
            config::ParseSortFields(config.SortFields, sort);
        }
    }
    return config;
}

}  // namespace qrp::api
