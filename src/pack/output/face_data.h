// A face file opened once per output: glyph advances for PDF width tables,
// the metrics of underline and strike-out rules, and the font program kind.
#pragma once

#include <hb.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "pack/snapshot/page.h"

namespace qrp::pack::output {

struct HbFaceDeleter {
    void operator()(hb_face_t *f) const { hb_face_destroy(f); }
};
struct HbBlobDeleter {
    void operator()(hb_blob_t *b) const { hb_blob_destroy(b); }
};
using HbFace = std::unique_ptr<hb_face_t, HbFaceDeleter>;
using HbBlob = std::unique_ptr<hb_blob_t, HbBlobDeleter>;

class FaceData {
  public:
    // Opens the face of a face table entry; nullptr when the file cannot be read.
    static std::unique_ptr<FaceData> Open(const snapshot::FaceRef &ref, std::string *error);

    hb_face_t *face() const { return face_.get(); }
    unsigned upem() const { return upem_; }
    unsigned glyphCount() const { return glyphCount_; }
    bool isCff() const { return cff_; }
    // Advance of a glyph in font units.
    int Advance(uint32_t glyph) const;
    // The PostScript name from the name table, empty when it has none.
    std::string PostScriptName() const;
    // Font box from the head table, in font units: xMin, yMin, xMax, yMax.
    int bbox[4] = {0, -200, 1000, 900};

    // Positions and thicknesses as fractions of the em. Offsets are the top
    // of the rule, up from the baseline (an underline's is negative), as the
    // post and OS/2 tables give them.
    double underlineOffset = -0.1, underlineSize = 0.05;
    double strikeoutOffset = 0.3, strikeoutSize = 0.05;
    double ascender = 0.9, descender = -0.2;

  private:
    HbFace face_;
    hb_font_t *font_ = nullptr;
    std::unique_ptr<hb_font_t, void (*)(hb_font_t *)> fontOwner_{nullptr, hb_font_destroy};
    unsigned upem_ = 1000;
    unsigned glyphCount_ = 0;
    bool cff_ = false;
};

// The face files of one document, each opened once and shared by the
// threads that make its pages ready (a face's queries are safe to make from
// several threads at once). Safe to use from several threads.
class FaceDataCache {
  public:
    std::shared_ptr<const FaceData> Open(const snapshot::FaceRef &ref, std::string *error);

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const FaceData>> faces_;
};

}  // namespace qrp::pack::output
