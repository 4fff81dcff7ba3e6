// A page snapshot stream, as any bytes: open it and read every page. Whatever
// a page gives the outputs must point only into the stream's own tables. The
// trailing checksum is set right first, or hardly any mutation would get past
// it to the tables and pages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "pack/snapshot/stream.h"

namespace {

using namespace qrp::pack::snapshot;

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "snapshot page: %s\n", what);
    std::abort();
}

void Check(const StreamReader &reader, const Page &page) {
    for (const Op &op : page.ops) {
        if (const auto *run = std::get_if<TextRun>(&op)) {
            if (run->face >= reader.Faces().size())
                Fail("a run names a face outside the table");
            if (run->advances.size() != run->glyphs.size() ||
                run->chars.size() != run->glyphs.size())
                Fail("a run's glyphs, advances and characters differ in count");
        } else if (const auto *use = std::get_if<PictureUse>(&op)) {
            if (use->picture >= reader.PictureCount())
                Fail("a picture outside the table");
        }
    }
}

// CRC-32 (IEEE, reflected), as the stream's trailer holds it.
uint32_t Crc32(const uint8_t *p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<uint8_t> WithChecksum(const uint8_t *data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 36) {
        const size_t body = bytes.size() - 4;
        const uint32_t crc = Crc32(bytes.data(), body);
        for (int i = 0; i < 4; ++i)
            bytes[body + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    std::optional<StreamReader> reader = StreamReader::Open(WithChecksum(data, size), &error);
    if (!reader)
        return 0;
    (void)reader->Title();
    for (size_t i = 0; i < reader->PictureCount(); ++i)
        (void)reader->GetPicture(static_cast<uint32_t>(i)).data.size();
    for (int i = 0; i < reader->PageCount(); ++i) {
        Page page;
        if (reader->ReadPage(i, page, &error))
            Check(*reader, page);
    }
    (void)reader->ReadPage(reader->PageCount());
    (void)reader->ReadPage(-1);
    return 0;
}
