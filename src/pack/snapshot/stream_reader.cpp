/*
 * Opens a page snapshot stream held in memory and decodes its pages on request. Load checks the
 * header, checksum and directory once and builds the tables of pages, faces, glyphs and pictures;
 * page contents stay encoded in the byte buffer until ReadPage runs ReadOps over them. Text
 * operations refer to glyphs through the shared table, either inline or at an offset where several
 * runs can share one content. Nothing in the tables changes after Load, so pages can be read in
 * any order.
 */
#include <libdeflate.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "pack/snapshot/bytes.h"
#include "pack/snapshot/format.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::snapshot {

namespace {

using namespace format;

constexpr const char *kDamaged = "页面数据流已损坏";

// Sizes beyond these are not a report's.
constexpr double kMaxPageInches = 1000;
constexpr float kMaxFontPoints = 10000;

// The writer keeps every position within this many units of the origin
// (ToUnits): a step that leaves the range, or would overflow, is damage.
constexpr int64_t kMaxUnits = 1000000000000000LL;

// Moves a position by a delta and tells whether it is still in range. Bounding the delta first
// keeps the sum within 3 * kMaxUnits, far from int64 overflow, and refuses no valid step, since
// two positions in range are at most 2 * kMaxUnits apart. On a bad result `pos` may already have
// moved, so the caller has to give up the page.
bool Step(int64_t &pos, int64_t delta) {
    if (delta < -2 * kMaxUnits || delta > 2 * kMaxUnits)
        return false;
    pos += delta;
    return pos >= -kMaxUnits && pos <= kMaxUnits;
}

// Compares the length with the room left instead of adding it to the offset, because offset +
// length could wrap around for values read from a stream. The test offset <= end must come before
// the subtraction. An empty range at `end` passes.
bool InRange(uint64_t offset, uint64_t length, uint64_t begin, uint64_t end) {
    return offset >= begin && offset <= end && length <= end - offset;
}

// The result is always false, so a caller can report and fail in one return statement; a null
// `error` drops the message.
bool SetError(std::string *error, std::string message) {
    if (error)
        *error = std::move(message);
    return false;
}

}  // namespace

// The page entries are offsets into `bytes`, so the buffer must stay unchanged once Load has run.
struct StreamReader::Impl {
    std::vector<uint8_t> bytes;
    std::string title;
    std::vector<FaceRef> faces;
    struct PageEntry {
        // Offsets count from the start of the stream, not from the end of the header.
        uint64_t offset = 0, length = 0, appendixOffset = 0, appendixLength = 0;
    };
    std::vector<PageEntry> pages;
    // The advance is relative to the em, so one entry serves runs of every size; ReadContent
    // scales it.
    struct GlyphEntry {
        uint32_t glyph = 0;
        char32_t ch = 0;
        int64_t advance = 0;  // 1/8192 em
    };
    std::vector<GlyphEntry> glyphTable;
    uint64_t opsEnd = 0;  // shared contents lie before the directory
    std::vector<Picture> pictures;

    // Fills the tables in the order the directory stores them, so the reads below cannot be
    // rearranged. A false result can leave tables half filled; Open then drops the reader.
    bool Load(std::string *error) {
        const size_t size = bytes.size();
        // The size test must come first: the magic comparison, the header reads and the
        // subtraction of kTrailerSize below all rely on it.
        if (size < kHeaderSize + kTrailerSize ||
            !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
            return SetError(error, "不是页面数据流");
        }
        ByteReader header(bytes.data() + sizeof kMagic, kHeaderSize - sizeof kMagic);
        uint32_t version = static_cast<uint32_t>(header.Fixed(4));
        // Read only to move on to the directory offset that follows.
        header.Fixed(4);  // flags, none defined
        uint64_t dirOffset = header.Fixed(8);
        uint64_t dirLength = header.Fixed(8);
        // Tested before the checksum, so that a stream of another version is reported as such and
        // not as damaged.
        if (version != kVersion) {
            return SetError(error, "页面数据流的版本 " + std::to_string(version) + " 不受支持");
        }
        // The checksum covers everything before the trailer, the header included.
        const uint64_t body = size - kTrailerSize;
        uint32_t stored = static_cast<uint32_t>(ByteReader(bytes.data() + body, 4).Fixed(4));
        if (libdeflate_crc32(0, bytes.data(), body) != stored) {
            return SetError(error, std::string(kDamaged) + "（校验和不符）");
        }
        if (!InRange(dirOffset, dirLength, kHeaderSize, body)) {
            return SetError(error, std::string(kDamaged) + "（目录位置错误）");
        }
        opsEnd = dirOffset;

        ByteReader dir(bytes.data() + dirOffset, dirLength);
        uint64_t pageCount = dir.Varint();
        // An entry is four varints of at least one byte each, so the bytes left bound the count
        // before resize allocates: 100 bytes allow at most 25 pages. The tables below are guarded
        // the same way with their own smallest entry sizes.
        if (pageCount > dir.remaining() / 4)
            return Damaged(error, "页数");
        pages.resize(pageCount);
        for (PageEntry &p : pages) {
            p.offset = dir.Varint();
            p.length = dir.Varint();
            p.appendixOffset = dir.Varint();
            p.appendixLength = dir.Varint();
            // The appendix range may start at 0, unlike the page's own, so an entry of offset 0
            // and length 0 stands for a page without deferred texts.
            if (!InRange(p.offset, p.length, kHeaderSize, dirOffset) ||
                !InRange(p.appendixOffset, p.appendixLength, 0, dirOffset)) {
                return Damaged(error, "页面位置");
            }
        }
        title = dir.String();
        uint64_t faceCount = dir.Varint();
        if (faceCount > dir.remaining() / 4)
            return Damaged(error, "字体表");
        faces.resize(faceCount);
        for (FaceRef &f : faces) {
            f.file = dir.String();
            f.index = static_cast<int>(dir.Signed());
            uint8_t flags = dir.U8();
            f.syntheticBold = flags & kSyntheticBold;
            f.syntheticItalic = flags & kSyntheticItalic;
            f.postscriptName = dir.String();
        }
        uint64_t glyphCount = dir.Varint();
        // Read failures from the page and face loops are also caught here, before the glyph table
        // is allocated.
        if (dir.failed() || glyphCount > dir.remaining() / 3)
            return Damaged(error, "字形表");
        glyphTable.resize(glyphCount);
        for (GlyphEntry &g : glyphTable) {
            uint64_t glyph = dir.Varint();
            g.advance = dir.Signed();
            uint64_t ch = dir.Varint();
            // Checked while still 64 bits wide, as the casts below would silently drop the high
            // bits. 0x10FFFF is the last Unicode code point.
            if (glyph > UINT32_MAX || ch > 0x10FFFF)
                return Damaged(error, "字形表");
            g.glyph = static_cast<uint32_t>(glyph);
            g.ch = static_cast<char32_t>(ch);
        }
        if (dir.failed())
            return Damaged(error, "字形表");

        uint64_t pictureCount = dir.Varint();
        if (pictureCount > dir.remaining() / 5)
            return Damaged(error, "图片表");
        pictures.resize(pictureCount);
        // The writer stores each picture's bytes once: entries sharing bytes
        // would make a small stream copy its pictures over and over.
        uint64_t pictureBytes = 0;
        // The running total enforces this: with 1000 bytes between header and directory, two
        // entries naming the same 600 bytes add up to 1200 and are refused. A huge `len` could
        // wrap the sum, but InRange rejects that entry in the same condition.
        for (Picture &p : pictures) {
            p.format = dir.String();
            p.pixelWidth = static_cast<int>(dir.Signed());
            p.pixelHeight = static_cast<int>(dir.Signed());
            uint64_t off = dir.Varint();
            uint64_t len = dir.Varint();
            pictureBytes += len;
            if (dir.failed() || !InRange(off, len, kHeaderSize, dirOffset) ||
                pictureBytes > dirOffset - kHeaderSize) {
                return Damaged(error, "图片表");
            }
            p.data.assign(bytes.begin() + off, bytes.begin() + off + len);
        }
        // Bytes left over after the last table count as damage too.
        if (dir.failed() || !dir.atEnd())
            return Damaged(error, "目录");
        return true;
    }

    // A run's content: face, count, glyph table indices.
    bool ReadContent(ByteReader &r, TextRun &run) const {
        uint64_t face = r.Varint();
        uint64_t n = r.Varint();
        // Every index takes at least one byte, so this bounds the three resizes below by the data
        // present.
        if (r.failed() || face >= faces.size() || n > r.remaining())
            return false;
        run.face = static_cast<uint32_t>(face);
        // The three arrays keep equal lengths, one entry per glyph; resize reuses the room of a
        // recycled run.
        run.glyphs.resize(n);
        run.advances.resize(n);
        run.chars.resize(n);
        // The caller must have set sizePt already. At 12 points an advance of 4096 units, half an
        // em, gives 12 / 72 / 2 = 0.083 inches.
        const double inchesPerUnit = run.sizePt / 72.0 / kAdvanceUnitsPerEm;
        const GlyphEntry *table = glyphTable.data();
        const uint64_t tableSize = glyphTable.size();
        for (uint64_t i = 0; i < n; ++i) {
            uint64_t k = r.Varint();
            if (k >= tableSize)
                return false;
            const GlyphEntry &g = table[k];
            run.glyphs[i] = g.glyph;
            run.advances[i] = static_cast<float>(g.advance * inchesPerUnit);
            run.chars[i] = g.ch;
        }
        return !r.failed();
    }

    // The next operation slot of a page being read into, reusing what an
    // earlier page left there.
    static Op &NextOp(Page &page, size_t &count) {
        // `count` is the number of slots used for this page, while ops may still hold more from an
        // earlier one. The slot returned can contain an old operation, and the reference lasts
        // only until the next call, since emplace_back may move the elements.
        if (count == page.ops.size())
            page.ops.emplace_back();
        return page.ops[count++];
    }

    // Decodes operations until `r` is used up, appending from slot `count`. Positions are steps
    // from the previous operation, and size, colour and line width persist in `st` until a flag
    // announces a new value, so operations can only be read in sequence. False leaves the page
    // partly overwritten, and the caller must clear it.
    bool ReadOps(ByteReader &r, OpState &st, Page &page, size_t &count) const {
        while (!r.atEnd()) {
            uint8_t op = r.U8();
            switch (op & kKindMask) {
                case kText: {
                    // The || fixes the order of the reads, x before y. From x = 7200 units a delta
                    // of 3600 leads to 10800, which is 1.5 inches.
                    if (!Step(st.x, r.Signed()) || !Step(st.y, r.Signed()))
                        return false;
                    if (op & kNewSize)
                        st.size = r.F32();
                    if (op & kNewColor)
                        st.color = static_cast<uint32_t>(r.Varint());
                    // Written as a negated range so that NaN, which fails every comparison, is
                    // refused as well.
                    if (r.failed() || !(st.size >= 0 && st.size <= kMaxFontPoints))
                        return false;
                    // If the slot already holds a run, its vectors keep their capacity. Its old
                    // values stay too, so every field of TextRun has to be assigned here or in
                    // ReadContent.
                    Op &slot = NextOp(page, count);
                    TextRun *run = std::get_if<TextRun>(&slot);
                    if (!run)
                        run = &slot.emplace<TextRun>();
                    run->x = FromUnits(st.x);
                    run->y = FromUnits(st.y);
                    run->sizePt = st.size;
                    run->color = st.color;
                    run->underline = op & kUnderline;
                    run->strikeOut = op & kStrikeOut;
                    // Shared content is read through a reader of its own, so `r` simply continues
                    // after the offset. Testing `at` against opsEnd first keeps the length passed
                    // on from wrapping.
                    if (op & kShared) {
                        uint64_t at = r.Varint();
                        if (r.failed() || at < kHeaderSize || at >= opsEnd)
                            return false;
                        ByteReader shared(bytes.data() + at, opsEnd - at);
                        if (!ReadContent(shared, *run))
                            return false;
                    } else if (!ReadContent(r, *run)) {
                        return false;
                    }
                    break;
                }
                case kLine: {
                    Line line;
                    if (!Step(st.x, r.Signed()) || !Step(st.y, r.Signed()))
                        return false;
                    // The end point is a step from the start and goes into copies: `st` stays at
                    // the line's start, from where the next operation counts.
                    int64_t x2 = st.x, y2 = st.y;
                    if (!Step(x2, r.Signed()) || !Step(y2, r.Signed()))
                        return false;
                    if (op & kNewWidth)
                        st.lineWidth = r.F64();
                    if (op & kNewColor)
                        st.color = static_cast<uint32_t>(r.Varint());
                    // The style is checked as a number before the cast, so no value outside
                    // LineStyle reaches an output.
                    uint8_t style = (op & kStyleMask) >> kStyleShift;
                    if (style > static_cast<uint8_t>(LineStyle::Dash) ||
                        !(st.lineWidth >= 0 && st.lineWidth <= kMaxPageInches)) {
                        return false;
                    }
                    line.x1 = FromUnits(st.x);
                    line.y1 = FromUnits(st.y);
                    line.x2 = FromUnits(x2);
                    line.y2 = FromUnits(y2);
                    line.width = st.lineWidth;
                    line.style = static_cast<LineStyle>(style);
                    line.color = st.color;
                    NextOp(page, count) = line;
                    break;
                }
                case kRect: {
                    Rect rect;
                    if (!Step(st.x, r.Signed()) || !Step(st.y, r.Signed()))
                        return false;
                    rect.x = FromUnits(st.x);
                    rect.y = FromUnits(st.y);
                    // Width and height are plain lengths, not steps, and leave `st` alone. The
                    // border width and both colours are likewise stored in full with each
                    // rectangle and do not alter the values that lines and texts inherit.
                    rect.w = FromUnits(r.Signed());
                    rect.h = FromUnits(r.Signed());
                    rect.lineWidth = r.F64();
                    rect.stroke = static_cast<uint32_t>(r.Varint());
                    rect.fill = static_cast<uint32_t>(r.Varint());
                    rect.filled = op & kFilled;
                    if (!(rect.lineWidth >= 0 && rect.lineWidth <= kMaxPageInches))
                        return false;
                    NextOp(page, count) = rect;
                    break;
                }
                case kPicture: {
                    PictureUse use;
                    uint64_t id = r.Varint();
                    // Guarantees that the index in a decoded page has an entry in the picture
                    // table.
                    if (id >= pictures.size())
                        return false;
                    use.picture = static_cast<uint32_t>(id);
                    if (!Step(st.x, r.Signed()) || !Step(st.y, r.Signed()))
                        return false;
                    use.x = FromUnits(st.x);
                    use.y = FromUnits(st.y);
                    use.w = FromUnits(r.Signed());
                    use.h = FromUnits(r.Signed());
                    NextOp(page, count) = use;
                    break;
                }
                default:
                    // An operation carries no length, so an unknown kind cannot be skipped and
                    // ends the page.
                    return false;
            }
            // Catches reads that ran out in any of the kinds above, even if their operation
            // already took a slot.
            if (r.failed())
                return false;
        }
        return true;
    }

    // Resets to the defaults of Page, 8.5 by 11 inches in portrait. Destroying the operations also
    // gives up the room their runs had.
    static void Clear(Page &page) {
        page.width = Page{}.width;
        page.height = Page{}.height;
        page.orientation = Page{}.orientation;
        page.ops.clear();
    }

    // Reads into `page`, keeping the room its operations and runs already
    // have: reading page after page into one Page allocates almost nothing.
    bool ReadPage(int index, Page &page, std::string *error) const {
        // The index counts from 0, the page number in the messages from 1.
        if (index < 0 || static_cast<size_t>(index) >= pages.size()) {
            Clear(page);
            return SetError(error, "页码 " + std::to_string(index + 1) + " 超出范围");
        }
        const PageEntry &entry = pages[index];
        ByteReader r(bytes.data() + entry.offset, entry.length);
        double width = r.F64(), height = r.F64();
        int64_t orientation = r.Signed();
        // The negated ranges refuse NaN too, and orientation is checked before it is narrowed to
        // int.
        if (r.failed() || !(width >= 0 && width <= kMaxPageInches) ||
            !(height >= 0 && height <= kMaxPageInches) || orientation < INT32_MIN ||
            orientation > INT32_MAX) {
            Clear(page);
            return Damaged(error, "页面大小");
        }
        page.width = width;
        page.height = height;
        page.orientation = static_cast<int>(orientation);
        // Starting each page from a fresh state is what allows pages to be read at random.
        OpState st;
        size_t count = 0;
        ByteReader appendix(bytes.data() + entry.appendixOffset, entry.appendixLength);
        // The appendix continues with the same state and count: its first step counts from the
        // page's last position, and its texts land after the page's other operations.
        if (!ReadOps(r, st, page, count) || !ReadOps(appendix, st, page, count)) {
            Clear(page);
            return SetError(error,
                            std::string(kDamaged) + "（第 " + std::to_string(index + 1) + " 页）");
        }
        // Drops what a longer earlier page left: after 50 operations, a page of 30 erases slots 30
        // to 49.
        page.ops.erase(page.ops.begin() + static_cast<std::ptrdiff_t>(count), page.ops.end());
        return true;
    }

    static bool Damaged(std::string *error, const char *what) {
        return SetError(error, std::string(kDamaged) + "（" + what + "）");
    }
};

StreamReader::StreamReader() : impl_(std::make_unique<Impl>()) {}
// A moved-from reader has a null impl_, so until it is assigned again it may only be destroyed.
StreamReader::StreamReader(StreamReader &&) noexcept = default;
StreamReader &StreamReader::operator=(StreamReader &&) noexcept = default;
StreamReader::~StreamReader() = default;

std::optional<StreamReader> StreamReader::Open(std::vector<uint8_t> bytes, std::string *error) {
    StreamReader reader;
    reader.impl_->bytes = std::move(bytes);
    if (!reader.impl_->Load(error))
        return std::nullopt;
    return reader;
}

std::optional<StreamReader> StreamReader::OpenFile(const std::string &path, std::string *error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        SetError(error, "无法打开页面数据流文件：" + path);
        return std::nullopt;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    if (file.bad()) {
        SetError(error, "无法读取页面数据流文件：" + path);
        return std::nullopt;
    }
    return Open(std::move(bytes), error);
}

int StreamReader::PageCount() const {
    return static_cast<int>(impl_->pages.size());
}
const std::string &StreamReader::Title() const {
    return impl_->title;
}

Page StreamReader::ReadPage(int index) const {
    Page page;
    // Without a message, a page that failed looks the same as one that is really empty.
    impl_->ReadPage(index, page, nullptr);
    return page;
}

bool StreamReader::ReadPage(int index, Page &page, std::string *error) const {
    return impl_->ReadPage(index, page, error);
}

const std::vector<FaceRef> &StreamReader::Faces() const {
    return impl_->faces;
}

const Picture &StreamReader::GetPicture(uint32_t index) const {
    // A static empty picture gives the reference something to point to when the index is out of
    // range; otherwise it points into the reader's own table and must not outlive it.
    static const Picture kNone;
    return index < impl_->pictures.size() ? impl_->pictures[index] : kNone;
}

size_t StreamReader::PictureCount() const {
    return impl_->pictures.size();
}

}  // namespace qrp::pack::snapshot
