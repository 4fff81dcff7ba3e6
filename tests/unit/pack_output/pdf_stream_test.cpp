// A document written page by page: the same bytes whatever the number of
// threads, texts of the end (the page count) in their pages, pictures met
// half way through.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <libdeflate.h>

#include <random>
#include <string>
#include <vector>

#include "pack/output/pdf_document.h"
#include "test_pages.h"

namespace qrp::pack::output {
namespace {

using namespace fixtures;

// A picture of one grey at about half opacity (alpha 0x80). The alpha matters: it is what makes
// the document carry the soft mask that the thread test looks for.
std::vector<uint8_t> GreyPng() {
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, true, 8, 8, 8);
    gdk_pixbuf_fill(pb, 0x40404080);
    gchar *buf = nullptr;
    gsize len = 0;
    gdk_pixbuf_save_to_buffer(pb, &buf, &len, "png", nullptr, nullptr);
    // Copied out because the buffer belongs to GLib and has to be released with g_free.
    std::vector<uint8_t> out(buf, buf + len);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

constexpr int kPages = 150;

// Pages of rows, a picture first used on page 40, and the page numbers
// "n/150" given after the last page, as a generation hands them on.
std::vector<uint8_t> Write(const MemoryPageSource &src, int threads) {
    MemorySink sink;
    PdfOptions options;
    options.threads = threads;
    PdfDocument document(sink, options, src.title);
    std::string error;
    // The true announces that an appendix will follow. Without it a later AddAppendix for the page
    // is refused, as MisusesAreErrorValues shows.
    for (const snapshot::Page &page : src.pages)
        EXPECT_TRUE(document.AddPage(page, src, true, &error)) << error;
    // Relies on Rows adding the Latin face first.
    const uint32_t latin = 0;
    // Pages are addressed from 0 while the printed number starts at 1. This loop runs after the
    // last AddPage, so the earliest pages have to take text long after their rows were handed
    // over.
    for (int p = 0; p < kPages; ++p) {
        std::vector<snapshot::Op> ops{
            MakeRun(src, latin, "Page " + std::to_string(p + 1) + "/" + std::to_string(kPages), 9,
                    6, 10.5)};
        EXPECT_TRUE(document.AddAppendix(p, ops, src, &error)) << error;
    }
    EXPECT_TRUE(document.Finish(&error)) << error;
    return std::move(sink.bytes);
}

MemoryPageSource Rows() {
    MemoryPageSource src;
    src.title = "流式";
    const uint32_t latin = AddFace(src, kLatinFont);
    const uint32_t chinese = AddFace(src, kChineseFont);
    src.pictures.push_back({"png", GreyPng(), 8, 8});
    for (int p = 0; p < kPages; ++p) {
        snapshot::Page page;
        for (int row = 0; row < 40; ++row) {
            // The last row is at 1 + 39 * 0.22 = 9.58, which leaves the page number at 10.5 clear
            // of the rows.
            const double y = 1 + row * 0.22;
            std::string code = "A";
            // Codes run on across pages, so each names its page: the page with index 40 begins
            // with A1600.
            code += std::to_string(p * 40 + row);
            page.ops.push_back(MakeRun(src, latin, code, 9, 0.5, y));
            page.ops.push_back(MakeRun(src, chinese, "客户名称", 9, 2, y));
            page.ops.push_back(snapshot::Line{0.5, y + 0.05, 7.5, y + 0.05, 1.0 / 96});
        }
        // Used on indexes 40, 50 and so on up to 140, so the picture is met when 40 pages have
        // already gone in, and then again.
        if (p >= 40 && p % 10 == 0)
            page.ops.push_back(snapshot::PictureUse{0, 6, 0.3, 0.5, 0.5});
        src.pages.push_back(std::move(page));
    }
    return src;
}

TEST(StreamedPdf, IsTheSameForAnyNumberOfThreads) {
    const MemoryPageSource src = Rows();
    const std::vector<uint8_t> one = Write(src, 1);
    ASSERT_FALSE(one.empty());
    // The single-threaded bytes are the reference. Object numbers and offsets must therefore not
    // depend on which thread finishes first.
    for (int threads : {2, 5, 12})
        EXPECT_TRUE(Write(src, threads) == one) << threads << " threads";

    TempDir dir;
    const std::string pdf = dir.Path("streamed.pdf");
    ASSERT_TRUE(WriteFile(pdf, one));
    int status = -1;
    const std::string check = RunTool({"qpdf", "--check", pdf}, &status);
    EXPECT_EQ(status, 0) << check;
    const std::string info = RunTool({"pdfinfo", pdf});
    EXPECT_NE(info.find("Pages:           150"), std::string::npos) << info;
    // The first page, the first one with the picture, and the last. Page 41 must show "Page
    // 41/150" and A1600, so a page paired with another page's content or appendix is noticed.
    for (int p : {1, 41, 150}) {
        const std::string n = std::to_string(p);
        const std::string text = RunTool({"pdftotext", "-f", n, "-l", n, pdf, "-"});
        EXPECT_NE(text.find("Page " + n + "/150"), std::string::npos) << text;
        EXPECT_NE(text.find("A" + std::to_string((p - 1) * 40)), std::string::npos) << text;
        EXPECT_NE(text.find("客户名称"), std::string::npos);
    }
    const std::string images = RunTool({"pdfimages", "-list", pdf});
    EXPECT_NE(images.find("smask"), std::string::npos) << images;
}

TEST(StreamedPdf, MisusesAreErrorValues) {
    const MemoryPageSource src = Rows();
    MemorySink sink;
    PdfDocument document(sink, {}, "");
    std::string error;
    EXPECT_FALSE(document.AddAppendix(0, {}, src, &error));  // no such page yet
    ASSERT_TRUE(document.AddPage(src.pages[0], src, false, &error)) << error;
    EXPECT_FALSE(document.AddAppendix(0, {}, src, &error));  // added without one
    snapshot::Page wrong = src.pages[0];
    // The table holds one picture, so index 7 points nowhere and the page is refused.
    wrong.ops.push_back(snapshot::PictureUse{7, 1, 1, 1, 1});
    EXPECT_FALSE(document.AddPage(wrong, src, false, &error));
    EXPECT_FALSE(error.empty());
    // A refused page does not spoil the document: the page added before it can still be finished.
    // A second Finish is an error.
    EXPECT_TRUE(document.Finish(&error)) << error;
    EXPECT_FALSE(document.Finish(&error));

    MemorySink empty;
    PdfDocument none(empty, {}, "");
    EXPECT_FALSE(none.Finish(&error));
    EXPECT_EQ(error, "没有要输出的页");
}

// Page content is compressed in zlib format that any reader inflates back;
// content too small or too random to gain is left as it is.
TEST(ContentDeflater, CompressesWhatPaysAndInflatesBack) {
    std::string content;
    for (int row = 0; row < 400; ++row)
        content += "0.9278 0.0014 Td\n[(\x12\x34\x0d\x9e" + std::to_string(row) + ")] TJ\n";
    std::string noise(4096, '\0');
    // A fixed seed gives the same noise in each run.
    std::mt19937 random(7);
    for (char &c : noise)
        c = char(random());

    ContentDeflater deflater;
    std::vector<uint8_t> out;
    // The result is the compressed length, and 0 means the content is to be stored as it is. Only
    // the first n bytes of out are used below, so out may be longer.
    const size_t n = deflater.Deflate(content, out);
    ASSERT_GT(n, 0u);
    EXPECT_LT(n, content.size() / 3);
    // Sized for the original content, so a stream that inflated to more than that would not report
    // success.
    std::string back(content.size(), '\0');
    size_t got = 0;
    libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
    EXPECT_EQ(libdeflate_zlib_decompress(inflater, out.data(), n, back.data(), back.size(), &got),
              LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(inflater);
    EXPECT_EQ(back.substr(0, got), content);
    // The same bytes again from the same deflater.
    std::vector<uint8_t> again;
    // Calls must leave no state behind that changes the next result; otherwise the bytes would
    // depend on which pages a deflater had served before.
    ASSERT_EQ(deflater.Deflate(content, again), n);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(n), again.begin()));

    EXPECT_EQ(deflater.Deflate("BT /F1 1 Tf ET", out), 0u);
    EXPECT_EQ(deflater.Deflate(noise, out), 0u);
}

}  // namespace
}  // namespace qrp::pack::output
