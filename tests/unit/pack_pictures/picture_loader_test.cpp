/*
 * Checks loading and decoding against pictures whose content is known, because they are encoded in
 * memory from fixed pixels or given as bytes. The file tests write those bytes to a temporary
 * directory and load them by path, looking at format, size and errors. The decoding tests skip the
 * disk: they load from bytes and pass the resulting picture on to the decoder, checking pixels,
 * alpha and scaling.
 */
#include "pack/pictures/picture_loader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace qrp::pack::pictures {
namespace {

namespace fs = std::filesystem;

// A 3x2 picture: red, green, blue on top, then white, black and a
// half-transparent grey.
std::vector<uint8_t> Encode(const char *type, bool alpha) {
    // With alpha there are four channels, otherwise three, and the copy loop then leaves out the
    // fourth value of each colour.
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, 3, 2);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const int n = gdk_pixbuf_get_n_channels(pb);
    guint8 *p = gdk_pixbuf_get_pixels(pb);
    const uint8_t colors[6][4] = {{255, 0, 0, 255},     {0, 255, 0, 255}, {0, 0, 255, 255},
                                  {255, 255, 255, 255}, {0, 0, 0, 255},   {128, 128, 128, 128}};
    for (int i = 0; i < 6; ++i) {
        // Rows may be padded, so the row offset uses the stride and not 3 * n. Pixel 4 lies at row
        // 1, column 1, which is p + stride + n.
        guint8 *px = p + (i / 3) * stride + (i % 3) * n;
        for (int c = 0; c < n; ++c)
            px[c] = colors[i][c];
    }
    gchar *buf = nullptr;
    gsize len = 0;
    // The first null declines error details; the second ends the list of save options.
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buf, &len, type, nullptr, nullptr));
    // The buffer belongs to GLib's allocator, so it is copied before g_free releases it.
    std::vector<uint8_t> out(buf, buf + len);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

// One red pixel, two colours in the palette.
const std::vector<uint8_t> kGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01,
                                   0x00, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                   0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                   0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

class PictureFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The name depends only on the process id, so the tests of one run reuse the same path,
        // each after the previous one's TearDown has removed it.
        dir_ = fs::temp_directory_path() / ("qrp_pictures_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::string path = (dir_ / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    fs::path dir_;
};

TEST_F(PictureFiles, EveryFormatLoadsWithItsSizeAndKeepsTheFileBytes) {
    struct Case {
        std::string name, format;
        std::vector<uint8_t> bytes;
        int w, h;
    };
    // The name and the expected format are separate fields so that they can disagree, as in the
    // last row. JPEG gets no alpha channel, which the format cannot store.
    const Case cases[] = {
        {"a.png", "png", Encode("png", true), 3, 2},
        {"a.jpg", "jpeg", Encode("jpeg", false), 3, 2},
        {"a.bmp", "bmp", Encode("bmp", false), 3, 2},
        // The name says PNG, the bytes say GIF: the bytes win.
        {"gif_named.png", "gif", kGif, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto pic = LoadPicture(Write(c.name, c.bytes), &error);
        ASSERT_TRUE(pic) << error;
        EXPECT_EQ(pic->format, c.format);
        EXPECT_EQ(pic->pixelWidth, c.w);
        EXPECT_EQ(pic->pixelHeight, c.h);
        // The stored data must be the file itself, not a re-encoded picture. For JPEG, encoding
        // again could also change the pixels.
        EXPECT_EQ(pic->data, c.bytes);
    }
}

TEST_F(PictureFiles, MissingEmptyAndBrokenFilesAreErrors) {
    std::vector<uint8_t> png = Encode("png", false);
    // A PNG signature takes 8 bytes and the header chunk 25, so 40 bytes keep the picture's size
    // but break off inside the next chunk. Reading the size alone is therefore not enough to
    // accept the file.
    std::vector<uint8_t> truncated(png.begin(), png.begin() + 40);
    std::vector<uint8_t> jpegHead = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    // The Write calls run while the table is built, so these files exist before the loop starts;
    // nope.png is never written.
    const std::pair<std::string, std::string> cases[] = {
        {"missing", (dir_ / "nope.png").string()},
        {"directory", dir_.string()},
        {"empty", Write("empty.png", {})},
        {"text", Write("text.bmp", {'h', 'e', 'l', 'l', 'o'})},
        {"truncated png", Write("cut.png", truncated)},
        {"jpeg header only", Write("head.jpg", jpegHead)},
    };
    for (const auto &[what, path] : cases) {
        SCOPED_TRACE(what);
        // A fresh string for each case, so a message left by an earlier one cannot satisfy the
        // check below.
        std::string error;
        EXPECT_FALSE(LoadPicture(path, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(DecodePicture, GivesStraightRgbaRowsTopDown) {
    auto pic = LoadPictureBytes(Encode("png", true), nullptr);
    ASSERT_TRUE(pic);
    std::string error;
    auto px = DecodePicture(*pic, &error);
    ASSERT_TRUE(px) << error;
    ASSERT_EQ(px->width, 3);
    ASSERT_EQ(px->height, 2);
    EXPECT_TRUE(px->hasAlpha);
    // Takes a pixel number counted across rows without padding. Pixel 5 starts at byte 20: one row
    // of 3 * 4 bytes, then two pixels.
    auto at = [&](int i) {
        const uint8_t *p = &px->rgba[size_t(i) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(at(2), (std::vector<int>{0, 0, 255, 255}));
    // Straight alpha keeps the colour at 128; premultiplied it would be about 128 * 128 / 255 =
    // 64.
    EXPECT_EQ(at(5), (std::vector<int>{128, 128, 128, 128}));

    auto gif = LoadPictureBytes(kGif, nullptr);
    ASSERT_TRUE(gif);
    auto gpx = DecodePicture(*gif, &error);
    ASSERT_TRUE(gpx) << error;
    EXPECT_FALSE(gpx->hasAlpha);
    // A picture without alpha still gets four bytes per pixel, with the last one at 255.
    EXPECT_EQ(gpx->rgba, (std::vector<uint8_t>{255, 0, 0, 255}));

    // Works on a copy with format and size intact, so only the shortened data can make decoding
    // fail.
    snapshot::Picture broken = *pic;
    broken.data.resize(broken.data.size() / 2);
    EXPECT_FALSE(DecodePicture(broken, &error));
}

// A plain picture of the given size in a format.
std::vector<uint8_t> Blank(const char *type, int width, int height) {
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, width, height);
    // The colour does not matter, as only sizes are compared.
    gdk_pixbuf_fill(pb, 0x336699ff);
    gchar *buf = nullptr;
    gsize len = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buf, &len, type, nullptr, nullptr));
    std::vector<uint8_t> out(buf, buf + len);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

TEST(DecodePicture, ALargerImageIsDecodedAtTheSizeItIsShownAt) {
    for (const char *type : {"png", "jpeg", "bmp"}) {
        SCOPED_TRACE(type);
        auto pic = LoadPictureBytes(Blank(type, 800, 400), nullptr);
        ASSERT_TRUE(pic);
        std::string error;
        // The limits form a box to fit into: 100 / 800 is smaller than 100 / 400, so both sides
        // shrink by 8, giving 100 x 50.
        auto small = DecodePicture(*pic, &error, 100, 100);
        ASSERT_TRUE(small) << error;
        EXPECT_EQ(small->width, 100);  // the shape is kept
        EXPECT_EQ(small->height, 50);
        // Fitting this box would need a factor of 5, but the decoded size stops at the picture's
        // own.
        auto whole = DecodePicture(*pic, &error, 4000, 4000);  // never enlarged
        ASSERT_TRUE(whole) << error;
        EXPECT_EQ(whole->width, 800);
        EXPECT_EQ(whole->height, 400);
    }
}

}  // namespace
}  // namespace qrp::pack::pictures
