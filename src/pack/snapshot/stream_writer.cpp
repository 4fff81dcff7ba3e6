#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <unordered_map>

#include "pack/snapshot/bytes.h"
#include "pack/snapshot/format.h"
#include "pack/snapshot/placement.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::snapshot {

namespace {

using namespace format;

// A stretch of a cached shaped text: the same stretch is the same content.
struct SpanKey {
    const ShapedText *text;
    uint32_t span, begin, end;
    bool operator==(const SpanKey &) const = default;
};

struct SpanKeyHash {
    size_t operator()(const SpanKey &k) const {
        uint64_t h = reinterpret_cast<uintptr_t>(k.text);
        h = h * 0x9E3779B97F4A7C15ULL ^ k.span;
        h = h * 0x9E3779B97F4A7C15ULL ^ (static_cast<uint64_t>(k.begin) << 32 | k.end);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

double Finite(double v) {
    return std::isfinite(v) ? v : 0;
}

int64_t AdvanceUnits(float advance, float sizePt) {
    if (!(sizePt > 0) || !std::isfinite(advance))
        return 0;
    return static_cast<int64_t>(std::llround(advance * 72.0 / sizePt * kAdvanceUnitsPerEm));
}

std::string ResolveDeferred(const DeferredText &text, int totalPages) {
    std::string out;
    for (const DeferredText::Part &part : text.parts) {
        if (part.kind == DeferredText::PartKind::TotalPages) {
            out += std::to_string(totalPages);
        } else {
            out += part.text;
        }
    }
    return out;
}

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

    struct Deferred {
        size_t page;
        DeferredText text;
    };
    std::vector<Deferred> deferred;
    std::unordered_map<size_t, OpState> endStates;  // pages with deferred texts

    std::vector<uint8_t> contents;
    std::vector<uint64_t> contentOffsets;
    std::unordered_map<SpanKey, uint32_t, SpanKeyHash> spanContents;
    std::unordered_map<uint64_t, uint32_t> hashedContents;
    std::vector<uint8_t> scratch;

    std::vector<FaceRef> faces;
    std::vector<int64_t> localFaces;  // by FontManager face id; -1 not yet in the table

    std::vector<Picture> pictures;
    std::unordered_multimap<size_t, uint32_t> pictureIds;

    uint32_t FaceIndex(uint32_t managerFace) {
        if (managerFace < localFaces.size() && localFaces[managerFace] >= 0) {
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

    // Content ids: a content is face, count, then per glyph its id, advance and character.
    uint32_t StoreScratch(bool dedupe) {
        uint64_t hash = 0;
        if (dedupe) {
            hash = std::hash<std::string_view>{}(
                std::string_view(reinterpret_cast<const char *>(scratch.data()), scratch.size()));
            if (auto it = hashedContents.find(hash); it != hashedContents.end()) {
                uint64_t off = contentOffsets[it->second];
                uint64_t end = it->second + 1 < contentOffsets.size()
                                   ? contentOffsets[it->second + 1]
                                   : contents.size();
                if (end - off == scratch.size() &&
                    std::equal(scratch.begin(), scratch.end(), contents.begin() + off)) {
                    return it->second;
                }
            }
        }
        uint32_t id = static_cast<uint32_t>(contentOffsets.size());
        contentOffsets.push_back(contents.size());
        contents.insert(contents.end(), scratch.begin(), scratch.end());
        if (dedupe)
            hashedContents.emplace(hash, id);
        return id;
    }

    uint32_t SpanContent(const ShapedText &shaped, size_t s, size_t b, size_t e, float size) {
        SpanKey key{&shaped, static_cast<uint32_t>(s), static_cast<uint32_t>(b),
                    static_cast<uint32_t>(e)};
        if (auto it = spanContents.find(key); it != spanContents.end())
            return it->second;
        const GlyphSpan &span = shaped.spans[s];
        scratch.clear();
        ByteWriter w(scratch);
        w.Varint(FaceIndex(span.face));
        w.Varint(e - b);
        for (size_t i = b; i < e; ++i) {
            w.Varint(span.glyphs[i]);
            w.Signed(AdvanceUnits(span.advances[i], size));
            w.Varint(span.chars[i]);
        }
        uint32_t id = StoreScratch(false);  // the key already makes the stretch unique
        spanContents.emplace(key, id);
        return id;
    }

    uint32_t RunContent(const TextRun &run) {
        scratch.clear();
        ByteWriter w(scratch);
        size_t n = std::min({run.glyphs.size(), run.advances.size(), run.chars.size()});
        w.Varint(run.face < faces.size() ? run.face : 0);
        w.Varint(n);
        for (size_t i = 0; i < n; ++i) {
            w.Varint(run.glyphs[i]);
            w.Signed(AdvanceUnits(run.advances[i], run.sizePt));
            w.Varint(run.chars[i]);
        }
        return StoreScratch(true);
    }

    void EncodeText(uint32_t content, double x, double y, float size, uint32_t color,
                    bool underline, bool strikeOut) {
        if (!(size >= 0) || !std::isfinite(size))
            size = 0;
        uint8_t op = kText;
        if (underline)
            op |= kUnderline;
        if (strikeOut)
            op |= kStrikeOut;
        if (size != state.size)
            op |= kNewSize;
        if (color != state.color)
            op |= kNewColor;
        int64_t ux = ToUnits(x), uy = ToUnits(y);
        ByteWriter w(out);
        w.U8(op);
        w.Signed(ux - state.x);
        w.Signed(uy - state.y);
        if (op & kNewSize)
            w.F32(size);
        if (op & kNewColor)
            w.Varint(color);
        w.Varint(content);
        state.x = ux;
        state.y = uy;
        state.size = size;
        state.color = color;
    }

    void PlaceText(const Font &font, std::string_view utf8, const Box &box, Justify justify,
                   bool truncate) {
        const ShapedText &shaped = fonts.Shape(font, utf8);
        float size = static_cast<float>(std::abs(font.Size));
        bool underline = font.Style & fsUnderline;
        bool strikeOut = font.Style & fsStrikeOut;
        PlaceLine(fonts, font, shaped, box, justify, truncate,
                  [&](size_t s, size_t b, size_t e, double x, double y) {
                      EncodeText(SpanContent(shaped, s, b, e, size), x, y, size, font.Color,
                                 underline, strikeOut);
                  });
    }

    void AddLine(const Line &line) {
        EnsurePage();
        uint8_t op =
            kLine | static_cast<uint8_t>((static_cast<uint8_t>(line.style) & 3) << kStyleShift);
        double width = Finite(line.width);
        if (width != state.lineWidth)
            op |= kNewWidth;
        if (line.color != state.color)
            op |= kNewColor;
        int64_t x1 = ToUnits(line.x1), y1 = ToUnits(line.y1);
        ByteWriter w(out);
        w.U8(op);
        w.Signed(x1 - state.x);
        w.Signed(y1 - state.y);
        w.Signed(ToUnits(line.x2) - x1);
        w.Signed(ToUnits(line.y2) - y1);
        if (op & kNewWidth)
            w.F64(width);
        if (op & kNewColor)
            w.Varint(line.color);
        state.x = x1;
        state.y = y1;
        state.lineWidth = width;
        state.color = line.color;
    }

    void AddRect(const Rect &rect) {
        EnsurePage();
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
        int total = static_cast<int>(pages.size());

        // Deferred texts, page by page, continue their page's operations.
        for (size_t i = 0; i < deferred.size();) {
            size_t page = deferred[i].page;
            PageEntry &entry = pages[page];
            entry.appendixOffset = out.size();
            state = endStates[page];
            for (; i < deferred.size() && deferred[i].page == page; ++i) {
                const DeferredText &d = deferred[i].text;
                PlaceText(d.font, ResolveDeferred(d, total), Box{d.left, d.top, d.width, d.height},
                          d.justify, d.truncate);
            }
            entry.appendixLength = out.size() - entry.appendixOffset;
        }

        uint64_t contentOffset = out.size();
        out.insert(out.end(), contents.begin(), contents.end());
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
        w.Varint(contentOffset);
        w.Varint(contents.size());
        w.Varint(contentOffsets.size());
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

    void Reset() {
        out.assign(kHeaderSize, 0);
        pages.clear();
        pageOpen = false;
        state = OpState{};
        deferred.clear();
        endStates.clear();
        contents.clear();
        contentOffsets.clear();
        spanContents.clear();
        hashedContents.clear();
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

uint32_t StreamWriter::AddPicture(Picture picture) {
    return impl_->AddPicture(std::move(picture));
}

void StreamWriter::BeginPage(double width, double height, int orientation) {
    impl_->BeginPage(width, height, orientation);
}

void StreamWriter::AddText(const Font &font, std::string_view utf8, double left, double top,
                           double width, double height, Justify justify, bool truncate) {
    impl_->EnsurePage();
    impl_->PlaceText(font, utf8, Box{left, top, width, height}, justify, truncate);
}

void StreamWriter::AddDeferredText(DeferredText text) {
    impl_->EnsurePage();
    impl_->deferred.push_back({impl_->pages.size(), std::move(text)});
}

void StreamWriter::AddRun(const TextRun &run) {
    impl_->EnsurePage();
    uint32_t content = impl_->RunContent(run);
    impl_->EncodeText(content, run.x, run.y, run.sizePt, run.color, run.underline, run.strikeOut);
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

size_t StreamWriter::ByteSize() const {
    size_t n = impl_->out.size() + impl_->contents.size();
    for (const Picture &p : impl_->pictures)
        n += p.data.size();
    return n;
}

std::vector<uint8_t> StreamWriter::Finish() {
    return impl_->Finish();
}

bool StreamWriter::FinishToFile(const std::string &path, std::string *error) {
    std::vector<uint8_t> bytes = Finish();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        file.write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (!file || !file.flush()) {
        if (error)
            *error = "无法写入页面数据流文件：" + path;
        return false;
    }
    return true;
}

}  // namespace qrp::pack::snapshot
