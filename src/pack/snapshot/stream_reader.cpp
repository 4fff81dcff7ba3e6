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

bool Step(int64_t &pos, int64_t delta) {
    if (delta < -2 * kMaxUnits || delta > 2 * kMaxUnits)
        return false;
    pos += delta;
    return pos >= -kMaxUnits && pos <= kMaxUnits;
}

bool InRange(uint64_t offset, uint64_t length, uint64_t begin, uint64_t end) {
    return offset >= begin && offset <= end && length <= end - offset;
}

bool SetError(std::string *error, std::string message) {
    if (error)
        *error = std::move(message);
    return false;
}

}  // namespace

struct StreamReader::Impl {
    std::vector<uint8_t> bytes;
    std::string title;
    std::vector<FaceRef> faces;
    struct PageEntry {
        uint64_t offset = 0, length = 0, appendixOffset = 0, appendixLength = 0;
    };
    std::vector<PageEntry> pages;
    uint64_t contentOffset = 0, contentLength = 0;
    std::vector<uint64_t> contentStarts;  // absolute offsets
    std::vector<Picture> pictures;

    bool Load(std::string *error) {
        const size_t size = bytes.size();
        if (size < kHeaderSize + kTrailerSize ||
            !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
            return SetError(error, "不是页面数据流");
        }
        ByteReader header(bytes.data() + sizeof kMagic, kHeaderSize - sizeof kMagic);
        uint32_t version = static_cast<uint32_t>(header.Fixed(4));
        header.Fixed(4);  // flags, none defined
        uint64_t dirOffset = header.Fixed(8);
        uint64_t dirLength = header.Fixed(8);
        if (version != kVersion) {
            return SetError(error, "页面数据流的版本 " + std::to_string(version) + " 不受支持");
        }
        const uint64_t body = size - kTrailerSize;
        uint32_t stored = static_cast<uint32_t>(ByteReader(bytes.data() + body, 4).Fixed(4));
        if (libdeflate_crc32(0, bytes.data(), body) != stored) {
            return SetError(error, std::string(kDamaged) + "（校验和不符）");
        }
        if (!InRange(dirOffset, dirLength, kHeaderSize, body)) {
            return SetError(error, std::string(kDamaged) + "（目录位置错误）");
        }

        ByteReader dir(bytes.data() + dirOffset, dirLength);
        uint64_t pageCount = dir.Varint();
        if (pageCount > dir.remaining() / 4)
            return Damaged(error, "页数");
        pages.resize(pageCount);
        for (PageEntry &p : pages) {
            p.offset = dir.Varint();
            p.length = dir.Varint();
            p.appendixOffset = dir.Varint();
            p.appendixLength = dir.Varint();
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
        contentOffset = dir.Varint();
        contentLength = dir.Varint();
        uint64_t contentCount = dir.Varint();
        if (dir.failed() || !InRange(contentOffset, contentLength, kHeaderSize, dirOffset) ||
            contentCount > contentLength / 2) {
            return Damaged(error, "文字表");
        }
        if (!IndexContents(contentCount))
            return Damaged(error, "文字表");

        uint64_t pictureCount = dir.Varint();
        if (pictureCount > dir.remaining() / 5)
            return Damaged(error, "图片表");
        pictures.resize(pictureCount);
        // The writer stores each picture's bytes once: entries sharing bytes
        // would make a small stream copy its pictures over and over.
        uint64_t pictureBytes = 0;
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
        if (dir.failed() || !dir.atEnd())
            return Damaged(error, "目录");
        return true;
    }

    // Walks the contents once so that a run finds its glyphs directly.
    bool IndexContents(uint64_t count) {
        contentStarts.reserve(count);
        ByteReader r(bytes.data() + contentOffset, contentLength);
        for (uint64_t i = 0; i < count; ++i) {
            contentStarts.push_back(contentOffset + (contentLength - r.remaining()));
            uint64_t face = r.Varint();
            uint64_t n = r.Varint();
            if (r.failed() || face >= faces.size() || n > r.remaining() / 3)
                return false;
            for (uint64_t k = 0; k < 3 * n; ++k)
                r.Varint();
            if (r.failed())
                return false;
        }
        return r.atEnd();
    }

    bool ReadContent(uint64_t id, TextRun &run) const {
        if (id >= contentStarts.size())
            return false;
        uint64_t start = contentStarts[id];
        ByteReader r(bytes.data() + start, contentOffset + contentLength - start);
        run.face = static_cast<uint32_t>(r.Varint());
        uint64_t n = r.Varint();
        run.glyphs.resize(n);
        run.advances.resize(n);
        run.chars.resize(n);
        const double inchesPerUnit = run.sizePt / 72.0 / kAdvanceUnitsPerEm;
        for (uint64_t i = 0; i < n; ++i) {
            run.glyphs[i] = static_cast<uint32_t>(r.Varint());
            run.advances[i] = static_cast<float>(r.Signed() * inchesPerUnit);
            uint64_t c = r.Varint();
            run.chars[i] = c <= 0x10FFFF ? static_cast<char32_t>(c) : U'\uFFFD';
        }
        return !r.failed();  // indexed at open: cannot fail unless memory changed
    }

    bool ReadOps(ByteReader &r, OpState &st, Page &page) const {
        while (!r.atEnd()) {
            uint8_t op = r.U8();
            switch (op & kKindMask) {
                case kText: {
                    TextRun run;
                    if (!Step(st.x, r.Signed()) || !Step(st.y, r.Signed()))
                        return false;
                    if (op & kNewSize)
                        st.size = r.F32();
                    if (op & kNewColor)
                        st.color = static_cast<uint32_t>(r.Varint());
                    if (!(st.size >= 0 && st.size <= kMaxFontPoints))
                        return false;
                    run.x = FromUnits(st.x);
                    run.y = FromUnits(st.y);
                    run.sizePt = st.size;
                    run.color = st.color;
                    run.underline = op & kUnderline;
                    run.strikeOut = op & kStrikeOut;
                    if (r.failed() || !ReadContent(r.Varint(), run))
                        return false;
                    page.ops.emplace_back(std::move(run));
                    break;
                }
                case kLine: {
                    Line line;
                    if (!Step(st.x, r.Signed()) || !Step(st.y, r.Signed()))
                        return false;
                    int64_t x2 = st.x, y2 = st.y;
                    if (!Step(x2, r.Signed()) || !Step(y2, r.Signed()))
                        return false;
                    if (op & kNewWidth)
                        st.lineWidth = r.F64();
                    if (op & kNewColor)
                        st.color = static_cast<uint32_t>(r.Varint());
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
                    page.ops.emplace_back(line);
                    break;
                }
                case kRect: {
                    Rect rect;
                    if (!Step(st.x, r.Signed()) || !Step(st.y, r.Signed()))
                        return false;
                    rect.x = FromUnits(st.x);
                    rect.y = FromUnits(st.y);
                    rect.w = FromUnits(r.Signed());
                    rect.h = FromUnits(r.Signed());
                    rect.lineWidth = r.F64();
                    rect.stroke = static_cast<uint32_t>(r.Varint());
                    rect.fill = static_cast<uint32_t>(r.Varint());
                    rect.filled = op & kFilled;
                    if (!(rect.lineWidth >= 0 && rect.lineWidth <= kMaxPageInches))
                        return false;
                    page.ops.emplace_back(rect);
                    break;
                }
                case kPicture: {
                    PictureUse use;
                    uint64_t id = r.Varint();
                    if (id >= pictures.size())
                        return false;
                    use.picture = static_cast<uint32_t>(id);
                    if (!Step(st.x, r.Signed()) || !Step(st.y, r.Signed()))
                        return false;
                    use.x = FromUnits(st.x);
                    use.y = FromUnits(st.y);
                    use.w = FromUnits(r.Signed());
                    use.h = FromUnits(r.Signed());
                    page.ops.emplace_back(use);
                    break;
                }
                default:
                    return false;
            }
            if (r.failed())
                return false;
        }
        return true;
    }

    bool ReadPage(int index, Page &page, std::string *error) const {
        page = Page{};
        if (index < 0 || static_cast<size_t>(index) >= pages.size()) {
            return SetError(error, "页码 " + std::to_string(index + 1) + " 超出范围");
        }
        const PageEntry &entry = pages[index];
        ByteReader r(bytes.data() + entry.offset, entry.length);
        double width = r.F64(), height = r.F64();
        int64_t orientation = r.Signed();
        if (r.failed() || !(width >= 0 && width <= kMaxPageInches) ||
            !(height >= 0 && height <= kMaxPageInches) || orientation < INT32_MIN ||
            orientation > INT32_MAX) {
            page = Page{};
            return Damaged(error, "页面大小");
        }
        page.width = width;
        page.height = height;
        page.orientation = static_cast<int>(orientation);
        OpState st;
        ByteReader appendix(bytes.data() + entry.appendixOffset, entry.appendixLength);
        if (!ReadOps(r, st, page) || !ReadOps(appendix, st, page)) {
            page = Page{};
            return SetError(error,
                            std::string(kDamaged) + "（第 " + std::to_string(index + 1) + " 页）");
        }
        return true;
    }

    static bool Damaged(std::string *error, const char *what) {
        return SetError(error, std::string(kDamaged) + "（" + what + "）");
    }
};

StreamReader::StreamReader() : impl_(std::make_unique<Impl>()) {}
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
    static const Picture kNone;
    return index < impl_->pictures.size() ? impl_->pictures[index] : kNone;
}

size_t StreamReader::PictureCount() const {
    return impl_->pictures.size();
}

}  // namespace qrp::pack::snapshot
