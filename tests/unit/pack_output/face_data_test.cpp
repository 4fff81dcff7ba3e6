// The rule metrics of a face as the PDF and page images draw them, checked
// against the font's own tables read with FreeType.
#include "pack/output/face_data.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <filesystem>
#include <string>

namespace qrp::pack::output {
namespace {

struct FaceCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *label;
    const char *file;
    int index;
};

class FaceRules : public ::testing::TestWithParam<FaceCase> {};

TEST_P(FaceRules, UnderlineAndStrikeOutAreTheFontsOwn) {
    const FaceCase &c = GetParam();
    // Checked apart from opening, so that a font that is not installed is reported as such.
    ASSERT_TRUE(std::filesystem::exists(c.file)) << c.file << " is not installed";
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face ft = nullptr;
    ASSERT_EQ(FT_New_Face(lib, c.file, c.index, &ft), 0);
    const double em = ft->units_per_EM;
    // FreeType returns null for a table the font lacks. The tables belong to the face, so it is
    // released only after the last comparison.
    const auto *post = static_cast<const TT_Postscript *>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST));
    const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    ASSERT_NE(post, nullptr);
    ASSERT_NE(os2, nullptr);

    snapshot::FaceRef ref;
    ref.file = c.file;
    ref.index = c.index;
    std::string error;
    // Open reports failure with a null pointer and a text in error, which the assertion prints.
    const std::unique_ptr<FaceData> face = FaceData::Open(ref, &error);
    ASSERT_NE(face, nullptr) << error;
    // FaceData holds fractions of the em, while the tables hold font units: a thickness of 50 in
    // an em of 1000 becomes 0.05.
    EXPECT_DOUBLE_EQ(face->underlineOffset, post->underlinePosition / em);
    EXPECT_DOUBLE_EQ(face->underlineSize, post->underlineThickness / em);
    EXPECT_DOUBLE_EQ(face->strikeoutOffset, os2->yStrikeoutPosition / em);
    EXPECT_DOUBLE_EQ(face->strikeoutSize, os2->yStrikeoutSize / em);
    EXPECT_LT(face->underlineOffset, 0);  // below the baseline
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
}

// Two faces of one collection are opened to cover an index other than 0, and the last row covers
// outlines in the Compact Font Format.
INSTANTIATE_TEST_SUITE_P(
    InstalledFaces, FaceRules,
    ::testing::Values(
        FaceCase{"LatinTrueType",
                 "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0},
        FaceCase{"ChineseCollection", "/usr/share/fonts/truetype/arphic/uming.ttc", 0},
        FaceCase{"ChineseCollectionSecondFace", "/usr/share/fonts/truetype/arphic/uming.ttc", 1},
        FaceCase{"CompactFontFormat",
                 "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf", 0}),
    [](const auto &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qrp::pack::output
