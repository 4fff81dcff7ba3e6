#include "pack/fonts/font_manager.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/diagnostics.h"
#include "pack/fonts/font_config.h"
#include "pack/fonts/utf8.h"

namespace qrp::pack {

namespace {

constexpr const char *kFallbackFamily = "qrp-fallback";
constexpr const char *kFallbackLang = "zh-cn";
constexpr uint8_t kFaceStyleBits = fsBold | fsItalic;

struct HbFontDeleter {
    void operator()(hb_font_t *f) const { hb_font_destroy(f); }
};
using HbFontPtr = std::unique_ptr<hb_font_t, HbFontDeleter>;

struct FcPatternDeleter {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

struct FcFontSetDeleter {
    void operator()(FcFontSet *s) const { FcFontSetDestroy(s); }
};
using FcFontSetPtr = std::unique_ptr<FcFontSet, FcFontSetDeleter>;

// One opened face; metrics in font units.
struct LoadedFace {
    FaceInfo info;
    HbFontPtr font;
    int ascent = 0;
    int descent = 0;
    int externalLeading = 0;

    bool Glyph(char32_t cp, uint32_t &glyph) const {
        hb_codepoint_t g = 0;
        if (!hb_font_get_nominal_glyph(font.get(), cp, &g))
            return false;
        glyph = g;
        return true;
    }
    int Advance(uint32_t glyph) const { return hb_font_get_glyph_h_advance(font.get(), glyph); }
};

// The faces of one face name and style: where characters go first and where
// those the primary face lacks go.
struct FaceChain {
    uint32_t primary = 0;
    uint32_t fallback = 0;

    // Per character the face, glyph and advance in font units, filled as
    // characters are met: cmap look-ups in two faces cost more than the rest
    // of shaping. Pages of 256 characters, allocated when first used.
    struct Glyph {
        uint32_t glyph = 0;
        int32_t advance = 0;
        uint32_t face = 0;
        bool known = false;
    };
    static constexpr size_t kPages = 0x110000 / 256;
    std::vector<std::unique_ptr<std::array<Glyph, 256>>> pages;
};

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The shaped texts of one font (face name, size, bold and italic), and per
// character its glyph with the advance already in inches at the font's size,
// so that placing a new text is a table walk. Pages of 256 characters.
struct FontCache {
    FaceChain *chain = nullptr;
    int size = 0;
    // The primary face's metrics in inches at the font's size.
    double ascent = 0, descent = 0, lineSpacing = 0;
    static constexpr char32_t kUnknown = 0xFFFFFFFF;
    using CharPage = std::array<CharGlyph, 256>;
    std::vector<std::unique_ptr<CharPage>> chars;
    std::unordered_map<std::string, ShapedText, StringHash, std::equal_to<>> texts;
};

std::string FontKey(const Font &font) {
    std::string key = font.Name;
    key.push_back('\0');
    key += std::to_string(font.Size);
    key.push_back(static_cast<char>(font.Style & kFaceStyleBits));
    return key;
}

std::string ChainKey(std::string_view name, uint8_t style) {
    std::string key(name);
    key.push_back('\0');
    key.push_back(static_cast<char>(style & kFaceStyleBits));
    return key;
}

std::string PatternString(FcPattern *p, const char *object) {
    FcChar8 *value = nullptr;
    if (FcPatternGetString(p, object, 0, &value) != FcResultMatch || !value)
        return {};
    return reinterpret_cast<const char *>(value);
}

// Family names compare as fontconfig compares them: blanks and the letter case
// of A to Z do not count.
bool SameFamily(std::string_view a, std::string_view b) {
    auto next = [](std::string_view s, size_t &i) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i == s.size())
            return -1;
        char c = s[i++];
        return static_cast<int>(static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    };
    size_t i = 0, j = 0;
    for (;;) {
        int ca = next(a, i), cb = next(b, j);
        if (ca != cb)
            return false;
        if (ca < 0)
            return true;
    }
}

// True when the outputs can use a face: an OpenType face (a .ttf or .otf file
// or a face of a .ttc) with TrueType or CFF outlines, which the PDF writer
// embeds and subsets. Type 1, bitmap and bare CFF files are not.
bool UsableFace(const std::string &file, int index) {
    hb_blob_t *blob = hb_blob_create_from_file_or_fail(file.c_str());
    if (!blob)
        return false;
    bool usable = index >= 0 && static_cast<unsigned>(index) < hb_face_count(blob);
    if (usable) {
        hb_face_t *face = hb_face_create(blob, static_cast<unsigned>(index));
        auto has = [face](hb_tag_t tag) {
            hb_blob_t *table = hb_face_reference_table(face, tag);
            bool present = hb_blob_get_length(table) > 0;
            hb_blob_destroy(table);
            return present;
        };
        usable = hb_face_get_glyph_count(face) > 0 &&
                 (has(HB_TAG('g', 'l', 'y', 'f')) || has(HB_TAG('C', 'F', 'F', ' ')));
        hb_face_destroy(face);
    }
    hb_blob_destroy(blob);
    return usable;
}

bool HasFamily(FcPattern *p, const std::string &family) {
    FcChar8 *value = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (SameFamily(reinterpret_cast<const char *>(value), family))
            return true;
    }
    return false;
}

}  // namespace

struct FontManager::Impl {
    std::mutex mutex;
    // A manager for one thread over the faces of another (see the header):
    // its own caches, filled from the other's under the other's lock.
    Impl *parent = nullptr;
    std::string configFile;
    FcConfigPtr config;
    std::deque<LoadedFace> faces;                       // deque: FaceInfo references stay valid
    std::unordered_map<std::string, uint32_t> faceIds;  // file, index, synthetic flags
    std::unordered_map<std::string, FaceChain> chains;
    std::array<std::optional<uint32_t>, kFaceStyleBits + 1> fallbacks;  // by style
    std::unordered_set<std::string> reportedMissing;  // face names warned about once
    std::unordered_map<std::string, FontCache> fonts;
    // The fonts looked up last: a report's row takes turns between the few
    // fonts of its columns.
    struct Recent {
        Font font;
        FontCache *cache = nullptr;
    };
    std::array<Recent, 4> recent;
    size_t nextRecent = 0;

    explicit Impl(Impl &shared) : parent(&shared) {}
    Impl() : configFile(FindFontsConf()), config(LoadFontConfig(configFile)) {
        if (configFile.empty()) {
            diag::Warn(
                "找不到字体配置文件 fonts/fonts.conf（QRP_FONTS_CONF 或安装的数据目录），"
                "报表的字体名按系统中最接近的可用字体打印");
        }
    }

    uint32_t OpenFace(const std::string &file, int index, bool synthBold, bool synthItalic,
                      const std::string &family, bool fixedPitch) {
        std::string key = file + '\0' + std::to_string(index) + (synthBold ? 'b' : '-') +
                          (synthItalic ? 'i' : '-');
        if (auto it = faceIds.find(key); it != faceIds.end())
            return it->second;

        LoadedFace face;
        face.info.file = file;
        face.info.index = index;
        face.info.syntheticBold = synthBold;
        face.info.syntheticItalic = synthItalic;
        face.info.family = family;
        face.info.fixedPitch = fixedPitch;

        hb_blob_t *blob =
            file.empty() ? hb_blob_get_empty() : hb_blob_create_from_file(file.c_str());
        hb_face_t *hbFace = hb_face_create(blob, static_cast<unsigned>(index));
        hb_blob_destroy(blob);
        int upem = static_cast<int>(hb_face_get_upem(hbFace));
        if (upem <= 0)
            upem = 1000;
        face.info.unitsPerEm = upem;
        face.font.reset(hb_font_create(hbFace));
        hb_face_destroy(hbFace);
        hb_ot_font_set_funcs(face.font.get());
        hb_font_set_scale(face.font.get(), upem, upem);  // advances in font units

        char name[128] = {};
        unsigned int len = sizeof name;
        if (hb_ot_name_get_utf8(hb_font_get_face(face.font.get()), HB_OT_NAME_ID_POSTSCRIPT_NAME,
                                HB_LANGUAGE_INVALID, &len, name) > 0) {
            face.info.postscriptName = name;
        }

        // The metrics of a screen font: Windows ascent and descent, and the
        // external leading the typographic line gap asks for beyond them.
        hb_position_t winAscent = 0, winDescent = 0, asc = 0, desc = 0, gap = 0;
        hb_font_t *f = face.font.get();
        bool haveWin = hb_ot_metrics_get_position(f, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT,
                                                  &winAscent) &&
                       hb_ot_metrics_get_position(f, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT,
                                                  &winDescent);
        hb_ot_metrics_get_position_with_fallback(f, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &asc);
        hb_ot_metrics_get_position_with_fallback(f, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &desc);
        hb_ot_metrics_get_position_with_fallback(f, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &gap);
        if (!haveWin || winAscent + std::abs(winDescent) == 0) {
            winAscent = asc;
            winDescent = desc;
        }
        face.ascent = std::abs(winAscent);
        face.descent = std::abs(winDescent);
        int typoHeight = std::abs(asc) + std::abs(desc);
        face.externalLeading = std::max(0, gap - ((face.ascent + face.descent) - typoHeight));
        if (face.ascent + face.descent == 0)
            face.ascent = upem;  // an empty face

        uint32_t id = static_cast<uint32_t>(faces.size());
        faces.push_back(std::move(face));
        faceIds.emplace(std::move(key), id);
        return id;
    }

    // The installed face fontconfig ranks best for a family and style among
    // those the outputs can use; false when the family maps to no such font.
    // `lang` (may be null) is the language the face should cover when the
    // family itself decides nothing.
    bool Match(const std::string &family, uint8_t style, bool anyFont, uint32_t &id,
               const char *lang = nullptr) {
        FcPatternPtr pattern(FcPatternCreate());
        FcPatternAddString(pattern.get(), FC_FAMILY,
                           reinterpret_cast<const FcChar8 *>(family.c_str()));
        if (lang)
            FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8 *>(lang));
        bool bold = style & fsBold;
        bool italic = style & fsItalic;
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
        FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
        std::string wanted = PatternString(pattern.get(), FC_FAMILY);

        // The face fontconfig ranks first is nearly always one the outputs
        // can embed, and finding it alone costs less than ranking every
        // installed font; the full order is walked only when it is not.
        std::string file;
        int index = 0;
        FcResult result = FcResultNoMatch;
        FcPatternPtr match(FcFontMatch(config.get(), pattern.get(), &result));
        if (match) {
            file = PatternString(match.get(), FC_FILE);
            FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
            if (!UsableFace(file, index))
                match.reset();
        }
        if (!match)
            match = NextUsableFace(pattern.get(), file, index);
        if (!match)
            return false;
        if (!anyFont && !HasFamily(match.get(), wanted))
            return false;

        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, spacing = -1;
        FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
        FcPatternGetInteger(match.get(), FC_SPACING, 0, &spacing);
        bool synthBold = bold && weight < FC_WEIGHT_DEMIBOLD;
        bool synthItalic = italic && slant == FC_SLANT_ROMAN;
        id = OpenFace(file, index, synthBold, synthItalic, PatternString(match.get(), FC_FAMILY),
                      spacing == FC_MONO);
        return true;
    }

    // The best face for `pattern` in fontconfig's order that the outputs can
    // embed, skipping those they cannot (the Type 1 twin of an OpenType
    // face, a bitmap font), prepared as fontconfig prepares a match; null
    // when there is none.
    FcPatternPtr NextUsableFace(FcPattern *pattern, std::string &file, int &index) {
        FcResult result = FcResultNoMatch;
        FcFontSetPtr sorted(FcFontSort(config.get(), pattern, FcFalse, nullptr, &result));
        for (int i = 0; sorted && i < sorted->nfont; ++i) {
            file = PatternString(sorted->fonts[i], FC_FILE);
            index = 0;
            FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
            if (UsableFace(file, index))
                return FcPatternPtr(FcFontRenderPrepare(config.get(), pattern, sorted->fonts[i]));
        }
        return nullptr;
    }

    // The face of the characters other faces lack, Chinese above all: the
    // file's fallback family, else the best face for Chinese there is.
    // Every face name of a style shares it, so it is looked up once a style.
    uint32_t FallbackId(uint8_t style) {
        std::optional<uint32_t> &known = fallbacks[style & kFaceStyleBits];
        if (!known) {
            uint32_t id = 0;
            if (Match(kFallbackFamily, style, false, id, kFallbackLang) ||
                Match(kFallbackFamily, style, true, id, kFallbackLang)) {
                known = id;
            } else {
                known = OpenFace("", 0, false, false, "", false);  // no fonts at all: empty face
            }
        }
        return *known;
    }

    FaceChain &Chain(std::string_view name, uint8_t style) {
        std::string key = ChainKey(name, style);
        if (auto it = chains.find(key); it != chains.end())
            return it->second;
        FaceChain chain;
        chain.fallback = FallbackId(style);
        if (!Match(std::string(name), style, false, chain.primary)) {
            chain.primary = chain.fallback;
            if (!name.empty() && reportedMissing.emplace(name).second) {
                diag::Warn("字体 " + std::string(name) + " 没有安装，使用 " +
                           faces[chain.fallback].info.family + " 代替");
            }
        }
        chain.pages.resize(FaceChain::kPages);
        return chains.emplace(std::move(key), std::move(chain)).first->second;
    }

    const FaceChain::Glyph &Lookup(FaceChain &chain, char32_t cp) {
        if (cp >= 0x110000)
            cp = 0xFFFD;
        auto &page = chain.pages[cp >> 8];
        if (!page)
            page = std::make_unique<std::array<FaceChain::Glyph, 256>>();
        FaceChain::Glyph &g = (*page)[cp & 0xFF];
        if (g.known)
            return g;
        g.known = true;
        g.face = chain.primary;
        if (!faces[chain.primary].Glyph(cp, g.glyph)) {
            if (faces[chain.fallback].Glyph(cp, g.glyph)) {
                g.face = chain.fallback;
            } else {
                g.glyph = 0;  // the primary face's missing-glyph box
            }
        }
        g.advance = faces[g.face].Advance(g.glyph);
        return g;
    }

    FontCache &Cache(const Font &font) {
        for (size_t i = 0; i < recent.size(); ++i) {
            if (!recent[i].cache)
                continue;
            const Font &seen = recent[i].font;
            if (seen.Size == font.Size &&
                (seen.Style & kFaceStyleBits) == (font.Style & kFaceStyleBits) &&
                seen.Name == font.Name) {
                return *recent[i].cache;
            }
        }
        std::string key = FontKey(font);
        auto it = fonts.find(key);
        if (it == fonts.end()) {
            FontCache cache;
            if (parent) {
                std::lock_guard lock(parent->mutex);
                const FontCache &shared = parent->Cache(font);
                cache.chain = shared.chain;
                cache.ascent = shared.ascent;
                cache.descent = shared.descent;
                cache.lineSpacing = shared.lineSpacing;
            } else {
                cache.chain = &Chain(font.Name, font.Style);
                const uint32_t primary = cache.chain->primary;
                const LoadedFace &face = faces[primary];
                const double perUnit = InchesPerUnit(primary, font.Size);
                cache.ascent = face.ascent * perUnit;
                cache.descent = face.descent * perUnit;
                cache.lineSpacing = (face.ascent + face.descent + face.externalLeading) * perUnit;
            }
            cache.size = font.Size;
            cache.chars.resize(FaceChain::kPages);
            it = fonts.emplace(std::move(key), std::move(cache)).first;
        }
        // The oldest entry gives way.
        recent[nextRecent] = Recent{font, &it->second};
        nextRecent = (nextRecent + 1) % recent.size();
        return it->second;
    }

    double InchesPerUnit(uint32_t face, int size) const {
        return std::abs(size) / 72.0 / faces[face].info.unitsPerEm;
    }

    ShapedText ShapeUncached(FaceChain &chain, int size, std::string_view utf8) {
        ShapedText shaped;
        size_t remaining = 0;  // characters not yet placed, to size each span once
        for (size_t pos = 0; pos < utf8.size(); ++remaining)
            NextCodepoint(utf8, pos);
        GlyphSpan *span = nullptr;
        double perUnit = 0;
        double width = 0;
        size_t pos = 0;
        while (pos < utf8.size()) {
            char32_t cp = NextCodepoint(utf8, pos);
            const FaceChain::Glyph &g = Lookup(chain, cp);
            if (!span || span->face != g.face) {
                span = &shaped.spans.emplace_back();
                span->face = g.face;
                span->glyphs.reserve(remaining);
                span->advances.reserve(remaining);
                span->chars.reserve(remaining);
                perUnit = InchesPerUnit(g.face, size);
            }
            float advance = static_cast<float>(g.advance * perUnit);
            span->glyphs.push_back(g.glyph);
            span->advances.push_back(advance);
            span->chars.push_back(cp);
            width += advance;  // the width is what the runs advance
            --remaining;
        }
        shaped.width = width;
        return shaped;
    }

    // A character's glyph in a font, advance in inches as ShapeUncached has
    // it. `cp` is a decoded character (never beyond U+10FFFF).
    const CharGlyph &Char(FontCache &cache, char32_t cp) {
        auto &chars = cache.chars[cp >> 8];
        if (!chars) [[unlikely]] {
            chars = std::make_unique<FontCache::CharPage>();
            for (CharGlyph &c : *chars)
                c.ch = FontCache::kUnknown;
        }
        CharGlyph &c = (*chars)[cp & 0xFF];
        if (c.ch == cp) [[likely]]
            return c;
        Impl &owner = parent ? *parent : *this;
        std::unique_lock<std::mutex> lock;
        if (parent)
            lock = std::unique_lock(parent->mutex);
        const FaceChain::Glyph &g = owner.Lookup(*cache.chain, cp);
        c.face = g.face;
        c.glyph = g.glyph;
        c.advance = static_cast<float>(g.advance * owner.InchesPerUnit(g.face, cache.size));
        c.ch = cp;
        return c;
    }

    void Glyphs(const Font &font, std::string_view utf8, TextGlyphs &out) {
        FontCache &cache = Cache(font);
        out.chars.clear();
        out.chars.reserve(utf8.size());
        out.ascent = cache.ascent;
        double width = 0;
        for (size_t pos = 0; pos < utf8.size();) {
            const CharGlyph &c = Char(cache, NextChar(utf8, pos));
            out.chars.push_back(c);
            width += c.advance;
        }
        out.width = width;
    }

    size_t GlyphsFrom(const Font &font, std::string_view utf8, size_t pos, size_t count,
                      TextGlyphs &out) {
        FontCache &cache = Cache(font);
        out.chars.clear();
        out.ascent = cache.ascent;
        double width = 0;
        for (; pos < utf8.size() && out.chars.size() < count;) {
            const CharGlyph &c = Char(cache, NextChar(utf8, pos));
            out.chars.push_back(c);
            width += c.advance;
        }
        out.width = width;
        return pos;
    }

    double Width(const Font &font, std::string_view utf8) {
        FontCache &cache = Cache(font);
        double width = 0;
        for (size_t pos = 0; pos < utf8.size();)
            width += Char(cache, NextChar(utf8, pos)).advance;
        return width;
    }

    const ShapedText &Shape(const Font &font, std::string_view utf8) {
        FontCache &cache = Cache(font);
        if (auto it = cache.texts.find(utf8); it != cache.texts.end())
            return it->second;
        return cache.texts.emplace(std::string(utf8), ShapeUncached(*cache.chain, font.Size, utf8))
            .first->second;
    }

    // Advance of a character at a 600 pixel em, as a screen font's width table has it.
    int Width600(FaceChain &chain, char32_t cp) {
        const FaceChain::Glyph &g = Lookup(chain, cp);
        return static_cast<int>(std::lround(g.advance * 600.0 / faces[g.face].info.unitsPerEm));
    }
};

FontManager &FontManager::Shared() {
    static FontManager manager;
    return manager;
}

FontManager::FontManager() : impl_(std::make_unique<Impl>()) {}
// A manager made from a thread's manager shares the faces of that one's own
// shared set: only a manager that holds the faces can look glyphs up.
FontManager::FontManager(FontManager &shared)
    : impl_(std::make_unique<Impl>(shared.shared_ ? *shared.shared_->impl_ : *shared.impl_)),
      shared_(shared.shared_ ? shared.shared_ : &shared) {}
FontManager::~FontManager() = default;

const ShapedText &FontManager::Shape(const Font &font, std::string_view utf8) {
    if (shared_)
        return shared_->Shape(font, utf8);
    std::lock_guard lock(impl_->mutex);
    return impl_->Shape(font, utf8);
}

// A manager made over a shared one serves one thread: its own caches need
// no lock (what it asks the shared one is asked under the shared lock).
// Every text takes one of these calls or more, so the lock's cost counts.
std::unique_lock<std::mutex> FontManager::Guard() const {
    if (shared_)
        return {};
    return std::unique_lock(impl_->mutex);
}

double FontManager::Width(const Font &font, std::string_view utf8) {
    const auto lock = Guard();
    return impl_->Width(font, utf8);
}

void FontManager::Glyphs(const Font &font, std::string_view utf8, TextGlyphs &out) {
    const auto lock = Guard();
    impl_->Glyphs(font, utf8, out);
}

size_t FontManager::GlyphsFrom(const Font &font, std::string_view utf8, size_t pos, size_t count,
                               TextGlyphs &out) {
    const auto lock = Guard();
    return impl_->GlyphsFrom(font, utf8, pos, count, out);
}

double FontManager::Ascent(const Font &font) {
    const auto lock = Guard();
    return impl_->Cache(font).ascent;
}

double FontManager::Descent(const Font &font) {
    const auto lock = Guard();
    return impl_->Cache(font).descent;
}

double FontManager::LineSpacing(const Font &font) {
    const auto lock = Guard();
    return impl_->Cache(font).lineSpacing;
}

const FaceInfo &FontManager::Face(uint32_t face) const {
    if (shared_)
        return shared_->Face(face);
    std::lock_guard lock(impl_->mutex);
    static const FaceInfo kNone;
    if (face >= impl_->faces.size())
        return kNone;
    return impl_->faces[face].info;
}

uint32_t FontManager::FaceCount() const {
    if (shared_)
        return shared_->FaceCount();
    std::lock_guard lock(impl_->mutex);
    return static_cast<uint32_t>(impl_->faces.size());
}

uint32_t FontManager::PrimaryFace(const Font &font) {
    if (shared_)
        return shared_->PrimaryFace(font);
    std::lock_guard lock(impl_->mutex);
    return impl_->Cache(font).chain->primary;
}

uint32_t FontManager::FallbackFace(const Font &font) {
    if (shared_)
        return shared_->FallbackFace(font);
    std::lock_guard lock(impl_->mutex);
    return impl_->Cache(font).chain->fallback;
}

const std::string &FontManager::ConfigFile() const {
    if (shared_)
        return shared_->ConfigFile();
    return impl_->configFile;
}

int FontManager::ScreenTextWidth(const Font &font, std::string_view utf8) {
    if (shared_)
        return shared_->ScreenTextWidth(font, utf8);
    std::lock_guard lock(impl_->mutex);
    FaceChain &chain = *impl_->Cache(font).chain;
    int pixels = ScreenPixelHeight(font.Size);
    long long sum600 = 0;
    size_t pos = 0;
    if (impl_->faces[chain.primary].info.fixedPitch) {
        long long bytes = 0;
        while (pos < utf8.size())
            bytes += NextCodepoint(utf8, pos) < 0x80 ? 1 : 2;
        sum600 = bytes * impl_->Width600(chain, U'A');
    } else {
        while (pos < utf8.size())
            sum600 += impl_->Width600(chain, NextCodepoint(utf8, pos));
    }
    return static_cast<int>(std::llround(static_cast<double>(sum600) * pixels / 600.0));
}

int ScreenPixelHeight(int size) {
    // Points to pixels at 96 per inch, rounded to the nearest whole pixel.
    // In doubles: the magnitude of the most negative int is no int, and the
    // pixels of the largest are more than an int holds.
    const double pixels = std::round(std::fabs(static_cast<double>(size)) * 96.0 / 72.0);
    return pixels >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(pixels);
}

double FontLineHeight(std::string_view face, int size) {
    (void)face;  // the height of a screen font follows from its size alone
    return ScreenPixelHeight(size) / 78.0;
}

double TextWidthInches(std::string_view face, int size, uint8_t style, std::string_view text) {
    Font font;
    font.Name = std::string(face);
    font.Size = size;
    font.Style = style;
    return FontManager::Shared().ScreenTextWidth(font, text) / 136.0;
}

}  // namespace qrp::pack
