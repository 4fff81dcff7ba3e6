// Advances read straight from a font file with FreeType, independent of the
// font manager, to check its numbers against.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <string>
#include <vector>

namespace qrp::pack::testing {

class FtFace {
  public:
    FtFace(const std::string &file, int index) {
        FT_Init_FreeType(&lib_);
        if (FT_New_Face(lib_, file.c_str(), index, &face_) != 0)
            face_ = nullptr;
    }
    ~FtFace() {
        if (face_)
            FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    FtFace(const FtFace &) = delete;
    FtFace &operator=(const FtFace &) = delete;

    bool ok() const { return face_ != nullptr; }
    int upem() const { return face_->units_per_EM; }
    bool HasChar(char32_t c) const { return FT_Get_Char_Index(face_, c) != 0; }
    // Advance in font units of the glyph the cmap gives for c.
    long Advance(char32_t c) const {
        FT_UInt g = FT_Get_Char_Index(face_, c);
        FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE);
        return face_->glyph->advance.x;
    }
    int WinAscent() const {
        auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        return os2 ? os2->usWinAscent : 0;
    }

  private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace qrp::pack::testing
