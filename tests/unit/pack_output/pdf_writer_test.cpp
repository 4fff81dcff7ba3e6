/*
 * Writes small in-memory reports to PDF and judges the result from outside, with the poppler tools
 * and qpdf. Most tests follow one path: build a MemoryPageSource, write it into the fixture's
 * temporary directory through WriteDoc, run a tool on the file and match its output. Positions are
 * read back as word boxes or rendered grey pixels, so a page given in inches is checked in points
 * at 72 to the inch. Other tests cover failures, which must give an error text and leave no file,
 * and compare the bytes of the memory, durable and scratch outputs.
 */
#include "pack/output/pdf_writer.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/diagnostics.h"
#include "test_pages.h"

namespace qrp::pack::output {
namespace {

using namespace fixtures;
using snapshot::Line;
using snapshot::Page;
using snapshot::Rect;

// Two pages: a letter portrait page of Latin and Chinese text with rules,
// and a landscape page.
MemoryPageSource SmallReport() {
    MemoryPageSource src;
    src.title = "月度报表 Monthly";
    // The order of the two faces matters: FailuresAreErrorValues relies on the Latin face being
    // entry 0 and the Chinese face entry 1.
    const uint32_t latin = AddFace(src, kLatinFont);
    const uint32_t chinese = AddFace(src, kChineseFont, 0);
    Page p1;
    p1.ops.push_back(MakeRun(src, latin, "Hello Report", 12, 1, 1));
    p1.ops.push_back(MakeRun(src, chinese, "中文报表", 12, 1, 2));
    p1.ops.push_back(MakeRun(src, latin, "Left", 10, 1, 3));
    p1.ops.push_back(MakeRun(src, chinese, "右边", 10, 5, 3));
    p1.ops.push_back(Line{1, 3.2, 7, 3.2, 1.0 / 96, snapshot::LineStyle::Solid, 0});
    p1.ops.push_back(Line{1, 3.4, 7, 3.4, 1.0 / 96, snapshot::LineStyle::Dash, 0xFF0000});
    p1.ops.push_back(Rect{1, 4, 2, 1, 1.0 / 48, 0, true, 0xCCCCCC});
    Page p2;
    // Page sizes are in inches: 11 by 8.5 comes out as 792 by 612 points, the size that pdfinfo is
    // expected to report for page 2.
    p2.width = 11;
    p2.height = 8.5;
    p2.orientation = 2;
    p2.ops.push_back(MakeRun(src, latin, "Landscape page", 10, 1, 1));
    src.pages = {p1, p2};
    return src;
}

// pdftotext -bbox: the box of the first word with this text, in points.
struct Box {
    // Stays at -1 when the word is not found, which a real box on the page cannot give; callers
    // can test xMin for it.
    double xMin = -1, yMin = -1, xMax = -1, yMax = -1;
};
Box WordBox(const std::string &pdf, const std::string &word) {
    std::string html = RunTool({"pdftotext", "-bbox", pdf, "-"});
    // The word goes into the pattern unescaped, so it must hold no regex metacharacters. It has to
    // match a whole word as pdftotext splits them, hence "Hello" and not "Hello Report".
    std::regex re(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" +
        word + "</word>");
    std::smatch m;
    Box b;
    if (std::regex_search(html, m, re)) {
        b = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
    }
    return b;
}

// The value of a "Name: value" line of pdfinfo.
std::string InfoField(const std::string &info, const std::string &name) {
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line)) {
        // Matches at the start of the line only, so a name that occurs inside another line's value
        // is not taken. The name must include pdfinfo's own padding, as in "Page    1 size".
        if (line.rfind(name + ":", 0) != 0)
            continue;
        size_t v = line.find_first_not_of(' ', name.size() + 1);
        return v == std::string::npos ? std::string() : line.substr(v);
    }
    // A marker instead of an empty string tells a missing line from an empty value, and names the
    // field in the failed comparison.
    return "<" + name + " missing>";
}

class PdfDocument : public ::testing::Test {
  protected:
    // A failed write is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value; the caller goes on with the path either way. Calls within one test that
    // keep the default name write to the same file.
    std::string WriteDoc(const PageSource &src, const PdfOptions &opt = {},
                         const std::string &name = "doc.pdf") {
        std::string path = dir_.Path(name);
        std::string error;
        EXPECT_TRUE(WritePdfFile(src, opt, path, &error)) << error;
        return path;
    }
    TempDir dir_;
};

TEST_F(PdfDocument, PagesSizesAndTitleAsGenerated) {
    std::string pdf = WriteDoc(SmallReport());
    // With a page range pdfinfo prints one size line for each page; without it, only a single
    // "Page size" line.
    std::string info = RunTool({"pdfinfo", "-f", "1", "-l", "2", pdf});
    EXPECT_EQ(InfoField(info, "Pages"), "2");
    EXPECT_EQ(InfoField(info, "Title"), "月度报表 Monthly");
    EXPECT_EQ(InfoField(info, "Page    1 size"), "612 x 792 pts (letter)");
    EXPECT_EQ(InfoField(info, "Page    2 size"), "792 x 612 pts (letter)");

    // Starts at a value that is not success, so a status that was never stored cannot pass the
    // check.
    int status = -1;
    std::string check = RunTool({"qpdf", "--check", pdf}, &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
}

TEST_F(PdfDocument, TextExtractsInPlaceAndOrder) {
    std::string pdf = WriteDoc(SmallReport());
    std::string text = RunTool({"pdftotext", "-layout", "-f", "1", "-l", "1", pdf, "-"});
    size_t hello = text.find("Hello Report"), chinese = text.find("中文报表");
    ASSERT_NE(hello, std::string::npos) << text;
    ASSERT_NE(chinese, std::string::npos) << text;
    EXPECT_LT(hello, chinese);
    // Texts on one baseline come out on one line, left to right.
    std::regex sameLine("Left +右边");
    EXPECT_TRUE(std::regex_search(text, sameLine)) << text;

    Box b = WordBox(pdf, "Hello");
    // The run starts at x = 1 inch, which is 72 points.
    EXPECT_NEAR(b.xMin, 72, 1);
    EXPECT_NEAR(b.yMax, 72, 4);  // baseline at 1 inch, descent below it
}

// Glyph codes go into literal strings as bytes: codes holding the bytes of
// parentheses, backslashes and line ends still show their characters.
TEST_F(PdfDocument, GlyphCodesOfStringDelimitersShowTheirCharacters) {
    MemoryPageSource src;
    const uint32_t face = AddFace(src, kChineseFont, 0);
    snapshot::TextRun run = MakeRun(src, face, "x", 12, 1, 1);
    // Codes take two bytes each: 0x0D28 puts a carriage return before an opening parenthesis, and
    // 0x28 a zero byte before one. A PDF reader takes an unescaped carriage return in a literal
    // string as a line feed, which would turn the code into another glyph's.
    run.glyphs = {0x28, 0x29, 0x5C, 0x0D, 0x0A, 0x0D28, 0x295C, 0x2828, 0x0D0A};
    // One character for each of the nine glyphs. The letters have nothing to do with what the
    // glyphs look like; they come back only if every code survives and maps to its own character.
    run.chars = U"abcdefghi";
    run.advances.assign(run.glyphs.size(), 0.2f);
    Page page;
    page.ops.push_back(run);
    src.pages = {page};
    const std::string pdf = WriteDoc(src);
    int status = -1;
    RunTool({"qpdf", "--check", pdf}, &status);
    EXPECT_EQ(status, 0);
    std::string text = RunTool({"pdftotext", pdf, "-"});
    // The advances are not the glyphs' own widths: the tool sees gaps.
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
    EXPECT_EQ(text, "abcdefghi");
}

TEST_F(PdfDocument, FontsAreEmbeddedSubsetsWithUnicodeMaps) {
    std::string pdf = WriteDoc(SmallReport());
    std::string fonts = RunTool({"pdffonts", pdf});
    std::istringstream lines(fonts);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // Skips the two heading lines of pdffonts and fonts of other types.
        if (line.find("CID TrueType") == std::string::npos)
            continue;
        ++count;
        // Six capitals and a plus sign before the font name are the PDF mark of a subset.
        EXPECT_TRUE(std::regex_search(line, std::regex("^[A-Z]{6}\\+\\S+"))) << line;
        // The three columns after the encoding are embedded, subset and Unicode map.
        EXPECT_TRUE(std::regex_search(line, std::regex("Identity-H +yes +yes +yes"))) << line;
    }
    // The Latin face is used on both pages but must be written once, so two faces give two fonts.
    EXPECT_EQ(count, 2) << fonts;
    // The Chinese face is a collection of tens of thousands of glyphs; its
    // subset keeps the file small.
    EXPECT_LT(std::filesystem::file_size(pdf), 150000u);
}

TEST_F(PdfDocument, ScaleShrinksAboutTheTopLeftCorner) {
    MemoryPageSource src;
    const uint32_t latin = AddFace(src, kLatinFont);
    Page p;
    p.ops.push_back(MakeRun(src, latin, "Marker", 20, 2, 4));
    src.pages = {p};
    // Percentages. The unscaled case has to come first, because it fills the box that the later
    // ones are compared with.
    const struct { double sx, sy; } scales[] = {{100, 100}, {50, 50}, {50, 100}};
    Box full;
    for (const auto &s : scales) {
        SCOPED_TRACE(s.sx);
        PdfOptions opt;
        opt.scaleX = s.sx;
        opt.scaleY = s.sy;
        Box b = WordBox(WriteDoc(src, opt), "Marker");
        // Stops if the word was not found, as the comparisons below would then work on -1.
        ASSERT_GE(b.xMin, 0);
        if (s.sx == 100 && s.sy == 100) {
            full = b;
            EXPECT_NEAR(b.xMin, 144, 1);
            continue;
        }
        // The word starts at 2 inches, 144 points, so at 50 percent it is expected at 72.
        EXPECT_NEAR(b.xMin, full.xMin * s.sx / 100, 1);
        // pdftotext measures y from the top of the page. Scaling about the PDF origin at the
        // bottom left would move the text down instead of up: a baseline at 288 of 792 points
        // would land at 540, not 144.
        EXPECT_NEAR(b.yMax, full.yMax * s.sy / 100, 1);
        EXPECT_NEAR(b.xMax - b.xMin, (full.xMax - full.xMin) * s.sx / 100, 1);
    }
}

TEST_F(PdfDocument, PageRangeWritesOnlyThosePages) {
    MemoryPageSource src;
    const uint32_t latin = AddFace(src, kLatinFont);
    for (const char *word : {"First", "Second", "Third"}) {
        Page p;
        p.ops.push_back(MakeRun(src, latin, word, 10, 1, 1));
        src.pages.push_back(p);
    }
    // The last two rows set the lenient ends of the range: a last page of 0 means through to the
    // end, a first page of 0 starts at page 1, and a last page beyond the document stops at its
    // end.
    const struct {
        int first, last;
        std::string pages, present, absent;
    } cases[] = {
        {2, 3, "2", "SecondThird", "First"},
        {2, 2, "1", "Second", "FirstThird"},
        {1, 0, "3", "FirstSecondThird", ""},
        {0, 99, "3", "FirstSecondThird", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        PdfOptions opt;
        opt.firstPage = c.first;
        opt.lastPage = c.last;
        std::string pdf = WriteDoc(src, opt);
        EXPECT_EQ(InfoField(RunTool({"pdfinfo", pdf}), "Pages"), c.pages);
        std::string text = RunTool({"pdftotext", pdf, "-"});
        // With line ends and page breaks gone, the words of successive pages join, so one
        // comparison checks which pages are there and their order.
        text.erase(std::remove_if(text.begin(), text.end(), ::isspace), text.end());
        text.erase(std::remove(text.begin(), text.end(), '\f'), text.end());
        EXPECT_EQ(text, c.present);
    }
}

std::vector<uint8_t> SolidPicture(const char *type, bool alpha, uint32_t rgba) {
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, 8, 8);
    // The colour is packed as 0xRRGGBBAA; the last byte has no effect on a pixbuf without alpha.
    gdk_pixbuf_fill(pb, rgba);
    gchar *buf = nullptr;
    gsize len = 0;
    gdk_pixbuf_save_to_buffer(pb, &buf, &len, type, nullptr, nullptr);
    // Copied out first, because the buffer belongs to GLib and is released with g_free.
    std::vector<uint8_t> out(buf, buf + len);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

// Page 1 rendered by poppler in grey at 72 dpi: one pixel per point.
struct Grey {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    // Inches become a pixel index by truncation: (1.5, 1.5) is column 108 of row 108. There is no
    // range check, so the point must lie on the page.
    int At(double xIn, double yIn) const { return px[size_t(yIn * 72) * w + size_t(xIn * 72)]; }
    // Pixels darker than mid-grey in a box, inches.
    int Ink(double x0, double y0, double x1, double y1) const {
        int n = 0;
        for (int y = int(y0 * 72); y < int(y1 * 72); ++y)
            for (int x = int(x0 * 72); x < int(x1 * 72); ++x)
                n += px[size_t(y) * w + x] < 128;
        return n;
    }
};
Grey Poppler(const std::string &pdf, const std::string &base) {
    // With -singlefile the tool writes just the first page and adds no page number, so the output
    // name is exactly the base plus ".pgm".
    RunTool({"pdftoppm", "-r", "72", "-gray", "-singlefile", pdf, base});
    std::ifstream in(base + ".pgm", std::ios::binary);
    std::string magic;
    int max;
    Grey g;
    in >> magic >> g.w >> g.h >> max;
    // Exactly one whitespace byte separates the PGM header from the pixels; leaving it would shift
    // the image by one pixel.
    in.get();
    g.px.resize(size_t(g.w) * g.h);
    in.read(reinterpret_cast<char *>(g.px.data()), std::streamsize(g.px.size()));
    return g;
}

TEST_F(PdfDocument, PicturesDrawInTheirBoxes) {
    MemoryPageSource src;
    // Black at half opacity over the white page, and opaque black.
    src.pictures.push_back({"png", SolidPicture("png", true, 0x00000080), 8, 8});
    src.pictures.push_back({"jpeg", SolidPicture("jpeg", false, 0x000000FF), 8, 8});
    Page p;
    p.ops.push_back(snapshot::PictureUse{0, 1, 1, 1, 1});
    p.ops.push_back(snapshot::PictureUse{1, 4, 1, 1, 1});
    // Drawn twice as wide as high. The probe at (2.5, 5.5) lies in the second inch of the box, so
    // it is grey only if the picture is stretched to the full width.
    p.ops.push_back(snapshot::PictureUse{0, 1, 5, 2, 1});  // the same picture again
    src.pages = {p};
    std::string pdf = WriteDoc(src);
    int status = -1;
    RunTool({"qpdf", "--check", pdf}, &status);
    EXPECT_EQ(status, 0);
    std::string list = RunTool({"pdfimages", "-list", pdf});
    EXPECT_NE(list.find("jpeg"), std::string::npos) << list;
    // The opacity of the PNG is expected as a soft mask, which pdfimages lists as an image of its
    // own.
    EXPECT_NE(list.find("smask"), std::string::npos) << list;
    Grey g = Poppler(pdf, dir_.Path("pic"));
    // Opacity 0x80 is 128 of 255, so black over white leaves about 127. The wide tolerance allows
    // for rendering differences.
    EXPECT_NEAR(g.At(1.5, 1.5), 128, 24);
    EXPECT_LT(g.At(4.5, 1.5), 40);
    EXPECT_NEAR(g.At(2.5, 5.5), 128, 24);
    // This point and the next lie outside the boxes and must still show white paper.
    EXPECT_GT(g.At(2.5, 1.5), 215);
    EXPECT_GT(g.At(1.5, 4.5), 215);
}

// A JPEG cut short passes into a PDF as pixels, with a warning: embedded as
// is, its stream did not decode in any viewer.
TEST_F(PdfDocument, ATruncatedJpegIsEmbeddedAsThePixelsThatDecode) {
    std::vector<uint8_t> cut = SolidPicture("jpeg", false, 0x000000FF);
    ASSERT_GT(cut.size(), 40u);
    cut.resize(cut.size() - 8);  // the end of the scan and the end marker gone
    MemoryPageSource src;
    src.pictures.push_back({"jpeg", cut, 8, 8});
    Page p;
    p.ops.push_back(snapshot::PictureUse{0, 4, 1, 1, 1});
    src.pages = {p};
    // Has to exist before the document is written, so that it catches the warning.
    qrp::diag::Capture log;
    const std::string pdf = WriteDoc(src);
    int status = -1;
    RunTool({"qpdf", "--check", pdf}, &status);
    EXPECT_EQ(status, 0);
    const std::string list = RunTool({"pdfimages", "-list", pdf});
    EXPECT_EQ(list.find("jpeg"), std::string::npos) << list;
    // ASSERT, because the next check reads the first entry.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].second.find("JPEG 图片的数据不完整"), std::string::npos);
    // Poppler draws it without an error (a DCT stream that ends early it
    // reports and leaves blank).
    int poppler = -1;
    const std::string errors =
        RunTool({"sh", "-c", "pdftoppm -r 36 -gray '" + pdf + "' '" + dir_.Path("cut") + "' 2>&1"},
                &poppler);
    EXPECT_EQ(poppler, 0);
    EXPECT_EQ(errors.find("Error"), std::string::npos) << errors;
}

TEST_F(PdfDocument, FailuresAreErrorValues) {
    MemoryPageSource good = SmallReport();
    std::string error;
    EXPECT_FALSE(WritePdfFile(good, {}, dir_.Path("no/such/dir/x.pdf"), &error));
    EXPECT_FALSE(error.empty());

    MemoryPageSource broken = good;
    // A full PNG signature followed by two stray bytes: the data looks like a PNG but holds no
    // image. It becomes picture 0, since the report has none of its own.
    broken.pictures.push_back({"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, 8, 8});
    broken.pages[0].ops.push_back(snapshot::PictureUse{0, 1, 1, 1, 1});
    MemoryPageSource badFace = good;
    badFace.pages[1].ops.push_back(MakeRun(good, 0, "x", 10, 1, 1));
    // The run is built with a valid face and changed afterwards, since MakeRun needs a real one.
    // The table has two entries, so 7 is outside it.
    std::get<snapshot::TextRun>(badFace.pages[1].ops.back()).face = 7;
    MemoryPageSource missingFont = good;
    missingFont.faces[1].file = dir_.Path("none.ttf");
    MemoryPageSource empty;
    PdfOptions pastEnd;
    pastEnd.firstPage = 3;
    PdfOptions zeroScale;
    zeroScale.scaleX = 0;

    const struct {
        const char *what;
        // The rows refer to the sources without copying them, so the sources must outlive the
        // array.
        const MemoryPageSource &src;
        PdfOptions opt;
    } cases[] = {
        {"broken picture", broken, {}},         {"face not in the table", badFace, {}},
        {"missing font file", missingFont, {}}, {"no pages", empty, {}},
        {"range past the end", good, pastEnd},  {"zero scale", good, zeroScale},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that the message of an earlier case cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(WritePdf(c.src, c.opt, &error));
        EXPECT_FALSE(error.empty());
        const std::string path = dir_.Path("failed.pdf");
        EXPECT_FALSE(WritePdfFile(c.src, c.opt, path, &error));
        // A failed write must not leave a partial file behind.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch file holds the same bytes as a durable one; a scratch file that
// cannot take them (a full disk) is an error, not a short document.
TEST_F(PdfDocument, ScratchFilesHoldTheDocumentOrSayWhyNot) {
    MemoryPageSource src = SmallReport();
    std::string error;
    const std::string durable = dir_.Path("durable.pdf"), scratch = dir_.Path("scratch.pdf");
    ASSERT_TRUE(WritePdfFile(src, {}, durable, &error)) << error;
    { std::ofstream(scratch) << "an older, longer content that must not remain at the end"; }
    ASSERT_TRUE(WritePdfScratchFile(src, {}, scratch, &error)) << error;
    EXPECT_EQ(ReadFile(scratch), ReadFile(durable));

    EXPECT_FALSE(WritePdfScratchFile(src, {}, dir_.Path("missing/x.pdf"), &error));
    EXPECT_NE(error.find("无法写入打印临时文件"), std::string::npos) << error;
    error.clear();
    // On Linux /dev/full opens normally but refuses each write with "no space left", so the error
    // has to come from writing or flushing, not from opening as in the case above.
    EXPECT_FALSE(WritePdfScratchFile(src, {}, "/dev/full", &error));
    EXPECT_NE(error.find("无法写入打印临时文件"), std::string::npos) << error;
}

TEST_F(PdfDocument, MemoryAndFileHoldTheSameBytes) {
    MemoryPageSource src = SmallReport();
    std::string error;
    auto bytes = WritePdf(src, {}, &error);
    ASSERT_TRUE(bytes) << error;
    std::ifstream in(WriteDoc(src), std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    // Two separate runs over the same report must agree byte for byte, so nothing in the output
    // may vary from one run to the next.
    EXPECT_EQ(*bytes, file);
}

TEST_F(PdfDocument, OpenTypeCffFacesEmbed) {
    const char *otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!std::filesystem::exists(otf))
        GTEST_SKIP() << "no OpenType/CFF font installed";
    MemoryPageSource src;
    const uint32_t face = AddFace(src, otf);
    Page p;
    p.ops.push_back(MakeRun(src, face, "Compact fonts", 14, 1, 1));
    src.pages = {p};
    std::string pdf = WriteDoc(src);
    int status = -1;
    RunTool({"qpdf", "--check", pdf}, &status);
    EXPECT_EQ(status, 0);
    std::string fonts = RunTool({"pdffonts", pdf});
    // "CID Type 0C" is pdffonts' name for embedded CFF outlines, where the Liberation face gives
    // "CID TrueType".
    EXPECT_TRUE(std::regex_search(fonts, std::regex("CID Type 0C.*yes +yes +yes"))) << fonts;
    EXPECT_NE(RunTool({"pdftotext", pdf, "-"}).find("Compact fonts"), std::string::npos);
    // Extracted text does not prove that the outlines draw, so this counts dark pixels around the
    // baseline at 1 inch: columns 72 to 143 of rows 57 to 74.
    EXPECT_GT(Poppler(pdf, dir_.Path("cff")).Ink(1, 0.8, 2, 1.05), 20);
}

}  // namespace
}  // namespace qrp::pack::output
