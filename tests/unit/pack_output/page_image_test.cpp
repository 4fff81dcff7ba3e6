/*
 * Checks that pages become the right pixels and that those pixels survive PNG encoding. MixedPage
 * supplies the page that is rendered here and also written as a PDF and rasterised by pdftoppm;
 * FromSurface and PopplerPage turn both results into a GreyImage, so that ink boxes and block
 * means can be compared at equal coordinates. The same page, with more text added, is drawn by the
 * renderer's own glyph path and by cairo's, and compared byte by byte. The PNG tests encode
 * surfaces, decode them through cairo and compare premultiplied pixels; the last test covers files
 * and error reports.
 */
#include "pack/output/page_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "pack/output/pdf_writer.h"
#include "test_pages.h"

namespace qrp::pack::output {
namespace {

using namespace fixtures;
using snapshot::Page;

// A grey image, one byte per pixel.
struct GreyImage {
    int w = 0, h = 0;
    std::vector<int> px;
    // Rows lie one after the other without padding, so the index is y * w + x. There is no bounds
    // check: callers stay inside w and h.
    int At(int x, int y) const { return px[size_t(y) * w + x]; }
};

// Turns 32-bit pixels into grey with the weights 299, 587 and 114. They add up to 1000, so white
// stays 255 and a neutral grey keeps its value. The alpha byte is ignored, so a fully transparent
// pixel reads as black.
GreyImage FromSurface(cairo_surface_t *s) {
    GreyImage g;
    g.w = cairo_image_surface_get_width(s);
    g.h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    for (int y = 0; y < g.h; ++y) {
        // The stride is in bytes, so the row is found on the byte pointer first and cast to 32-bit
        // pixels afterwards.
        auto *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * stride);
        for (int x = 0; x < g.w; ++x) {
            uint32_t p = row[x];
            g.px.push_back(int(
                (((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000));
        }
    }
    return g;
}

// Rasterises the first page of the PDF with pdftoppm and reads the binary PGM back. With
// -singlefile the tool adds no page number to the name, which is why the result is found at base +
// ".pgm".
GreyImage PopplerPage(const std::string &pdf, const std::string &base, int dpi) {
    RunTool({"pdftoppm", "-r", std::to_string(dpi), "-gray", "-singlefile", pdf, base});
    std::ifstream in(base + ".pgm", std::ios::binary);
    std::string magic;
    int max;
    GreyImage g;
    in >> magic >> g.w >> g.h >> max;
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
    // general would also swallow leading pixels whose values happen to be whitespace codes.
    in.get();
    std::vector<unsigned char> raw(size_t(g.w) * g.h);
    in.read(reinterpret_cast<char *>(raw.data()), std::streamsize(raw.size()));
    g.px.assign(raw.begin(), raw.end());
    return g;
}

struct InkBox {
    // Starts inside out, so the first dark pixel sets all four sides. Where there is no ink, x1
    // stays -1, and callers test for that.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
// The searched region excludes x1 and y1, and a negative value there stands for the image's edge;
// the returned box includes its last pixel. Ink is grey below 200, so a 0xDDDDDD fill (221) does
// not count while the dark border around it does.
InkBox Ink(const GreyImage &g, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0)
        x1 = g.w;
    if (y1 < 0)
        y1 = g.h;
    InkBox b;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (g.At(x, y) < 200) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Text in every treatment: plain Latin and Chinese, synthetic bold and
// italic, underlined and struck out, and a rule and a box.
MemoryPageSource MixedPage() {
    MemoryPageSource src;
    const uint32_t latin = AddFace(src, kLatinFont);
    const uint32_t chinese = AddFace(src, kChineseFont);
    const uint32_t bold = AddFace(src, kChineseFont, 0, true, false);
    const uint32_t italic = AddFace(src, kLatinFont, 0, false, true);
    Page p;
    // Sizes and positions are in inches: 4 by 3 becomes 384 by 288 pixels at 96 dpi and 192 by 144
    // at 48 dpi.
    p.width = 4;
    p.height = 3;
    p.ops.push_back(MakeRun(src, latin, "Quarterly totals", 14, 0.3, 0.5));
    p.ops.push_back(MakeRun(src, chinese, "合计金额", 14, 0.3, 0.9));
    p.ops.push_back(MakeRun(src, bold, "粗体标题", 14, 0.3, 1.3));
    p.ops.push_back(MakeRun(src, italic, "Slanted", 14, 2.2, 1.3));
    auto under = MakeRun(src, latin, "Underlined", 12, 0.3, 1.8);
    under.underline = true;
    p.ops.push_back(under);
    auto strike = MakeRun(src, latin, "Struck", 12, 2.2, 1.8);
    strike.strikeOut = true;
    p.ops.push_back(strike);
    p.ops.push_back(snapshot::Line{0.3, 2.2, 3.7, 2.2, 1.0 / 72, snapshot::LineStyle::Dot, 0});
    p.ops.push_back(snapshot::Rect{0.3, 2.4, 3.4, 0.4, 1.0 / 72, 0, true, 0xDDDDDD});
    src.pages = {p};
    return src;
}

TEST(PageImage, CairoAndPopplerDrawTheSameGlyphsInTheSamePlaces) {
    TempDir dir;
    MemoryPageSource src = MixedPage();
    const std::string pdf = dir.Path("mixed.pdf");
    std::string error;
    ASSERT_TRUE(WritePdfFile(src, {}, pdf, &error)) << error;
    const int dpi = 96;
    GreyImage poppler = PopplerPage(pdf, dir.Path("mixed"), dpi);
    PageRenderer renderer(src);
    auto surface = renderer.Render(0, dpi, &error);
    ASSERT_TRUE(surface) << error;
    GreyImage cairo = FromSurface(surface->get());
    // Equal sizes are a precondition for the rest, since bands and blocks read both images at the
    // same coordinates.
    ASSERT_EQ(cairo.w, poppler.w);
    ASSERT_EQ(cairo.h, poppler.h);

    // Ink boxes of each line of the page agree within a pixel or two, and
    // the mean grey of 8x8 blocks within a small tolerance.
    const struct {
        const char *what;
        double top, bottom;
    } bands[] = {{"latin", 0.3, 0.6},  {"chinese", 0.7, 1.0}, {"bold, italic", 1.1, 1.4},
                 {"rules", 1.6, 1.95}, {"dotted", 2.1, 2.3},  {"box", 2.35, 2.9}};
    for (const auto &b : bands) {
        SCOPED_TRACE(b.what);
        // Bands are inches down the page, turned into pixel rows by truncation: the Latin band of
        // 0.3 to 0.6 covers rows 28 to 56 at 96 dpi.
        InkBox pc = Ink(cairo, 0, int(b.top * dpi), cairo.w, int(b.bottom * dpi));
        InkBox pp = Ink(poppler, 0, int(b.top * dpi), poppler.w, int(b.bottom * dpi));
        // Two empty boxes would agree with each other, so cairo's must hold ink. If poppler's
        // alone were empty, its x0 of 1 << 30 would fail the next comparison.
        ASSERT_GE(pc.x1, 0);
        EXPECT_NEAR(pc.x0, pp.x0, 2);
        EXPECT_NEAR(pc.x1, pp.x1, 2);
        EXPECT_NEAR(pc.y0, pp.y0, 2);
        EXPECT_NEAR(pc.y1, pp.y1, 2);
    }
    double worst = 0;
    // At 384 by 288 pixels the blocks tile the page exactly, 48 across and 36 down. With other
    // sizes the loop conditions would leave out partial blocks at the right and bottom.
    for (int by = 0; by + 8 <= cairo.h; by += 8)
        for (int bx = 0; bx + 8 <= cairo.w; bx += 8) {
            double sc = 0, sp = 0;
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x)
                    sc += cairo.At(x, y), sp += poppler.At(x, y);
            // Sums are compared, not single pixels, so differing antialiasing inside a block
            // largely cancels out. A difference of 1280 between two sums is a mean of 20 grey
            // levels per pixel.
            worst = std::max(worst, std::fabs(sc - sp) / 64);
        }
    EXPECT_LT(worst, 40);
}

// A page drawn through cairo's own text path: the preview's way.
Surface DrawnByCairo(PageRenderer &renderer, const Page &page, double dpi, double scale) {
    // Part of a pixel still needs a whole one: 4 inches at 33.3 dpi are 133.2, so 134 pixels.
    // Taking off 1e-6 first keeps rounding noise just above a whole number from adding a column.
    // The scale is left out on purpose, since it shrinks the drawing and not the image.
    const int w = int(std::ceil(page.width * dpi - 1e-6)),
              h = int(std::ceil(page.height * dpi - 1e-6));
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_t *cr = cairo_create(s.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Draw works in inches, so the factor is pixels per inch times the percentage: 96 dpi at 73 %
    // gives 70.08 pixels per inch.
    cairo_scale(cr, dpi * scale / 100, dpi * scale / 100);
    std::string error;
    EXPECT_TRUE(renderer.Draw(cr, page, &error)) << error;
    cairo_destroy(cr);
    // The pixels are read directly by the caller, so pending drawing has to reach the image memory
    // first.
    cairo_surface_flush(s.get());
    return s;
}

// Render composites glyphs itself (cairo's text path serialises threads on
// one lock): it must draw what cairo draws. The same pixels with cairo
// 1.16, which puts glyphs on whole pixels; close with later versions, which
// place them at quarter pixels.
TEST(PageImage, RenderedGlyphsAreTheOnesCairoDraws) {
    MemoryPageSource src = MixedPage();
    // A reference into src, so the runs pushed below are seen both by the renderer, which draws
    // page 0 of src, and by DrawnByCairo, which is given p itself.
    Page &p = src.pages[0];
    const uint32_t latin = AddFace(src, kLatinFont);
    const uint32_t chinese = AddFace(src, kChineseFont);
    // Glyphs at every fraction of a pixel, overlapping ones, colours, and
    // text partly off the page.
    for (int i = 0; i < 12; ++i)
        p.ops.push_back(MakeRun(src, i % 2 ? latin : chinese, "Wave 波浪 0123", 7 + i * 0.37f,
                                0.1 + i * 0.013, 2.05 + i * 0.0071));
    // Advances cut to 60 % push the letters over each other, so blending of one glyph on top of
    // another is compared too, in a colour whose channels differ.
    auto tight = MakeRun(src, latin, "AVAVAWAY", 20, 2.0, 0.3);
    for (float &a : tight.advances)
        a *= 0.6f;
    tight.color = 0xC03010;
    p.ops.push_back(tight);
    // Starts 0.3 inches from the right edge and close to the bottom, so it is cut off there; the
    // run "left" below starts at -0.1 and is cut at the left edge.
    p.ops.push_back(MakeRun(src, chinese, "边缘之外", 16, 3.7, 2.95));
    p.ops.push_back(MakeRun(src, chinese, "制表：张三，审核。", 10, 0.2, 2.75));
    p.ops.push_back(MakeRun(src, latin, "left", 16, -0.1, 0.2));

    // Asks the library loaded at run time, not the headers, since it is the running cairo that
    // decides where glyphs are placed.
    const bool samePixels = cairo_version() < CAIRO_VERSION_ENCODE(1, 17, 4);
    PageRenderer renderer(src);
    // 33.3 dpi makes both page sides fractional, 133.2 by 99.9 pixels, so the rounding up of the
    // image size is compared as well.
    for (double dpi : {96.0, 150.0, 33.3}) {
        for (double scale : {100.0, 73.0}) {
            SCOPED_TRACE(std::to_string(dpi) + " dpi " + std::to_string(scale) + " %");
            std::string error;
            Surface drawn;
            ASSERT_TRUE(renderer.RenderInto(0, dpi, drawn, &error, scale, scale)) << error;
            const Surface cairo = DrawnByCairo(renderer, p, dpi, scale);
            const int h = cairo_image_surface_get_height(cairo.get());
            const int stride = cairo_image_surface_get_stride(cairo.get());
            // Equal height and stride make the two buffers the same length, which the byte loop
            // below relies on.
            ASSERT_EQ(cairo_image_surface_get_height(drawn.get()), h);
            ASSERT_EQ(cairo_image_surface_get_stride(drawn.get()), stride);
            const unsigned char *a = cairo_image_surface_get_data(drawn.get());
            const unsigned char *b = cairo_image_surface_get_data(cairo.get());
            // Two measures from one pass over the colour and alpha bytes: how many differ, for the
            // exact comparison, and by how much in total, for the mean of less than 2 levels per
            // byte.
            long differing = 0, sum = 0;
            for (size_t i = 0; i < size_t(h) * size_t(stride); ++i) {
                differing += a[i] != b[i];
                sum += std::abs(int(a[i]) - int(b[i]));
            }
            if (samePixels)
                EXPECT_EQ(differing, 0);
            else
                EXPECT_LT(double(sum) / double(size_t(h) * size_t(stride)), 2.0);
        }
    }
}

TEST(PageImage, ResolutionAndScaleSetTheImageAndThePlaces) {
    MemoryPageSource src;
    Page p;
    p.width = 2;
    p.height = 1;
    p.ops.push_back(snapshot::Rect{0.5, 0.25, 1, 0.5, 0, 0, true, 0x000000});
    src.pages = {p};
    PageRenderer renderer(src);
    // The rectangle spans 0.5 to 1.5 inches across and 0.25 to 0.75 down. At 96 dpi that is pixels
    // 48 to 143, the last one being 144 - 1. At 9.6 dpi the page is 19.2 by 9.6 and rounds up to
    // 20 by 10. Printing at 50 % moves the box to 24 to 71 but leaves the image at 192 by 96.
    const struct {
        double dpi, scale;
        int w, h, x0, y0, x1, y1;
    } cases[] = {
        {96, 100, 192, 96, 48, 24, 143, 71},     // 100 %
        {9.6, 100, 20, 10, 5, 3, 14, 6},         // the preview's 10 %
        {192, 100, 384, 192, 96, 48, 287, 143},  // and 200 %
        {96, 50, 192, 96, 24, 12, 71, 35},       // printed at 50 %
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi " + std::to_string(c.scale) + " %");
        std::string error;
        auto s = renderer.Render(0, c.dpi, &error, c.scale, c.scale);
        ASSERT_TRUE(s) << error;
        GreyImage g = FromSurface(s->get());
        EXPECT_EQ(g.w, c.w);
        EXPECT_EQ(g.h, c.h);
        InkBox b = Ink(g);
        // One pixel of slack, because an edge that falls between pixels is antialiased and may
        // land on either side of the ink threshold.
        EXPECT_NEAR(b.x0, c.x0, 1);
        EXPECT_NEAR(b.y0, c.y0, 1);
        EXPECT_NEAR(b.x1, c.x1, 1);
        EXPECT_NEAR(b.y1, c.y1, 1);
    }
}

// PNG bytes keep every pixel, in the plainest form: grey for a page without
// colour, RGB for an opaque coloured one, RGBA when there is transparency.
TEST(PageImage, PngsHoldEveryPixelInThePlainestForm) {
    struct Case {
        const char *what;
        double r, g, b, a;  // the square drawn over white (or over nothing)
        bool white;         // a white page under it
        int colourType;     // PNG IHDR colour type
    };
    const Case cases[] = {
        {"black text on a page", 0, 0, 0, 1, true, 0},
        {"grey with a soft edge", 0.5, 0.5, 0.5, 0.6, true, 0},
        {"a red rule", 0.9, 0.1, 0.1, 1, true, 2},
        {"a transparent picture", 0.2, 0.4, 0.8, 0.5, false, 6},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 37, 23));
        cairo_t *cr = cairo_create(surface.get());
        if (c.white) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
        }
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        // 6.3 is a little more than a full turn, so the disc closes. It does not reach the
        // corners, which therefore stay fully transparent in the case without white paper.
        cairo_arc(cr, 18, 11, 9.3, 0, 6.3);  // antialiased edges
        cairo_fill(cr);
        cairo_destroy(cr);

        std::string error;
        auto bytes = EncodePng(surface.get(), &error);
        ASSERT_TRUE(bytes) << error;
        // The colour type is byte 25: 8 bytes of signature, 8 of chunk length and name, 4 each of
        // width and height, and 1 of bit depth come before it. The size check makes that index
        // valid.
        ASSERT_GT(bytes->size(), 26u);
        EXPECT_EQ((*bytes)[25], c.colourType);
        const std::string png = dir.Path("kind.png");
        ASSERT_TRUE(WriteFile(png, *bytes));
        Surface read(cairo_image_surface_create_from_png(png.c_str()));
        ASSERT_EQ(cairo_surface_status(read.get()), CAIRO_STATUS_SUCCESS);
        cairo_surface_flush(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        int worst = 0;
        for (int y = 0; y < 23; ++y) {
            const auto *want = reinterpret_cast<const uint32_t *>(
                cairo_image_surface_get_data(surface.get()) + y * stride);
            const auto *got =
                reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(read.get()) +
                                                   y * cairo_image_surface_get_stride(read.get()));
            // Compares the four bytes of each pixel, alpha included, and keeps the largest
            // difference.
            for (int x = 0; x < 37; ++x)
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(int((want[x] >> shift) & 0xFF) -
                                                     int((got[x] >> shift) & 0xFF)));
        }
        // Exact when opaque; premultiplied alpha rounds by a unit at most.
        EXPECT_LE(worst, c.colourType == 6 ? 1 : 0);
    }
}

// PNG bytes read back by libpng (through cairo), as premultiplied ARGB.
Surface Decoded(const std::vector<uint8_t> &png) {
    // The read position is kept beside the bytes because cairo takes a plain function and a
    // closure pointer: the lambda can't capture. The reader lives on the stack, which is enough
    // since decoding is over when the call returns.
    struct Reader {
        const std::vector<uint8_t> &bytes;
        size_t at = 0;
    } reader{png};
    return Surface(cairo_image_surface_create_from_png_stream(
        [](void *closure, unsigned char *data, unsigned int length) {
            auto *r = static_cast<Reader *>(closure);
            // Compares what is left with what is asked for, so truncated data becomes a read error
            // and not a read past the end.
            if (r->bytes.size() - r->at < length)
                return CAIRO_STATUS_READ_ERROR;
            std::copy_n(r->bytes.data() + r->at, length, data);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader));
}

// Images whose form shows late or not at all in the first rows, with
// undefined alpha bytes (RGB24), or that do not compress: each comes back
// pixel for pixel, and an encoder that served other images first gives the
// same bytes as a new one.
TEST(PageImage, PngEncodingKeepsEveryPixelOfEveryImage) {
    struct Case {
        const char *what;
        cairo_format_t format;
        int w, h;
        // A pure function of the position, called once to fill the surface and again to know the
        // expected pixel, so no copy of the image is kept.
        uint32_t (*pixel)(int x, int y);  // premultiplied ARGB
        int colourType;
    };
    // In the first image the one coloured pixel is the very last, at 60, 39, so a choice of grey
    // made from earlier rows would lose it. In the fourth, the first 15 rows are opaque grey and
    // the transparency comes after them; its pixels are black, which is valid premultiplied at any
    // alpha.
    const Case cases[] = {
        {"grey, colour in the last row", CAIRO_FORMAT_ARGB32, 61, 40,
         [](int x, int y) -> uint32_t {
             return y == 39 && x == 60 ? 0xFF102030u : 0xFF000000u | (x * 4 % 256) * 0x010101u;
         },
         2},
        {"grey in RGB24 with noise in the unused byte", CAIRO_FORMAT_RGB24, 50, 30,
         [](int x, int y) -> uint32_t {
             // The top byte has no meaning in RGB24. Filling it with varying values shows that it
             // reaches neither the pixels nor the choice of colour type.
             return uint32_t(x * 7 + y) << 24 | (uint32_t(x + y * 3) % 256) * 0x010101u;
         },
         0},
        {"colour in RGB24", CAIRO_FORMAT_RGB24, 50, 30,
         [](int x, int y) -> uint32_t { return uint32_t(x * 5) << 16 | uint32_t(y * 8) << 8 | 7; },
         2},
        {"transparency under grey rows", CAIRO_FORMAT_ARGB32, 33, 20,
         [](int x, int y) -> uint32_t { return y < 15 ? 0xFF808080u : uint32_t(x * 7) << 24; }, 6},
        {"noise that does not compress", CAIRO_FORMAT_ARGB32, 300, 211,
         [](int x, int y) -> uint32_t {
             // A fixed integer hash, so the noise is the same in each run and a failure can be
             // repeated.
             uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
             v ^= v >> 13;
             v *= 0x5bd1e995u;
             return 0xFF000000u | ((v ^ v >> 15) & 0xFFFFFF);
         },
         2},
    };
    // Shared by the cases, along with the output vector, so sizes, formats and colour types change
    // between calls. Anything left from an earlier image would show as a difference from the fresh
    // encoder.
    PngEncoder reused;
    std::vector<uint8_t> bytes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Surface surface(cairo_image_surface_create(c.format, c.w, c.h));
        cairo_surface_flush(surface.get());
        unsigned char *data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                reinterpret_cast<uint32_t *>(data + y * stride)[x] = c.pixel(x, y);
        // Cairo's rule for direct access: flush before touching the pixels, mark the surface dirty
        // after changing them.
        cairo_surface_mark_dirty(surface.get());

        std::string error;
        ASSERT_TRUE(reused.Encode(surface.get(), bytes, &error)) << error;
        auto fresh = EncodePng(surface.get(), &error);
        ASSERT_TRUE(fresh) << error;
        EXPECT_TRUE(bytes == *fresh) << "the same bytes from a used encoder and a new one";
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[25], c.colourType);
        Surface read = Decoded(bytes);
        ASSERT_EQ(cairo_surface_status(read.get()), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(read.get()), c.w);
        ASSERT_EQ(cairo_image_surface_get_height(read.get()), c.h);
        const unsigned char *got = cairo_image_surface_get_data(read.get());
        const int gotStride = cairo_image_surface_get_stride(read.get());
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                uint32_t want = c.pixel(x, y);
                // The unused byte is expected back as opaque, whatever the generator put there.
                if (c.format == CAIRO_FORMAT_RGB24)
                    want |= 0xFF000000u;
                // Straight alpha rounds premultiplied colours by a unit.
                const uint32_t have = reinterpret_cast<const uint32_t *>(got + y * gotStride)[x];
                for (int shift = 0; shift < 32; shift += 8)
                    wrong += std::abs(int((want >> shift) & 0xFF) - int((have >> shift) & 0xFF)) >
                             (c.colourType == 6 ? 1 : 0);
            }
        EXPECT_EQ(wrong, 0);
    }
    // An alpha-only surface is not a form the encoder takes: it must answer false with a message,
    // even after successful calls.
    Surface a8(cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4));
    std::string error;
    EXPECT_FALSE(reused.Encode(a8.get(), bytes, &error));
    EXPECT_FALSE(error.empty());
}

TEST(PageImage, PngFilesAndErrors) {
    TempDir dir;
    MemoryPageSource src = MixedPage();
    std::string error;
    const std::string png = dir.Path("page.png");
    ASSERT_TRUE(WritePagePng(src, 0, 48, png, &error)) << error;
    cairo_surface_t *read = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(read), 192);
    EXPECT_EQ(cairo_image_surface_get_height(read), 144);
    cairo_surface_destroy(read);

    // The directory does not exist, so here rendering can succeed and it is the writing of the
    // file that must be reported.
    EXPECT_FALSE(WritePagePng(src, 0, 48, dir.Path("no/dir/page.png"), &error));
    EXPECT_FALSE(error.empty());

    // Copies, so the damage done to each does not reach src, which the other cases still use.
    // MixedPage has no pictures, so the one added here has index 0.
    MemoryPageSource broken = src;
    broken.pictures.push_back({"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0}, 4, 4});
    broken.pages[0].ops.push_back(snapshot::PictureUse{0, 0, 0, 1, 1});
    MemoryPageSource missing = src;
    // Face 0 is the Latin one that the first run of the page uses, so rendering can't get by
    // without its file.
    missing.faces[0].file = dir.Path("gone.ttf");
    const struct {
        const char *what;
        const MemoryPageSource &src;
        int page;
        double dpi;
    } cases[] = {{"page past the end", src, 1, 96},
                 {"negative page", src, -1, 96},
                 {"zero resolution", src, 0, 0},
                 {"broken picture", broken, 0, 96},
                 {"missing font", missing, 0, 96}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared each time, so a message found afterwards was set in this case. Pages count from
        // 0, and src has one, so page 1 is already past the end.
        error.clear();
        PageRenderer renderer(c.src);
        EXPECT_FALSE(renderer.Render(c.page, c.dpi, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace qrp::pack::output
