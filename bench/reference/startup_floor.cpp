// The floor of a one-row report's start-up: what any program pays that
// links the same libraries as quorprint and initialises fontconfig as the
// library does, with no report in between.
//
//   qrp_startup_floor FONTS.CONF OUT.pdf
//
// It maps the same shared objects (it links the library and asks it its
// version, so the loader relocates them all), loads fontconfig's
// configuration the library's way (the system's caches, FONTS.CONF, the
// font folders), looks up the faces of the reference report's two families
// as a report's fonts are looked up, and writes a small file.
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <filesystem>

#include "quorreportprint.h"

namespace {

// A family's best face, as the library's font selection asks for it.
bool LookUp(FcConfig *config, const char *family) {
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet *sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    bool found = false;
    if (sorted && sorted->nfont > 0) {
        FcPattern *match = FcFontRenderPrepare(config, pattern, sorted->fonts[0]);
        FcChar8 *file = nullptr;
        found = match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
        if (match)
            FcPatternDestroy(match);
    }
    if (sorted)
        FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qrp_startup_floor FONTS.CONF OUT.pdf\n");
        return 2;
    }
    FcConfig *config = FcConfigCreate();
    static const char kCaches[] =
        "<?xml version=\"1.0\"?><fontconfig>"
        "<cachedir>/var/cache/fontconfig</cachedir>"
        "<cachedir prefix=\"xdg\">fontconfig</cachedir>"
        "</fontconfig>";
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(kCaches), FcFalse);
    FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8 *>(argv[1]), FcTrue);
    for (const char *dir : {"/usr/share/fonts", "/usr/local/share/fonts"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec))
            FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8 *>(dir));
    }
    const bool found = LookUp(config, "宋体") && LookUp(config, "Arial");
    FcConfigDestroy(config);
    std::FILE *out = std::fopen(argv[2], "wb");
    if (!out)
        return 1;
    std::fprintf(out, "%%PDF-1.7\n%% %s\n", qrp_version());
    const bool written = std::fclose(out) == 0;
    return found && written ? 0 : 1;
}
