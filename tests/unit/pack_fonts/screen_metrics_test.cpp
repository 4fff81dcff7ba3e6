#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ft_reference.h"
#include "pack/fonts/font_manager.h"

namespace qrp::pack {
namespace {

using testing::FtFace;

TEST(FontLineHeight, IsTheWholePixelHeightOver78) {
    struct Case {
        const char *face;
        int size;
        int pixels;
    };
    for (const Case &c : {Case{"Arial", 10, 13}, Case{"宋体", 9, 12}, Case{"Arial", 12, 16},
                          Case{"Arial", 11, 15}, Case{"黑体", -10, 13}, Case{"Arial", 0, 0}}) {
        EXPECT_DOUBLE_EQ(FontLineHeight(c.face, c.size), c.pixels / 78.0) << c.size;
    }
    EXPECT_DOUBLE_EQ(FontLineHeight("Arial", 10), 13.0 / 78.0);
}

// The screen width rule computed from the font file: per character the
// advance at a 600 pixel em (rounded), summed, scaled to the pixel height.
int ExpectedPixels(const FtFace &ft, const std::u32string &text, int pixels) {
    long sum = 0;
    for (char32_t c : text)
        sum += std::lround(double(ft.Advance(c)) * 600 / ft.upem());
    return static_cast<int>(std::llround(double(sum) * pixels / 600.0));
}

TEST(TextWidthInches, ProportionalFacesSumTheCharacterWidths) {
    struct Case {
        const char *face;
        const char *file;
        uint8_t style;
        int size;
        std::u32string text;
        const char *utf8;
    };
    const std::string lib = "/usr/share/fonts/truetype/liberation2/";
    const Case cases[] = {
        {"Arial", "LiberationSans-Regular.ttf", 0, 10, U"Quantity", "Quantity"},
        {"Arial", "LiberationSans-Bold.ttf", fsBold, 10, U"Quantity", "Quantity"},
        {"Arial", "LiberationSans-Regular.ttf", 0, 9, U"2024-03-01 1,234.50",
         "2024-03-01 1,234.50"},
        {"Times New Roman", "LiberationSerif-Regular.ttf", 0, 12, U"Invoice", "Invoice"},
    };
    for (const Case &c : cases) {
        FtFace ft(lib + c.file, 0);
        ASSERT_TRUE(ft.ok());
        int pixels = ScreenPixelHeight(c.size);
        EXPECT_DOUBLE_EQ(TextWidthInches(c.face, c.size, c.style, c.utf8),
                         ExpectedPixels(ft, c.text, pixels) / 136.0)
            << c.utf8;
    }
    // Bold is wider than regular in a family with a real bold face.
    EXPECT_GT(TextWidthInches("Arial", 10, fsBold, "Quantity"),
              TextWidthInches("Arial", 10, 0, "Quantity"));
}

TEST(TextWidthInches, SongFaceAndFallbackMeasureChinese) {
    FtFace ft("/usr/share/fonts/truetype/arphic/uming.ttc", 0);
    ASSERT_TRUE(ft.ok());
    EXPECT_DOUBLE_EQ(TextWidthInches("宋体", 10, 0, "合计金额"),
                     ExpectedPixels(ft, U"合计金额", 13) / 136.0);
    // Four full-width characters at 13 pixels: 52 pixels.
    EXPECT_DOUBLE_EQ(TextWidthInches("宋体", 10, 0, "合计金额"), 52 / 136.0);
    // In a Latin face the Chinese characters measure in the fallback face.
    FtFace sans("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0);
    long sum = std::lround(double(sans.Advance(U'A')) * 600 / sans.upem()) +
               2 * std::lround(double(ft.Advance(U'合')) * 600 / ft.upem());
    EXPECT_DOUBLE_EQ(TextWidthInches("Arial", 10, 0, "A合合"),
                     std::llround(sum * 13 / 600.0) / 136.0);
}

TEST(TextWidthInches, FixedPitchFacesCountBytes) {
    FtFace mono("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", 0);
    ASSERT_TRUE(mono.ok());
    long a600 = std::lround(double(mono.Advance(U'A')) * 600 / mono.upem());
    // "ab" is two bytes, "合" two more in the GB2312 code page.
    EXPECT_DOUBLE_EQ(TextWidthInches("Courier New", 10, 0, "ab合"),
                     std::llround(4.0 * a600 * 13 / 600) / 136.0);
    EXPECT_DOUBLE_EQ(TextWidthInches("Courier New", 10, 0, ""), 0);
}

TEST(TextWidthInches, UnknownFaceMeasuresInTheFallback) {
    EXPECT_GT(TextWidthInches("No Such Face", 10, 0, "abc"), 0);
    EXPECT_DOUBLE_EQ(TextWidthInches("No Such Face", 10, 0, "合计"),
                     TextWidthInches("宋体", 10, 0, "合计"));
}

}  // namespace
}  // namespace qrp::pack
