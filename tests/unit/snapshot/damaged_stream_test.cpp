/*
 * Feeds StreamReader sound, damaged and hand-built page streams and checks that each one either
 * reads or is refused with a message. SampleStream goes through StreamWriter, while OnePageStream
 * lays out the bytes itself to hold content the writer does not produce. Damage to the header,
 * checksum or directory is expected from Open, and damage within a page's operations from
 * ReadPage. A test aimed at anything behind the checksum must call Reseal after its last change,
 * or the checksum is what gets reported.
 */
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <random>
#include <string>

#include "pack/snapshot/bytes.h"
#include "pack/snapshot/format.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::snapshot {
namespace {

// Three identical pages with texts, lines, a rectangle, a picture and a deferred text. The picture
// is stored once and used by index on each page. SampleOpens expects 3 pages of 18 operations, so
// a change here has to be matched there.
std::vector<uint8_t> SampleStream() {
    StreamWriter w;
    w.SetTitle("样例");
    uint32_t pic = w.AddPicture(Picture{"png", std::vector<uint8_t>(64, 7), 4, 4});
    Font font;
    for (int page = 0; page < 3; ++page) {
        w.BeginPage(8.5, 11, 1);
        for (int row = 0; row < 5; ++row) {
            w.AddText(font, "行 " + std::to_string(row), 1, 1 + row * 0.2, 2, 0.2, Justify::Left,
                      true);
            w.AddLine(Line{1, 1.2 + row * 0.2, 7, 1.2 + row * 0.2});
        }
        w.AddRect(Rect{0.5, 0.5, 7.5, 10});
        w.AddPicture(PictureUse{pic, 1, 8, 1, 1});
        DeferredText d;
        d.parts = {{DeferredText::PartKind::TotalPages, ""}};
        d.font = font;
        d.width = 1;
        w.AddDeferredText(d);
        w.EndPage();
    }
    return w.Finish();
}

// The checksum recomputed after a change, so that the structure's own checks
// are what must catch the damage.
void Reseal(std::vector<uint8_t> &bytes) {
    // The last four bytes hold the CRC-32 of everything before them, lowest byte first. The buffer
    // must have at least four bytes, or this subtraction wraps around.
    size_t body = bytes.size() - 4;
    uint32_t crc = libdeflate_crc32(0, bytes.data(), body);
    for (int i = 0; i < 4; ++i)
        bytes[body + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// Reads eight bytes, lowest first, with no bounds check; the caller must make sure that at + 8
// lies within the buffer. The header keeps the directory's offset at 16 and its length at 24.
uint64_t ReadU64(const std::vector<uint8_t> &b, size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(b[at + i]) << (8 * i);
    return v;
}

// The control for the damage cases: the untouched sample opens, so a refusal there is due to the
// change made.
TEST(DamagedStream, SampleOpens) {
    std::string error;
    auto r = StreamReader::Open(SampleStream(), &error);
    ASSERT_TRUE(r.has_value()) << error;
    EXPECT_EQ(r->PageCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r->ReadPage(i).ops.size(), 18u);
}

// The damage is a plain function pointer, so the lambdas in the table cannot capture anything.
// Names become part of the test names and must be unique and made of letters, digits or
// underscores.
struct DamageCase {
    const char *name;
    void (*damage)(std::vector<uint8_t> &);
    const char *message;  // part of the error
};

class Damage : public ::testing::TestWithParam<DamageCase> {};

// Damage must be caught by Open itself, before any page is asked for.
TEST_P(Damage, IsRefusedWithAMessage) {
    std::vector<uint8_t> bytes = SampleStream();
    GetParam().damage(bytes);
    std::string error;
    auto r = StreamReader::Open(bytes, &error);
    EXPECT_FALSE(r.has_value());
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Cases that do not reseal also pin the order of the checks: a wrong magic, a short stream or an
// unknown version has to be reported as such, although the checksum is wrong too. Only the flipped
// byte, which leaves the header alone, is expected to be reported as a checksum error.
INSTANTIATE_TEST_SUITE_P(
    Streams, Damage,
    ::
        testing::
            Values(
                DamageCase{"Empty", [](std::vector<uint8_t> &b) { b.clear(); }, "不是页面数据流"},
                DamageCase{"HeaderOnly", [](std::vector<uint8_t> &b) { b.resize(20); },
                           "不是页面数据流"},
                DamageCase{"Truncated", [](std::vector<uint8_t> &b) { b.resize(b.size() / 2); },
                           "已损坏"},
                DamageCase{"LastByteMissing", [](std::vector<uint8_t> &b) { b.pop_back(); },
                           "已损坏"},
                DamageCase{"BadMagic", [](std::vector<uint8_t> &b) { b[0] = 'X'; },
                           "不是页面数据流"},
                DamageCase{"WrongVersion", [](std::vector<uint8_t> &b) { b[8] = 99; }, "版本 99"},
                DamageCase{"FlippedByte", [](std::vector<uint8_t> &b) { b[b.size() / 3] ^= 0x40; },
                           "校验和"},
                DamageCase{"DirectoryBeyondEnd",
                           [](std::vector<uint8_t> &b) {
                               // These are the low three bytes of the directory offset, which
                               // becomes at least 16777215, far beyond the end of the sample.
                               b[16] = 0xFF, b[17] = 0xFF, b[18] = 0xFF;
                               Reseal(b);
                           },
                           "目录"},
                DamageCase{"PageOffsetBeyondDirectory",
                           [](std::vector<uint8_t> &b) {
                               // The first page offset is the directory's second varint (after the
                               // page count); point it past the directory.
                               size_t dir = ReadU64(b, 16);
                               // Together with the two bytes inserted next, this makes a varint of
                               // three groups of seven set bits, 2097151.
                               b[dir + 1] = 0xFF;
                               b.insert(b.begin() + dir + 2, {0xFF, 0x7F});
                               // The directory has grown by two bytes, so its stored length must
                               // grow as well; otherwise the length would be wrong and the page
                               // offset might not be what is refused.
                               uint64_t len = ReadU64(b, 24) + 2;
                               for (int i = 0; i < 8; ++i)
                                   b[24 + i] = uint8_t(len >> (8 * i));
                               Reseal(b);
                           },
                           "页面位置"},
                DamageCase{"HugePageCount",
                           [](std::vector<uint8_t> &b) {
                               size_t dir = ReadU64(b, 16);
                               // A single-byte varint claiming 127 pages where the directory
                               // describes three.
                               b[dir] = 0x7F;
                               Reseal(b);
                           },
                           "已损坏"},
                DamageCase{
                    "RandomBytes",
                    [](std::vector<uint8_t> &b) {
                        // The fixed seed gives the same bytes on every run, and std::mt19937
                        // yields the same sequence on every platform.
                        std::mt19937 rng(7);
                        for (auto &x : b)
                            x = uint8_t(rng());
                    },
                    "不是页面数据流"}),
    [](const auto &info) { return std::string(info.param.name); });

// Damage that keeps a valid checksum never crashes the reader: every page
// either reads or reports an error. (Run under the sanitizers.)
TEST(DamagedStream, ResealedCorruptionNeverCrashes) {
    const std::vector<uint8_t> good = SampleStream();
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(2024);
    int refused = 0, pageErrors = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = good;
        int flips = 1 + round % 4;
        for (int k = 0; k < flips; ++k) {
            // Picks a position from 8 up to the last byte before the checksum. The first eight
            // bytes are spared, since a broken magic would end the round at once, and Reseal
            // overwrites the last four anyway.
            size_t at = 8 + rng() % (bytes.size() - 12);
            bytes[at] = uint8_t(rng());
        }
        Reseal(bytes);
        std::string error;
        auto r = StreamReader::Open(bytes, &error);
        if (!r) {
            ++refused;
            EXPECT_FALSE(error.empty());
            continue;
        }
        for (int i = 0; i < r->PageCount(); ++i) {
            Page page;
            // A page that fails must come back with no operations, not with those decoded before
            // the damage.
            if (!r->ReadPage(i, page, &error)) {
                ++pageErrors;
                EXPECT_TRUE(page.ops.empty());
            }
        }
        // Goes one past the last picture on purpose: an index out of range must be survived too.
        // The results are dropped because only the absence of a crash matters.
        for (size_t p = 0; p < r->PictureCount() + 1; ++p)
            r->GetPicture(uint32_t(p));
    }
    // Guards against a loop that tests nothing: some of the 400 rounds must have done damage that
    // was noticed.
    EXPECT_GT(refused + pageErrors, 0);
}

// A stream of one page holding the given operation bytes, with no faces or
// glyphs, and picture entries that all name the page's own bytes.
std::vector<uint8_t> OnePageStream(const std::vector<uint8_t> &ops, int pictures = 0) {
    std::vector<uint8_t> b;
    ByteWriter w(b);
    // Eight bytes of magic, four of version and four zeros put the directory's offset at 16 and
    // its length at 24, and the page begins at 32. The patching further down relies on these
    // positions.
    w.Bytes(format::kMagic, sizeof format::kMagic);
    w.Fixed(format::kVersion, 4);
    w.Fixed(0, 4);
    w.Fixed(0, 8);  // directory offset and length, set below
    w.Fixed(0, 8);
    const size_t page = b.size();
    w.F64(8.5);
    w.F64(11);
    w.Signed(1);
    w.Bytes(ops.data(), ops.size());
    const size_t pageLength = b.size() - page;
    const size_t dir = b.size();
    w.Varint(1);
    w.Varint(page);
    w.Varint(pageLength);
    w.Varint(0);  // no appendix
    w.Varint(0);
    w.String("t");
    w.Varint(0);  // faces
    w.Varint(0);  // glyphs
    w.Varint(pictures);
    for (int i = 0; i < pictures; ++i) {
        w.String("png");
        w.Signed(1);
        w.Signed(1);
        w.Varint(page);
        w.Varint(pageLength);
    }
    const size_t dirLength = b.size() - dir;
    // The directory follows the page, so its offset and length are known only now and are written
    // over the zeros left in the header.
    for (int i = 0; i < 8; ++i) {
        b[16 + i] = static_cast<uint8_t>(uint64_t(dir) >> (8 * i));
        b[24 + i] = static_cast<uint8_t>(uint64_t(dirLength) >> (8 * i));
    }
    // Makes room for the checksum. Without these four bytes Reseal would overwrite the end of the
    // directory.
    w.Fixed(0, 4);
    Reseal(b);
    return b;
}

// Rectangles each moved right by step units from the one before.
std::vector<uint8_t> Rects(int count, int64_t step) {
    std::vector<uint8_t> ops;
    ByteWriter w(ops);
    for (int i = 0; i < count; ++i) {
        w.U8(format::kRect);
        w.Signed(step);
        w.Signed(0);
        w.Signed(7200);
        w.Signed(7200);
        w.F64(0);
        w.Varint(0);
        w.Varint(0);
    }
    return ops;
}

// Positions beyond any the writer stores, found by fuzzing as steps that
// overflow: the page reports damage instead of reading wrapped positions.
TEST(DamagedStream, PositionsOutsideTheWritersRange) {
    // Three ways out of range. Steps of 2^55 reach 2^63 at the 256th rectangle, one more than
    // int64 holds. Steps of 6 * 10^14 pass 10^15 at the second rectangle without any overflow. The
    // line starts at 10^15 itself, and adding its extent of INT64_MAX overflows.
    const struct {
        const char *what;
        std::vector<uint8_t> ops;
        bool reads;
    } cases[] = {
        {"two ordinary rectangles", Rects(2, 7200), true},
        {"steps of 2^55 units that wrap int64", Rects(300, int64_t(1) << 55), false},
        {"steps that end past 10^15 units", Rects(3, 600000000000000), false},
        {"a line whose end wraps",
         [] {
             std::vector<uint8_t> ops;
             ByteWriter w(ops);
             // The kNewWidth flag announces that a width follows the coordinates, which is the
             // 0.01 written last.
             w.U8(format::kLine | format::kNewWidth);
             w.Signed(1000000000000000);
             w.Signed(0);
             w.Signed(INT64_MAX);
             w.Signed(0);
             w.F64(0.01);
             return ops;
         }(),
         false},
    };
    for (const auto &c : cases) {
        std::string error;
        auto r = StreamReader::Open(OnePageStream(c.ops), &error);
        // The directory is sound in all the cases, so Open has to succeed; the positions are
        // examined only when the page is read.
        ASSERT_TRUE(r.has_value()) << c.what << ": " << error;
        Page page;
        EXPECT_EQ(r->ReadPage(0, page, &error), c.reads) << c.what;
        if (!c.reads) {
            EXPECT_NE(error.find("已损坏"), std::string::npos) << c.what << ": " << error;
            EXPECT_TRUE(page.ops.empty()) << c.what;
        }
    }
}

// Picture entries sharing bytes never come from the writer; a stream of a
// few kilobytes could otherwise make the reader copy them without end.
TEST(DamagedStream, PictureEntriesSharingBytesAreRefused) {
    // A rectangle takes at least 15 bytes, so the page has over 1500, and 2000 entries naming it
    // would ask for more than 3 MB of copies.
    const std::vector<uint8_t> ops = Rects(100, 7200);
    std::string error;
    auto one = StreamReader::Open(OnePageStream(ops, 1), &error);
    ASSERT_TRUE(one.has_value()) << error;
    // A single entry over the page's bytes is still accepted; it is the many entries naming the
    // same range that get the stream refused.
    EXPECT_EQ(one->PictureCount(), 1u);
    EXPECT_FALSE(StreamReader::Open(OnePageStream(ops, 2000), &error).has_value());
    EXPECT_NE(error.find("图片表"), std::string::npos) << error;
}

}  // namespace
}  // namespace qrp::pack::snapshot
