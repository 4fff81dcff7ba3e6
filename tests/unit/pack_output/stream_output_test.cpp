// Outputs of a real page snapshot stream: text shaped by the font manager,
// written by the stream writer, read back and printed.
#include <gtest/gtest.h>

#include <regex>

#include "pack/output/page_image.h"
#include "pack/output/pdf_writer.h"
#include "pack/snapshot/stream.h"
#include "test_pages.h"

namespace qrp::pack::output {
namespace {

using namespace fixtures;

// Both pages have the same layout and differ only in the total, page * 100, so "Total 合计 100" and
// "Total 合计 200" show which page a text came from. One font is Latin by default and the other
// names a Chinese face in bold, which makes the stream carry more than one face.
std::vector<uint8_t> TwoPageStream() {
    snapshot::StreamWriter writer;
    writer.SetTitle("销售清单");
    Font arial;
    arial.Size = 12;
    Font song;
    song.Name = "宋体";
    song.Size = 10;
    song.Style = fsBold;
    for (int page = 1; page <= 2; ++page) {
        writer.BeginPage(8.27, 11.69, 1);
        writer.AddText(arial, "Total 合计 " + std::to_string(page * 100), 1, 1, 4, 0.3,
                       snapshot::Justify::Left, true);
        writer.AddText(song, "粗体的标题", 1, 2, 4, 0.3, snapshot::Justify::Left, true);
        // The page total is not known while a page is being written, so the text is stored as
        // parts with a slot for it. With two pages the parts must come out joined as "共 2 页".
        snapshot::DeferredText pages;
        pages.parts = {{snapshot::DeferredText::PartKind::Literal, "共 "},
                       {snapshot::DeferredText::PartKind::TotalPages, ""},
                       {snapshot::DeferredText::PartKind::Literal, " 页"}};
        pages.font = song;
        pages.left = 1;
        pages.top = 10;
        pages.width = 3;
        pages.height = 0.3;
        writer.AddDeferredText(pages);
        writer.AddLine(snapshot::Line{1, 1.5, 7, 1.5});
        writer.EndPage();
    }
    return writer.Finish();
}

TEST(StreamOutput, PdfAndImageOfAStream) {
    std::string error;
    auto reader = snapshot::StreamReader::Open(TwoPageStream(), &error);
    // A failed open has to end the test here, because the next line dereferences the reader.
    ASSERT_TRUE(reader) << error;
    StreamPageSource source(*reader);
    TempDir dir;
    const std::string pdf = dir.Path("stream.pdf");
    ASSERT_TRUE(WritePdfFile(source, {}, pdf, &error)) << error;

    int status = -1;
    RunTool({"qpdf", "--check", pdf}, &status);
    EXPECT_EQ(status, 0);
    std::string info = RunTool({"pdfinfo", pdf});
    EXPECT_TRUE(std::regex_search(info, std::regex("Title: +销售清单"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2"))) << info;
    // Page sizes are given in inches and reported in points: 8.27 * 72 = 595.44 and 11.69 * 72 =
    // 841.68. The dots in the pattern match any character, so the last digit is left open.
    EXPECT_TRUE(std::regex_search(info, std::regex("595.4. x 841.6. pts"))) << info;
    std::string text = RunTool({"pdftotext", "-layout", pdf, "-"});
    for (const char *expected : {"Total 合计 100", "Total 合计 200", "粗体的标题", "共 2 页"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    std::string fonts = RunTool({"pdffonts", pdf});
    // Matches a row of the font table whose embedded column says "no", followed by the two other
    // yes/no columns and the object number with generation 0.
    EXPECT_EQ(std::regex_search(fonts, std::regex("no +(yes|no) +(yes|no) +\\d+ +0")), false)
        << fonts;  // every font embedded

    PageRenderer renderer(source);
    // Render counts pages from 0, so this is the second page. At 96 dpi its width is 8.27 * 96 =
    // 793.92, which rounds to 794 pixels.
    auto image = renderer.Render(1, 96, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(cairo_image_surface_get_width(image->get()), 794);
}

// A source whose second page cannot be read, as a damaged stream's.
class DamagedSource final : public PageSource {
  public:
    explicit DamagedSource(const PageSource &inner) : inner_(inner) {}
    int PageCount() const override { return inner_.PageCount(); }
    bool ReadPage(int index, snapshot::Page &page, std::string *error) const override {
        // Only index 1 fails. Everything else, the page count included, is forwarded, so a writer
        // learns of the damage only on reading that page. The error pointer is written unchecked
        // and must not be null.
        if (index == 1) {
            *error = "damaged page";
            return false;
        }
        return inner_.ReadPage(index, page, error);
    }
    const std::vector<snapshot::FaceRef> &Faces() const override { return inner_.Faces(); }
    size_t PictureCount() const override { return inner_.PictureCount(); }
    const snapshot::Picture &GetPicture(uint32_t i) const override { return inner_.GetPicture(i); }
    std::string Title() const override { return inner_.Title(); }

  private:
    // Held by reference and not owned, so the wrapped source must outlive this one.
    const PageSource &inner_;
};

TEST(StreamOutput, AnUnreadablePageIsAnErrorNotABlankPage) {
    std::string error;
    auto reader = snapshot::StreamReader::Open(TwoPageStream(), &error);
    ASSERT_TRUE(reader) << error;
    StreamPageSource stream(*reader);
    DamagedSource source(stream);
    EXPECT_FALSE(WritePdf(source, {}, &error));
    EXPECT_EQ(error, "damaged page");
    PdfOptions firstOnly;
    // Output now ends before index 1, so the damaged page is never asked for and the same source
    // can be written.
    firstOnly.lastPage = 1;
    EXPECT_TRUE(WritePdf(source, firstOnly, &error));
    PageRenderer renderer(source);
    // The failure belongs to the page and not to the source: index 0 still renders through the
    // renderer that must refuse index 1.
    EXPECT_TRUE(renderer.Render(0, 96, &error));
    EXPECT_FALSE(renderer.Render(1, 96, &error));
}

}  // namespace
}  // namespace qrp::pack::output
