// Loading the project's fontconfig file into a configuration of our own.
#pragma once

#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

namespace qrp::pack {

struct FcConfigDeleter {
    void operator()(FcConfig *c) const { FcConfigDestroy(c); }
};
using FcConfigPtr = std::unique_ptr<FcConfig, FcConfigDeleter>;

// The fontconfig file to load: QRP_FONTS_CONF, else fonts/fonts.conf of the
// installation's data (base::FindDataFile); empty when none exists.
std::string FindFontsConf();

// A configuration with the file `conf` (may be empty) and the system font
// directories. Never null.
FcConfigPtr LoadFontConfig(const std::string &conf);

}  // namespace qrp::pack
