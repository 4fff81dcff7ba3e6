#include "pack/fonts/font_config.h"

#include <cstdlib>
#include <filesystem>

#include "base/diagnostics.h"
#include "base/install_dirs.h"

namespace qrp::pack {

namespace {
bool IsFile(const std::string &path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}
}  // namespace

std::string FindFontsConf() {
    if (const char *env = std::getenv("QRP_FONTS_CONF"); env && *env) {
        if (IsFile(env))
            return env;
    }
    return base::FindDataFile("fonts/fonts.conf");
}

FcConfigPtr LoadFontConfig(const std::string &conf) {
    FcConfigPtr config(FcConfigCreate());
    // The system's font caches (read, or written where allowed), whatever the
    // file says: scanning every font directory anew costs a second or more.
    static const char kCaches[] =
        "<?xml version=\"1.0\"?><fontconfig>"
        "<cachedir>/var/cache/fontconfig</cachedir>"
        "<cachedir prefix=\"xdg\">fontconfig</cachedir>"
        "</fontconfig>";
    FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8 *>(kCaches),
                                   FcFalse);
    if (!conf.empty()) {
        // A broken file leaves the mappings it could read; fonts still load.
        if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8 *>(conf.c_str()),
                                  FcTrue)) {
            diag::Warn("字体配置文件有错误，只用了能读出的部分: " + conf);
        }
    }
    for (const char *dir : {"/usr/share/fonts", "/usr/local/share/fonts"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec)) {
            FcConfigAppFontAddDir(config.get(), reinterpret_cast<const FcChar8 *>(dir));
        }
    }
    return config;
}

}  // namespace qrp::pack
