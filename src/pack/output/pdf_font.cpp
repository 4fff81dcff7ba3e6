#include "pack/output/pdf_font.h"

#include <hb-subset.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "pack/output/pdf_number.h"

namespace qrp::pack::output {
namespace {

// PDF names take letters, digits and a few marks; anything else is dropped.
std::string CleanName(const std::string &name) {
    std::string out;
    for (char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.') {
            out.push_back(c);
        }
    }
    return out.empty() ? std::string("Font") : out;
}

void AppendHex4(std::string &out, uint32_t v) {
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(hex[(v >> shift) & 0xF]);
}

struct SubsetInputDeleter {
    void operator()(hb_subset_input_t *i) const { hb_subset_input_destroy(i); }
};
struct SubsetPlanDeleter {
    void operator()(hb_subset_plan_t *p) const { hb_subset_plan_destroy(p); }
};

// The tables of the one face the subset is made from. A face of a collection
// (the Chinese faces come as .ttc) is copied table by table, by reference,
// into a face of its own. Left out: the layout tables (no shaping happens in
// the viewer), the vertical metrics, the signature, and the cmap: content
// addresses glyphs by CID and text is found through the ToUnicode map, while
// subsetting with the cmap of a CJK face walks all its tens of thousands of
// characters for a handful of glyphs.
HbFace SubsetSource(hb_face_t *face) {
    static constexpr hb_tag_t kLeftOut[] = {
        HB_TAG('c', 'm', 'a', 'p'), HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'),
        HB_TAG('G', 'D', 'E', 'F'), HB_TAG('k', 'e', 'r', 'n'), HB_TAG('m', 'o', 'r', 'x'),
        HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('v', 'h', 'e', 'a'),
        HB_TAG('v', 'm', 't', 'x'), HB_TAG('D', 'S', 'I', 'G')};
    HbFace builder(hb_face_builder_create());
    if (!builder)
        return nullptr;
    hb_tag_t tags[64];
    unsigned offset = 0;
    for (;;) {
        unsigned count = std::size(tags);
        hb_face_get_table_tags(face, offset, &count, tags);
        if (count == 0)
            break;
        offset += count;
        for (unsigned i = 0; i < count; ++i) {
            if (std::find(std::begin(kLeftOut), std::end(kLeftOut), tags[i]) != std::end(kLeftOut))
                continue;
            HbBlob table(hb_face_reference_table(face, tags[i]));
            if (!hb_face_builder_add_table(builder.get(), tags[i], table.get()))
                return nullptr;
        }
    }
    return builder;
}

// CIDToGIDMap: two bytes, big-endian, per CID from 0 to the highest used;
// a CID the document does not use maps to the missing glyph.
std::string CidToGidMap(const std::vector<uint32_t> &used, const hb_map_t *oldToNew) {
    const size_t highest = used.empty() ? 0 : used.back();
    std::string map((highest + 1) * 2, '\0');
    for (const uint32_t g : used) {
        const hb_codepoint_t gid = hb_map_get(oldToNew, hb_codepoint_t(g));
        if (gid == HB_MAP_VALUE_INVALID)
            continue;
        map[g * 2] = char(gid >> 8);
        map[g * 2 + 1] = char(gid & 0xFF);
    }
    return map;
}

}  // namespace

PdfFont::PdfFont(std::shared_ptr<const FaceData> data, std::string postscriptName, int tagSeed,
                 int object)
    : data_(std::move(data)), object_(object) {
    glyphCount_ = std::max(1u, data_->glyphCount());
    pages_.resize((glyphCount_ + kPageMask) >> kPageBits);
    if (postscriptName.empty())
        postscriptName = data_->PostScriptName();
    // Subset fonts carry a six-letter tag, different per face of the document.
    std::string tag(6, 'A');
    unsigned seed = unsigned(tagSeed);
    for (int i = 5; i >= 0; --i) {
        tag[size_t(i)] = char('A' + seed % 26);
        seed /= 26;
    }
    baseFont_ = tag + "+" + CleanName(postscriptName);
    Use(0, 0);
}

PdfFont::GlyphPage &PdfFont::PageOf(uint32_t glyph) {
    std::unique_ptr<GlyphPage> &page = pages_[glyph >> kPageBits];
    if (!page)
        page = std::make_unique<GlyphPage>();
    return *page;
}

uint32_t PdfFont::Use(uint32_t glyph, char32_t ch) {
    glyph = Valid(glyph);
    GlyphPage &page = PageOf(glyph);
    const unsigned at = glyph & kPageMask;
    if (!(page.state[at] & kUsed)) {
        page.state[at] |= kUsed;
        page.width[at] = std::round(data_->Advance(glyph) * 100000.0 / data_->upem()) / 100;
    }
    if (!page.ch[at] && glyph != 0) {
        page.ch[at] = ch;
        page.charPage[at] = page_;
    }
    if (page.ch[at])
        page.state[at] |= kHasChar;
    return glyph;
}

void PdfFont::Merge(const PdfFont &other) {
    const size_t n = std::min(pages_.size(), other.pages_.size());
    for (size_t p = 0; p < n; ++p) {
        const GlyphPage *theirs = other.pages_[p].get();
        if (!theirs)
            continue;
        GlyphPage &mine = PageOf(uint32_t(p << kPageBits));
        for (unsigned at = 0; at < kPageSize; ++at) {
            if (!(theirs->state[at] & kUsed))
                continue;
            if (!(mine.state[at] & kUsed)) {
                mine.state[at] |= kUsed;
                mine.width[at] = theirs->width[at];
            }
            if (theirs->ch[at] && (!mine.ch[at] || theirs->charPage[at] < mine.charPage[at])) {
                mine.ch[at] = theirs->ch[at];
                mine.charPage[at] = theirs->charPage[at];
            }
            if (mine.ch[at])
                mine.state[at] |= kHasChar;
        }
    }
}

std::vector<uint32_t> PdfFont::UsedGlyphs() const {
    std::vector<uint32_t> used;
    for (size_t p = 0; p < pages_.size(); ++p) {
        const GlyphPage *page = pages_[p].get();
        if (!page)
            continue;
        for (unsigned at = 0; at < kPageSize; ++at) {
            if (page->state[at] & kUsed)
                used.push_back(uint32_t(p << kPageBits) + at);
        }
    }
    return used;
}

std::string PdfFont::WidthArray(const std::vector<uint32_t> &used) const {
    std::string w = "[";
    for (size_t i = 0; i < used.size();) {
        AppendInt(w, int64_t(used[i]));
        w += " [";
        // A run of consecutive glyphs shares one entry.
        for (size_t k = i; i < used.size() && used[i] == used[k] + (i - k); ++i) {
            if (i != k)
                w.push_back(' ');
            AppendFixed(w, Width(used[i]), 2);
        }
        w += "] ";
    }
    w += "]";
    return w;
}

std::string PdfFont::ToUnicodeCMap(const std::vector<uint32_t> &used) const {
    std::vector<uint32_t> mapped;
    for (const uint32_t g : used) {
        if (Char(g))
            mapped.push_back(g);
    }
    std::string m =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    for (size_t i = 0; i < mapped.size(); i += 100) {
        const size_t end = std::min(mapped.size(), i + 100);
        AppendInt(m, int64_t(end - i));
        m += " beginbfchar\n";
        for (size_t k = i; k < end; ++k) {
            const uint32_t g = mapped[k];
            uint32_t cp = Char(g);
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
                cp = 0xFFFD;
            m.push_back('<');
            AppendHex4(m, g);
            m += "> <";
            if (cp >= 0x10000) {
                AppendHex4(m, 0xD800 | ((cp - 0x10000) >> 10));
                AppendHex4(m, 0xDC00 | ((cp - 0x10000) & 0x3FF));
            } else {
                AppendHex4(m, cp);
            }
            m += ">\n";
        }
        m += "endbfchar\n";
    }
    m += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return m;
}

namespace {

// The compression of a font's streams. A small one goes through the fast
// compressor the pages already use: making the stronger one ready costs
// more than the few hundred bytes it would save. A large subset (the
// Chinese glyphs of a long report) is worth the stronger compressor.
int FontStreamLevel(size_t size) {
    constexpr size_t kSmallStream = 64 * 1024;
    return size < kSmallStream ? 1 : 6;
}

}  // namespace

bool PdfFont::Write(PdfFile &file, std::string *error) {
    const bool cff = data_->isCff();
    std::unique_ptr<hb_subset_input_t, SubsetInputDeleter> input(hb_subset_input_create_or_fail());
    if (!input) {
        if (error)
            *error = "内存不足";
        return false;
    }
    hb_set_t *glyphs = hb_subset_input_glyph_set(input.get());
    const std::vector<uint32_t> used = UsedGlyphs();
    for (const uint32_t g : used)
        hb_set_add(glyphs, hb_codepoint_t(g));
    // A CFF program keeps its glyph ids, so CIDs in the content are glyph
    // ids; a TrueType program is renumbered and the CIDToGIDMap maps the
    // content's CIDs (the original glyph ids) to the new ones, so the
    // subset's tables do not run through every glyph of a large CJK face.
    // The viewer needs no hints.
    unsigned flags = HB_SUBSET_FLAGS_NO_HINTING;
    if (cff)
        flags |= HB_SUBSET_FLAGS_RETAIN_GIDS;
    hb_subset_input_set_flags(input.get(), flags);
    HbFace source = SubsetSource(data_->face());
    std::unique_ptr<hb_subset_plan_t, SubsetPlanDeleter> plan(
        source ? hb_subset_plan_create_or_fail(source.get(), input.get()) : nullptr);
    HbFace subset(plan ? hb_subset_plan_execute_or_fail(plan.get()) : nullptr);
    if (!subset) {
        if (error)
            *error = "无法嵌入字体: " + baseFont_;
        return false;
    }
    HbBlob program(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char *bytes = hb_blob_get_data(program.get(), &length);
    if (!bytes || length == 0) {
        if (error)
            *error = "无法嵌入字体: " + baseFont_;
        return false;
    }
    std::string cidToGid;
    if (!cff)
        cidToGid = CidToGidMap(used, hb_subset_plan_old_to_new_glyph_mapping(plan.get()));

    const int descendant = file.Reserve();
    const int descriptor = file.Reserve();
    const int fontFile = file.Reserve();
    const int toUnicode = file.Reserve();
    const int cidMap = cff ? 0 : file.Reserve();
    const double scale = 1000.0 / data_->upem();

    std::string s = "<< /Type /Font /Subtype /Type0 /BaseFont /" + baseFont_ +
                    " /Encoding /Identity-H /DescendantFonts [";
    AppendInt(s, descendant);
    s += " 0 R] /ToUnicode ";
    AppendInt(s, toUnicode);
    s += " 0 R >>";
    file.BeginObject(object_);
    file.Write(s);
    file.EndObject();

    s = "<< /Type /Font /Subtype ";
    s += cff ? "/CIDFontType0" : "/CIDFontType2";
    s += " /BaseFont /" + baseFont_ +
         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
         " /FontDescriptor ";
    AppendInt(s, descriptor);
    s += " 0 R /DW ";
    AppendFixed(s, Width(0), 2);
    s += " /W " + WidthArray(used);
    if (!cff) {
        s += " /CIDToGIDMap ";
        AppendInt(s, cidMap);
        s += " 0 R";
    }
    s += " >>";
    file.BeginObject(descendant);
    file.Write(s);
    file.EndObject();

    s = "<< /Type /FontDescriptor /FontName /" + baseFont_ + " /Flags 4 /FontBBox [";
    for (int i = 0; i < 4; ++i) {
        AppendInt(s, int64_t(std::lround(data_->bbox[i] * scale)));
        s += i < 3 ? " " : "]";
    }
    s += " /ItalicAngle 0 /Ascent ";
    AppendInt(s, int64_t(std::lround(data_->ascender * 1000)));
    s += " /Descent ";
    AppendInt(s, int64_t(std::lround(data_->descender * 1000)));
    s += " /CapHeight ";
    AppendInt(s, int64_t(std::lround(data_->ascender * 700)));
    s += " /StemV 80 ";
    s += cff ? "/FontFile3 " : "/FontFile2 ";
    AppendInt(s, fontFile);
    s += " 0 R >>";
    file.BeginObject(descriptor);
    file.Write(s);
    file.EndObject();

    // CFF programs go in whole as OpenType: a name-keyed CFF table alone is
    // no CID font program, and the OpenType wrapper maps CIDs to glyph ids.
    std::string dict = cff ? " /Subtype /OpenType" : " /Length1 " + std::to_string(length);
    file.WriteStreamObject(fontFile, dict, std::string_view(bytes, length), true,
                           FontStreamLevel(length));
    const std::string cmap = ToUnicodeCMap(used);
    file.WriteStreamObject(toUnicode, "", cmap, true, FontStreamLevel(cmap.size()));
    if (!cff)
        file.WriteStreamObject(cidMap, "", cidToGid, true, FontStreamLevel(cidToGid.size()));
    return true;
}

}  // namespace qrp::pack::output
