// Writes a few small page snapshot streams into a directory: the seeds of the
// snapshot fuzz target (texts in two scripts, lines, boxes, a picture, a
// deferred page count, a landscape page).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pack/snapshot/stream.h"

namespace {

using namespace qrp::pack::snapshot;

// A failed open needs no test of its own: writing to an unopened stream leaves it in a failed
// state, so the result is false.
bool Write(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> TextPage() {
    StreamWriter w;
    w.SetTitle("销售清单");
    w.BeginPage(8.27, 11.69, 1);
    w.AddText({"Arial", 10, 0, 0}, "Total 1,234.50", 0.5, 0.5, 3, 0.2, Justify::Left, true);
    // A second face, script and justification, so that the seed holds two text runs that differ in
    // more than their characters.
    w.AddText({"宋体", 12, 1, 0x336699}, "合计金额", 0.5, 1, 2, 0.3, Justify::Center, false);
    w.EndPage();
    return w.Finish();
}

std::vector<uint8_t> ShapesPages() {
    StreamWriter w;
    for (int i = 0; i < 3; ++i) {
        // The landscape page swaps the two sides and passes 2 where the upright pages pass 1.
        w.BeginPage(11.69, 8.27, 2);
        w.AddLine({0.5, 0.5, 7, 0.5, 1.0 / 96, LineStyle::Dash, 0xFF0000});
        w.AddRect({1, 1, 2, 1, 1.0 / 72, 0, true, 0xEEEEEE});
        DeferredText pages;
        // The total is not known while pages are still being added, so it is a part of its own
        // between two literals. The page number is literal text, so with three pages each of them
        // reads "第 1 页，共 3 页".
        pages.parts = {{DeferredText::PartKind::Literal, "第 1 页，共 "},
                       {DeferredText::PartKind::TotalPages, ""},
                       {DeferredText::PartKind::Literal, " 页"}};
        pages.left = 1;
        pages.top = 7.5;
        pages.width = 3;
        pages.height = 0.2;
        w.AddDeferredText(pages);
        w.EndPage();
    }
    return w.Finish();
}

std::vector<uint8_t> PicturePage() {
    StreamWriter w;
    Picture picture;
    picture.format = "png";
    // A PNG signature and four zero bytes, not a whole image; the pixel size is therefore given
    // separately below.
    picture.data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
    picture.pixelWidth = 2;
    picture.pixelHeight = 2;
    w.BeginPage(8.5, 11, 1);
    // The picture is added once and its id is used twice, so two places on the page refer to one
    // entry. The id must exist before either use.
    uint32_t id = w.AddPicture(picture);
    w.AddPicture(PictureUse{id, 1, 1, 2, 2});
    w.AddPicture(PictureUse{id, 4, 1, 1, 1});
    w.EndPage();
    return w.Finish();
}

}  // namespace

int main(int argc, char **argv) {
    // A wrong call ends with 2, a failed write with 1, so a script can tell them apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_snapshot_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The first failed write stops the rest. The directory must already exist, since opening a
    // file does not create it.
    bool ok = Write(dir + "/text.qrs", TextPage()) && Write(dir + "/shapes.qrs", ShapesPages()) &&
              Write(dir + "/picture.qrs", PicturePage());
    return ok ? 0 : 1;
}
