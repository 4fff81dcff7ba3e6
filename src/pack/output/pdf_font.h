// One face of a document as an embedded CID font: the glyphs pages use,
// their widths and characters, and at the end the subset font program with
// its descriptor, width table and ToUnicode map. Content streams address
// glyphs by 2-byte CIDs equal to the glyph ids (Identity-H), so the subset
// keeps the glyph ids of the original font.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pack/output/face_data.h"
#include "pack/output/pdf_file.h"

namespace qrp::pack::output {

class PdfFont {
  public:
    PdfFont(std::shared_ptr<const FaceData> data, std::string postscriptName, int tagSeed,
            int object);

    int object() const { return object_; }
    const FaceData &data() const { return *data_; }

    // A valid glyph id for the font: unknown ids become the missing glyph.
    uint32_t Valid(uint32_t glyph) const { return glyph < glyphCount_ ? glyph : 0; }
    // Records a glyph as used with the character it shows (the first one
    // given, that is the one of the earliest page: see SetPage).
    uint32_t Use(uint32_t glyph, char32_t ch);
    // The page (from 0) whose glyphs Use records next.
    void SetPage(int page) { page_ = page; }
    // Records what `other` (a font of the same face, whose pages were built
    // elsewhere) recorded: its glyphs, and its characters where its page
    // came first. The result does not depend on the order of merging.
    void Merge(const PdfFont &other);
    // The width of a glyph a text shows (valid, as Valid gives it), the
    // glyph recorded as Use records it when it is new (its character
    // too): one look at the glyph's record for every glyph of a text.
    double Shown(uint32_t glyph, char32_t ch) {
        const GlyphPage *page = pages_[glyph >> kPageBits].get();
        const unsigned at = glyph & kPageMask;
        if (!page || !(page->state[at] & kUsed) ||
            (!(page->state[at] & kHasChar) && glyph != 0 && ch != 0)) [[unlikely]] {
            Use(glyph, ch);
            page = pages_[glyph >> kPageBits].get();
        }
        return page->width[at];
    }
    // Width of a used glyph in 1/1000 em, as the width table states it.
    double Width(uint32_t glyph) const {
        return pages_[glyph >> kPageBits]->width[glyph & kPageMask];
    }

    bool Write(PdfFile &file, std::string *error);

  private:
    std::string ToUnicodeCMap(const std::vector<uint32_t> &used) const;
    std::string WidthArray(const std::vector<uint32_t> &used) const;

    bool Used(uint32_t glyph) const {
        const GlyphPage *page = pages_[glyph >> kPageBits].get();
        return page && (page->state[glyph & kPageMask] & kUsed);
    }
    char32_t Char(uint32_t glyph) const {
        const GlyphPage *page = pages_[glyph >> kPageBits].get();
        return page ? page->ch[glyph & kPageMask] : 0;
    }
    // The used glyphs in ascending order, found page by page: the pages
    // never used are skipped whole.
    std::vector<uint32_t> UsedGlyphs() const;

    std::shared_ptr<const FaceData> data_;
    std::string baseFont_;
    int object_;
    unsigned glyphCount_ = 1;
    int page_ = 0;
    // What Use recorded, in pages of 64 glyphs made when first used: a
    // large CJK face has tens of thousands of glyphs, a document uses a few
    // hundred scattered over them, and every thread that builds pages has
    // fonts of its own.
    static constexpr unsigned kPageBits = 6, kPageSize = 1u << kPageBits, kPageMask = kPageSize - 1;
    static constexpr uint8_t kUsed = 1, kHasChar = 2;
    struct GlyphPage {
        std::array<double, kPageSize> width{};
        std::array<char32_t, kPageSize> ch{};
        std::array<int, kPageSize> charPage{};  // the page each character came from
        std::array<uint8_t, kPageSize> state{};
    };
    GlyphPage &PageOf(uint32_t glyph);
    std::vector<std::unique_ptr<GlyphPage>> pages_;
};

}  // namespace qrp::pack::output
