// A page snapshot stream, as any bytes: open it and read every page. Whatever
// a page gives the outputs must point only into the stream's own tables.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    std::optional<StreamReader> reader =
        StreamReader::Open(std::vector<uint8_t>(data, data + size), &error);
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
