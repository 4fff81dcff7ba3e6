#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <unordered_map>

#include "base/atomic_file.h"
#include "pack/snapshot/bytes.h"
#include "pack/snapshot/format.h"
#include "pack/snapshot/placement.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::snapshot {

namespace {

using namespace format;

double Finite(double v) {
    return std::isfinite(v) ? v : 0;
}

// Glyph advances of one text size in the stream's units and back; made once
// per run, so that no glyph pays for a division. A size of 0 (or a NaN) has
// no scale and is never divided by: a host may run with the division by zero
// unmasked, and its trap would end the process.
struct AdvanceScale {
    explicit AdvanceScale(float sizePt)
        : valid(sizePt > 0),
          toUnits(valid ? 72.0 * kAdvanceUnitsPerEm / sizePt : 0),
          fromUnits(valid ? sizePt / 72.0 / kAdvanceUnitsPerEm : 0) {}
    int64_t Units(float advance) const {
        if (!valid || !std::isfinite(advance))
            return 0;
        const double units = advance * toUnits;
        if (!(std::abs(units) < 1e15))
            return 0;  // no glyph advances a million em
        return RoundHalfAway(units);
    }
    // An advance as a stream reader gives it back.
    float RoundTrip(float advance) const {
        return static_cast<float>(static_cast<double>(Units(advance)) * fromUnits);
    }
    bool valid;
    double toUnits, fromUnits;
};

int64_t AdvanceUnits(float advance, float sizePt) {
    return AdvanceScale(sizePt).Units(advance);
}

// A length as a stream reader gives it back: rounded to the stream's units.
double RoundTrip(double inches) {
    return FromUnits(ToUnits(Finite(inches)));
}

// Lengths as a stream reader gives them back, remembered by their bits: a
// page repeats its column edges and its rows' lines over and over, and the
// division of each length was most of what placing a rule cost. Every slot
// starts as a NaN, whose length is 0 as RoundTrip has it.
class LengthMemo {
  public:
    double RoundTrip(double inches) {
        const uint64_t bits = std::bit_cast<uint64_t>(inches);
        Slot &slot = slots_[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - kBits)];
        if (slot.bits != bits) [[unlikely]] {
            slot.bits = bits;
            slot.value = snapshot::RoundTrip(inches);
        }
        return slot.value;
    }

  private:
    static constexpr int kBits = 8;
    struct Slot {
        uint64_t bits = ~uint64_t{0};
        double value = 0;
    };
    std::array<Slot, size_t{1} << kBits> slots_{};
};

// Where the total page count goes in a kept deferred text.
constexpr char kTotalMark = '\x01';

// A deferred text's parts as one text, the total marked (a literal's own
// marks are dropped: a control character prints nothing).
std::string MarkedText(const DeferredText &text) {
    std::string out;
    for (const DeferredText::Part &part : text.parts) {
        if (part.kind == DeferredText::PartKind::TotalPages) {
            out.push_back(kTotalMark);
        } else {
            for (char c : part.text)
                if (c != kTotalMark)
                    out.push_back(c);
        }
    }
    return out;
}

std::string ResolveDeferred(std::string_view marked, int totalPages) {
    const std::string total = std::to_string(totalPages);
    std::string out;
    for (char c : marked) {
        if (c == kTotalMark) {
            out += total;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

uint64_t Mix(uint64_t h) {
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
    return h;
}

uint64_t HashBytes(const uint8_t *p, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = Mix(h ^ word) * 0x94D049BB133111EBULL;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    return Mix(h ^ tail);
}

// The stream's glyph table: each distinct (glyph, advance, character) once,
// found again through open addressing. A report has a few thousand entries,
// so the table stays in the processor's caches.
class GlyphTable {
  public:
    struct Entry {
        uint32_t glyph = 0;
        char32_t ch = 0;
        int64_t advance = 0;  // 1/8192 em
        bool operator==(const Entry &) const = default;
    };

    uint32_t Index(const Entry &e) {
        if ((entries_.size() + 1) * 2 > slots_.size())
            Grow();
        size_t mask = slots_.size() - 1;
        for (size_t i = Hash(e) & mask;; i = (i + 1) & mask) {
            uint32_t slot = slots_[i];
            if (slot == 0) {
                entries_.push_back(e);
                slots_[i] = static_cast<uint32_t>(entries_.size());
                return static_cast<uint32_t>(entries_.size() - 1);
            }
            if (entries_[slot - 1] == e)
                return slot - 1;
        }
    }
    const std::vector<Entry> &entries() const { return entries_; }
    void Clear() {
        entries_.clear();
        slots_.clear();
    }

  private:
    static size_t Hash(const Entry &e) {
        return static_cast<size_t>(
            Mix((uint64_t{e.glyph} << 32 | e.ch) ^ Mix(static_cast<uint64_t>(e.advance))));
    }
    void Grow() {
        slots_.assign(std::max<size_t>(1024, slots_.size() * 2), 0);
        size_t mask = slots_.size() - 1;
        for (size_t k = 0; k < entries_.size(); ++k) {
            size_t i = Hash(entries_[k]) & mask;
            while (slots_[i])
                i = (i + 1) & mask;
            slots_[i] = static_cast<uint32_t>(k + 1);
        }
    }

    std::vector<uint32_t> slots_;  // entry index + 1; 0 empty
    std::vector<Entry> entries_;
};

// The glyph table index of a placed character, remembered per character so
// that most glyphs skip converting the advance and hashing the entry.
class GlyphMemo {
  public:
    uint32_t Index(GlyphTable &table, const CharGlyph &c, float size) {
        Slot &slot = slots_[c.ch & (kSlots - 1)];
        uint32_t advanceBits = FloatBits(c.advance), sizeBits = FloatBits(size);
        if (slot.valid && slot.ch == c.ch && slot.glyph == c.glyph && slot.advance == advanceBits &&
            slot.size == sizeBits) [[likely]] {
            return slot.index;
        }
        uint32_t index = table.Index({c.glyph, c.ch, AdvanceUnits(c.advance, size)});
        slot = Slot{c.ch, c.glyph, advanceBits, sizeBits, index, true};
        return index;
    }
    void Clear() { slots_.fill(Slot{}); }

  private:
    struct Slot {
        char32_t ch = 0;
        uint32_t glyph = 0;
        uint32_t advance = 0, size = 0;  // float bits
        uint32_t index = 0;
        bool valid = false;
    };
    static constexpr size_t kSlots = 1024;
    std::array<Slot, kSlots> slots_{};
};

// Recently written contents, by hash: a repeated text (a column's titles, a
// name, a date) is written once and referred to afterwards. Direct-mapped and
// bounded, so that the many texts that never repeat cost no growing table; a
// repeat evicted meanwhile is merely written again.
class ContentCache {
  public:
    // A slot in 8 bytes, so that the whole cache stays in the second-level
    // cache: the content's offset, its length and a tag of its hash. Longer
    // contents are not remembered.
    static constexpr size_t kSlots = size_t{1} << 15;
    static constexpr uint64_t kMaxLength = 255;
    static constexpr uint64_t kMaxOffset = (uint64_t{1} << 40) - 1;

    // The slots are made when first used: a writer that hands its pages on
    // (one per thread of a generation) never uses them.
    ContentCache() = default;

    // The offset of a remembered content of this hash and length, or 0.
    uint64_t Find(uint64_t hash, size_t length) const {
        if (slots_.empty())
            return 0;
        uint64_t slot = slots_[hash & (kSlots - 1)];
        if (slot == 0 || (slot >> 48) != Tag(hash) || ((slot >> 40) & 0xFF) != length)
            return 0;
        return slot & kMaxOffset;
    }
    void Remember(uint64_t hash, size_t length, uint64_t offset) {
        if (length == 0 || length > kMaxLength || offset > kMaxOffset)
            return;
        if (slots_.empty())
            slots_.assign(kSlots, 0);
        slots_[hash & (kSlots - 1)] = Tag(hash) << 48 | uint64_t{length} << 40 | offset;
    }
    void Clear() { slots_.clear(); }

  private:
    static uint64_t Tag(uint64_t hash) { return hash >> 48; }
    std::vector<uint64_t> slots_;
};

}  // namespace

struct StreamWriter::Impl {
    explicit Impl(FontManager &f) : fonts(f) { out.resize(kHeaderSize); }

    FontManager &fonts;
    std::string title;
    std::string statusFormat = "正在生成第 %p 页";
    PageCallback callback;

    // Header placeholder, then the page blocks as they are written.
    std::vector<uint8_t> out;
    struct PageEntry {
        uint64_t offset = 0, length = 0;
        uint64_t appendixOffset = 0, appendixLength = 0;
    };
    std::vector<PageEntry> pages;
    bool pageOpen = false;
    uint64_t pageStart = 0;
    OpState state;

    // Deferred texts as kept until the end: one on every page of a long
    // report, so small (the text short enough to stay inside its string,
    // the font an index) and in a deque, which grows without copying.
    struct Deferred {
        uint32_t page = 0;
        uint32_t font = 0;  // index into deferredFonts
        std::string text;   // MarkedText
        Box box;
        Justify justify = Justify::Left;
        bool truncate = true;
        Reach reach;  // of its page
    };
    std::deque<Deferred> deferred;
    std::vector<Font> deferredFonts;

    void KeepDeferred(const DeferredText &text) {
        Deferred d;
        d.page = static_cast<uint32_t>(pages.size());
        auto known = std::find(deferredFonts.begin(), deferredFonts.end(), text.font);
        d.font = static_cast<uint32_t>(known - deferredFonts.begin());
        if (known == deferredFonts.end())
            deferredFonts.push_back(text.font);
        d.text = MarkedText(text);
        d.box = Box{text.left, text.top, text.width, text.height};
        d.justify = text.justify;
        d.truncate = text.truncate;
        d.reach = reach;
        deferred.push_back(std::move(d));
    }
    void PlaceDeferred(const Deferred &d, int total) {
        PlaceText(deferredFonts[d.font], ResolveDeferred(d.text, total), d.box, d.justify,
                  d.truncate, d.reach);
    }
    int totalPages = -1;  // what deferred texts print; negative: the pages written
    std::unordered_map<size_t, OpState> endStates;  // pages with deferred texts

    GlyphTable glyphTable;
    GlyphMemo glyphMemo;
    LengthMemo lengths;
    // The advance scale of the last text size placed (two divisions each).
    struct SizedScale {
        float sizePt = -1;
        AdvanceScale scale{0};
    } scale;
    // Advances as a stream reader gives them back, remembered by the bits
    // of the size and the advance: a Latin text takes turns between a few
    // advances, and converting each again (or guessing whether it repeats
    // the last one) was half of copying its glyphs. No finite size has the
    // bits of the empty key.
    struct AdvanceSlot {
        uint64_t key = ~uint64_t{0};
        float value = 0;
    };
    std::array<AdvanceSlot, 64> advanceMemo{};
    ContentCache contentCache;
    LineGlyphs glyphs;             // the text being placed
    Reach reach;                   // of the open page
    std::vector<uint8_t> content;  // the content being encoded

    std::vector<FaceRef> faces;
    std::vector<int64_t> localFaces;  // by FontManager face id; -1 not yet in the table

    std::vector<Picture> pictures;
    std::unordered_multimap<size_t, uint32_t> pictureIds;

    // Pages handed on as they are finished (no bytes kept for them): the
    // page being built, and how many of its operation slots are in use (the
    // slots of earlier pages are reused, with the room their runs have).
    PageSink *sink = nullptr;
    bool sinkOk = true;
    Page current;
    size_t opCount = 0;
    struct Resources final : ResourceTable {
        explicit Resources(const Impl &i) : impl(i) {}
        const std::vector<FaceRef> &Faces() const override { return impl.faces; }
        size_t PictureCount() const override { return impl.pictures.size(); }
        const Picture &GetPicture(uint32_t index) const override {
            static const Picture kNone;
            return index < impl.pictures.size() ? impl.pictures[index] : kNone;
        }
        const Impl &impl;
    };
    Resources resources{*this};

    // The slots of the page's operations are reused from page to page, but
    // a page's sequence of kinds shifts against the last one's (a row with
    // an empty cell has one text less), so a text run a slot held is kept
    // aside with its buffers for the next text instead of being freed.
    Op &NextOp() {
        if (opCount == current.ops.size())
            current.ops.emplace_back();
        return current.ops[opCount++];
    }
    TextRun &NextRun() {
        Op &slot = NextOp();
        if (TextRun *run = std::get_if<TextRun>(&slot))
            return *run;
        if (spareRuns.empty())
            return slot.emplace<TextRun>();
        TextRun &run = slot.emplace<TextRun>(std::move(spareRuns.back()));
        spareRuns.pop_back();
        return run;
    }
    template <typename Other>
    void PutOp(Other &&op) {
        Op &slot = NextOp();
        KeepRun(slot);
        slot = std::forward<Other>(op);
    }
    void KeepRun(Op &slot) {
        TextRun *run = std::get_if<TextRun>(&slot);
        if (run && spareRuns.size() < kSpareRuns)
            spareRuns.push_back(std::move(*run));
    }
    // The slots past the page's last operation, their text runs kept.
    void DropSurplusOps() {
        for (size_t i = opCount; i < current.ops.size(); ++i)
            KeepRun(current.ops[i]);
        current.ops.erase(current.ops.begin() + static_cast<std::ptrdiff_t>(opCount),
                          current.ops.end());
    }
    static constexpr size_t kSpareRuns = 1024;
    std::vector<TextRun> spareRuns;

    uint32_t FaceIndex(uint32_t managerFace) {
        if (managerFace < localFaces.size() && localFaces[managerFace] >= 0) [[likely]] {
            return static_cast<uint32_t>(localFaces[managerFace]);
        }
        if (managerFace >= localFaces.size())
            localFaces.resize(managerFace + 1, -1);
        const FaceInfo &info = fonts.Face(managerFace);
        FaceRef ref;
        ref.file = info.file;
        ref.index = info.index;
        ref.syntheticBold = info.syntheticBold;
        ref.syntheticItalic = info.syntheticItalic;
        ref.postscriptName = info.postscriptName;
        faces.push_back(std::move(ref));
        localFaces[managerFace] = static_cast<int64_t>(faces.size() - 1);
        return static_cast<uint32_t>(faces.size() - 1);
    }

    void BeginPage(double width, double height, int orientation) {
        if (pageOpen)
            EndPage();
        pageOpen = true;
        pageStart = out.size();
        state = OpState{};
        reach = PaperReach(width, height);
        if (sink) {
            current.width = Finite(width);
            current.height = Finite(height);
            current.orientation = orientation;
            opCount = 0;
            return;
        }
        ByteWriter w(out);
        w.F64(Finite(width));
        w.F64(Finite(height));
        w.Signed(orientation);
    }

    void EnsurePage() {
        if (!pageOpen)
            BeginPage(8.5, 11, 1);
    }

    void EndPage() {
        if (!pageOpen)
            return;
        pageOpen = false;
        if (sink) {
            const bool deferredHere = !deferred.empty() && deferred.back().page == pages.size();
            pages.push_back(PageEntry{});
            DropSurplusOps();
            if (sinkOk)
                sinkOk = sink->TakePage(static_cast<int>(pages.size() - 1), current, deferredHere,
                                        resources);
            if (callback) {
                int number = static_cast<int>(pages.size());
                callback(number, FormatStatus(statusFormat, number));
            }
            return;
        }
        PageEntry entry;
        entry.offset = pageStart;
        entry.length = out.size() - pageStart;
        pages.push_back(entry);
        if (!deferred.empty() && deferred.back().page == pages.size() - 1) {
            endStates[pages.size() - 1] = state;
        }
        if (callback) {
            int number = static_cast<int>(pages.size());
            callback(number, FormatStatus(statusFormat, number));
        }
    }

    // Room in `content` for a face, a count and `n` glyph indices.
    uint8_t *BeginContent(uint32_t face, size_t n) {
        content.resize(2 * kMaxVarint + n * 5);
        uint8_t *p = PutVarint(content.data(), face);
        return PutVarint(p, n);
    }
    void EndContent(const uint8_t *end) {
        content.resize(static_cast<size_t>(end - content.data()));
    }

    // A text operation carrying `content`, in place or by reference to an
    // earlier copy of the same bytes.
    void EncodeText(double x, double y, float size, uint32_t color, bool underline,
                    bool strikeOut) {
        if (!(size >= 0) || !std::isfinite(size))
            size = 0;
        const size_t n = content.size();
        const uint64_t hash = HashBytes(content.data(), n);
        const uint64_t earlier = contentCache.Find(hash, n);
        const bool shared = earlier != 0 && VarintSize(earlier) < n &&
                            std::memcmp(out.data() + earlier, content.data(), n) == 0;

        uint8_t op = kText;
        if (underline)
            op |= kUnderline;
        if (strikeOut)
            op |= kStrikeOut;
        if (size != state.size)
            op |= kNewSize;
        if (color != state.color)
            op |= kNewColor;
        if (shared)
            op |= kShared;
        int64_t ux = ToUnits(x), uy = ToUnits(y);
        ByteWriter w(out);
        uint8_t *p = w.Room(1 + 3 * kMaxVarint + 4 + (shared ? kMaxVarint : n));
        *p++ = op;
        p = PutVarint(p, ZigZag(ux - state.x));
        p = PutVarint(p, ZigZag(uy - state.y));
        if (op & kNewSize)
            p = PutFixed(p, FloatBits(size), 4);
        if (op & kNewColor)
            p = PutVarint(p, color);
        if (shared) {
            p = PutVarint(p, earlier);
        } else {
            contentCache.Remember(hash, n, static_cast<uint64_t>(p - out.data()));
            std::memcpy(p, content.data(), n);
            p += n;
        }
        w.Done(p);
        state.x = ux;
        state.y = uy;
        state.size = size;
        state.color = color;
    }

    void PlaceText(const Font &font, std::string_view utf8, const Box &box, Justify justify,
                   bool truncate, const Reach &within) {
        VisibleGlyphs(fonts, font, utf8, box, justify, truncate, within, glyphs);
        const float size = static_cast<float>(std::fabs(static_cast<double>(font.Size)));
        const bool underline = font.Style & fsUnderline;
        const bool strikeOut = font.Style & fsStrikeOut;
        if (sink) {
            PlaceLine(glyphs, box, truncate, [&](size_t b, size_t e, double x, double y) {
                const CharGlyph *chars = glyphs.text.chars.data();
                TextRun &run = NextRun();
                run.face = FaceIndex(chars[b].face);
                run.sizePt = std::isfinite(size) ? size : 0;
                run.x = lengths.RoundTrip(x);
                run.y = lengths.RoundTrip(y);
                run.color = font.Color;
                run.underline = underline;
                run.strikeOut = strikeOut;
                const size_t n = e - b;
                run.glyphs.resize(n);
                run.advances.resize(n);
                run.chars.resize(n);
                if (run.sizePt != scale.sizePt)
                    scale = SizedScale{run.sizePt, AdvanceScale(run.sizePt)};
                uint32_t *glyphIds = run.glyphs.data();
                float *advances = run.advances.data();
                char32_t *codepoints = run.chars.data();
                const uint64_t sizeKey = uint64_t(std::bit_cast<uint32_t>(run.sizePt)) << 32;
                for (size_t i = 0; i < n; ++i) {
                    const CharGlyph &c = chars[b + i];
                    glyphIds[i] = c.glyph;
                    const uint64_t key = sizeKey | std::bit_cast<uint32_t>(c.advance);
                    AdvanceSlot &slot = advanceMemo[(key * 0x9E3779B97F4A7C15ULL) >> 58];
                    if (slot.key != key) [[unlikely]] {
                        slot.key = key;
                        slot.value = scale.scale.RoundTrip(c.advance);
                    }
                    advances[i] = slot.value;
                    codepoints[i] = c.ch;
                }
            });
            return;
        }
        PlaceLine(glyphs, box, truncate, [&](size_t b, size_t e, double x, double y) {
            const CharGlyph *chars = glyphs.text.chars.data();
            uint8_t *p = BeginContent(FaceIndex(chars[b].face), e - b);
            for (size_t i = b; i < e; ++i)
                p = PutVarint(p, glyphMemo.Index(glyphTable, chars[i], size));
            EndContent(p);
            EncodeText(x, y, size, font.Color, underline, strikeOut);
        });
    }

    void AddRun(const TextRun &run) {
        // A face outside the table would make the stream unreadable: such a
        // run is drawn in the first face, or left out when there is none.
        if (faces.empty())
            return;
        size_t n = std::min({run.glyphs.size(), run.advances.size(), run.chars.size()});
        if (sink) {
            TextRun &copy = NextRun();
            copy.face = run.face < faces.size() ? run.face : 0;
            copy.sizePt = run.sizePt >= 0 && std::isfinite(run.sizePt) ? run.sizePt : 0;
            copy.x = RoundTrip(run.x);
            copy.y = RoundTrip(run.y);
            copy.color = run.color;
            copy.underline = run.underline;
            copy.strikeOut = run.strikeOut;
            copy.glyphs.assign(run.glyphs.begin(), run.glyphs.begin() + n);
            copy.advances.resize(n);
            copy.chars.resize(n);
            const AdvanceScale scale(copy.sizePt);
            for (size_t i = 0; i < n; ++i) {
                copy.advances[i] = scale.RoundTrip(run.advances[i]);
                copy.chars[i] = run.chars[i] <= 0x10FFFF ? run.chars[i] : U'\uFFFD';
            }
            return;
        }
        uint8_t *p = BeginContent(run.face < faces.size() ? run.face : 0, n);
        for (size_t i = 0; i < n; ++i) {
            char32_t ch = run.chars[i] <= 0x10FFFF ? run.chars[i] : U'\uFFFD';
            GlyphTable::Entry entry{run.glyphs[i], ch, AdvanceUnits(run.advances[i], run.sizePt)};
            p = PutVarint(p, glyphTable.Index(entry));
        }
        EndContent(p);
        EncodeText(run.x, run.y, run.sizePt, run.color, run.underline, run.strikeOut);
    }

    void AddLine(const Line &line) {
        EnsurePage();
        if (sink) {
            Line copy = line;
            copy.x1 = lengths.RoundTrip(line.x1);
            copy.y1 = lengths.RoundTrip(line.y1);
            copy.x2 = lengths.RoundTrip(line.x2);
            copy.y2 = lengths.RoundTrip(line.y2);
            copy.width = Finite(line.width);
            copy.style = static_cast<LineStyle>(static_cast<uint8_t>(line.style) & 3);
            PutOp(copy);
            return;
        }
        uint8_t op =
            kLine | static_cast<uint8_t>((static_cast<uint8_t>(line.style) & 3) << kStyleShift);
        double width = Finite(line.width);
        if (width != state.lineWidth)
            op |= kNewWidth;
        if (line.color != state.color)
            op |= kNewColor;
        int64_t x1 = ToUnits(line.x1), y1 = ToUnits(line.y1);
        ByteWriter w(out);
        uint8_t *p = w.Room(1 + 5 * kMaxVarint + 8);
        *p++ = op;
        p = PutVarint(p, ZigZag(x1 - state.x));
        p = PutVarint(p, ZigZag(y1 - state.y));
        p = PutVarint(p, ZigZag(ToUnits(line.x2) - x1));
        p = PutVarint(p, ZigZag(ToUnits(line.y2) - y1));
        if (op & kNewWidth)
            p = PutFixed(p, DoubleBits(width), 8);
        if (op & kNewColor)
            p = PutVarint(p, line.color);
        w.Done(p);
        state.x = x1;
        state.y = y1;
        state.lineWidth = width;
        state.color = line.color;
    }

    void AddRect(const Rect &rect) {
        EnsurePage();
        if (sink) {
            Rect copy = rect;
            copy.x = RoundTrip(rect.x);
            copy.y = RoundTrip(rect.y);
            copy.w = RoundTrip(rect.w);
            copy.h = RoundTrip(rect.h);
            copy.lineWidth = Finite(rect.lineWidth);
            PutOp(copy);
            return;
        }
        int64_t x = ToUnits(rect.x), y = ToUnits(rect.y);
        ByteWriter w(out);
        w.U8(kRect | (rect.filled ? kFilled : 0));
        w.Signed(x - state.x);
        w.Signed(y - state.y);
        w.Signed(ToUnits(rect.w));
        w.Signed(ToUnits(rect.h));
        w.F64(Finite(rect.lineWidth));
        w.Varint(rect.stroke);
        w.Varint(rect.fill);
        state.x = x;
        state.y = y;
    }

    void AddPictureUse(const PictureUse &use) {
        EnsurePage();
        if (sink) {
            PutOp(PictureUse{use.picture, RoundTrip(use.x), RoundTrip(use.y), RoundTrip(use.w),
                             RoundTrip(use.h)});
            return;
        }
        int64_t x = ToUnits(use.x), y = ToUnits(use.y);
        ByteWriter w(out);
        w.U8(kPicture);
        w.Varint(use.picture);
        w.Signed(x - state.x);
        w.Signed(y - state.y);
        w.Signed(ToUnits(use.w));
        w.Signed(ToUnits(use.h));
        state.x = x;
        state.y = y;
    }

    uint32_t AddPicture(Picture picture) {
        size_t hash = std::hash<std::string_view>{}(std::string_view(
            reinterpret_cast<const char *>(picture.data.data()), picture.data.size()));
        auto [first, last] = pictureIds.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            const Picture &p = pictures[it->second];
            if (p.data == picture.data && p.format == picture.format)
                return it->second;
        }
        uint32_t id = static_cast<uint32_t>(pictures.size());
        pictures.push_back(std::move(picture));
        pictureIds.emplace(hash, id);
        return id;
    }

    std::vector<uint8_t> Finish() {
        if (pageOpen)
            EndPage();
        const int total = totalPages >= 0 ? totalPages : static_cast<int>(pages.size());
        if (sink) {
            FinishToSink(total);
            Reset();
            return {};
        }

        // Deferred texts, page by page, continue their page's operations.
        for (size_t i = 0; i < deferred.size();) {
            size_t page = deferred[i].page;
            PageEntry &entry = pages[page];
            entry.appendixOffset = out.size();
            state = endStates[page];
            for (; i < deferred.size() && deferred[i].page == page; ++i)
                PlaceDeferred(deferred[i], total);
            entry.appendixLength = out.size() - entry.appendixOffset;
        }

        std::vector<uint64_t> pictureOffsets;
        for (const Picture &p : pictures) {
            pictureOffsets.push_back(out.size());
            out.insert(out.end(), p.data.begin(), p.data.end());
        }

        uint64_t dirOffset = out.size();
        ByteWriter w(out);
        w.Varint(pages.size());
        for (const PageEntry &p : pages) {
            w.Varint(p.offset);
            w.Varint(p.length);
            w.Varint(p.appendixOffset);
            w.Varint(p.appendixLength);
        }
        w.String(title);
        w.Varint(faces.size());
        for (const FaceRef &f : faces) {
            w.String(f.file);
            w.Signed(f.index);
            w.U8((f.syntheticBold ? kSyntheticBold : 0) |
                 (f.syntheticItalic ? kSyntheticItalic : 0));
            w.String(f.postscriptName);
        }
        const auto &entries = glyphTable.entries();
        w.Varint(entries.size());
        for (const GlyphTable::Entry &e : entries) {
            w.Varint(e.glyph);
            w.Signed(e.advance);
            w.Varint(e.ch);
        }
        w.Varint(pictures.size());
        for (size_t i = 0; i < pictures.size(); ++i) {
            const Picture &p = pictures[i];
            w.String(p.format);
            w.Signed(p.pixelWidth);
            w.Signed(p.pixelHeight);
            w.Varint(pictureOffsets[i]);
            w.Varint(p.data.size());
        }
        uint64_t dirLength = out.size() - dirOffset;

        std::vector<uint8_t> header;
        ByteWriter h(header);
        h.Bytes(kMagic, sizeof kMagic);
        h.Fixed(kVersion, 4);
        h.Fixed(0, 4);
        h.Fixed(dirOffset, 8);
        h.Fixed(dirLength, 8);
        std::copy(header.begin(), header.end(), out.begin());

        uint32_t crc = libdeflate_crc32(0, out.data(), out.size());
        w.Fixed(crc, 4);

        std::vector<uint8_t> result = std::move(out);
        Reset();  // closed: the writer starts over empty
        return result;
    }

    // Deferred texts to the sink, page by page.
    void FinishToSink(int total) {
        for (size_t i = 0; i < deferred.size();) {
            const size_t page = deferred[i].page;
            opCount = 0;
            for (; i < deferred.size() && deferred[i].page == page; ++i)
                PlaceDeferred(deferred[i], total);
            DropSurplusOps();
            if (sinkOk)
                sinkOk = sink->TakeAppendix(static_cast<int>(page), current.ops, resources);
        }
    }

    void Reset() {
        out.assign(kHeaderSize, 0);
        pages.clear();
        pageOpen = false;
        state = OpState{};
        deferred.clear();
        deferredFonts.clear();
        totalPages = -1;
        endStates.clear();
        glyphTable.Clear();
        glyphMemo.Clear();
        contentCache.Clear();
        faces.clear();
        localFaces.clear();
        pictures.clear();
        pictureIds.clear();
    }
};

StreamWriter::StreamWriter() : StreamWriter(FontManager::Shared()) {}
StreamWriter::StreamWriter(FontManager &fonts) : impl_(std::make_unique<Impl>(fonts)) {}
StreamWriter::~StreamWriter() = default;

void StreamWriter::SetTitle(std::string title) {
    impl_->title = std::move(title);
}
void StreamWriter::SetStatusFormat(std::string format) {
    impl_->statusFormat = std::move(format);
}
void StreamWriter::SetPageCallback(PageCallback callback) {
    impl_->callback = std::move(callback);
}

void StreamWriter::SetPageSink(PageSink *sink) {
    impl_->sink = sink;
    impl_->sinkOk = true;
}
bool StreamWriter::SinkOk() const {
    return impl_->sinkOk;
}

uint32_t StreamWriter::AddPicture(Picture picture) {
    return impl_->AddPicture(std::move(picture));
}

void StreamWriter::BeginPage(double width, double height, int orientation) {
    impl_->BeginPage(width, height, orientation);
}

void StreamWriter::AddText(const Font &font, std::string_view utf8, double left, double top,
                           double width, double height, Justify justify, bool truncate) {
    impl_->EnsurePage();
    impl_->PlaceText(font, utf8, Box{left, top, width, height}, justify, truncate, impl_->reach);
}

void StreamWriter::AddDeferredText(DeferredText text) {
    impl_->EnsurePage();
    impl_->KeepDeferred(text);
}

void StreamWriter::AddRun(const TextRun &run) {
    impl_->EnsurePage();
    impl_->AddRun(run);
}

uint32_t StreamWriter::FaceIndex(uint32_t managerFace) {
    return impl_->FaceIndex(managerFace);
}

std::vector<TextRun> StreamWriter::LayoutLine(const Font &font, std::string_view utf8, double left,
                                              double top, double width, double height,
                                              Justify justify, bool truncate) {
    std::vector<TextRun> runs =
        snapshot::LayoutLine(impl_->fonts, font, utf8, left, top, width, height, justify, truncate);
    for (TextRun &run : runs)
        run.face = impl_->FaceIndex(run.face);
    return runs;
}

void StreamWriter::AddLine(const Line &line) {
    impl_->AddLine(line);
}
void StreamWriter::AddRect(const Rect &rect) {
    impl_->AddRect(rect);
}
void StreamWriter::AddPicture(const PictureUse &use) {
    impl_->AddPictureUse(use);
}
void StreamWriter::EndPage() {
    impl_->EndPage();
}

int StreamWriter::PageCount() const {
    return static_cast<int>(impl_->pages.size());
}

void StreamWriter::SetTotalPages(int total) {
    impl_->totalPages = total;
}

size_t StreamWriter::ByteSize() const {
    size_t n = impl_->out.size() + impl_->glyphTable.entries().size() * 4;
    for (const Picture &p : impl_->pictures)
        n += p.data.size();
    return n;
}

std::vector<uint8_t> StreamWriter::Finish() {
    return impl_->Finish();
}

bool StreamWriter::FinishToFile(const std::string &path, std::string *error) {
    std::vector<uint8_t> bytes = Finish();
    std::string reason;
    if (!base::WriteFileAtomically(
            path, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
            reason)) {
        if (error)
            *error = "无法写入页面数据流文件：" + reason;
        return false;
    }
    return true;
}

}  // namespace qrp::pack::snapshot
