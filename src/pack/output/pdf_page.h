// A page's content stream made ready for a PDF document on any thread: the
// operations turned into content with names of the page's own (/F0, /F1 ...
// in the order the page first uses its faces, /Im0 ... for its pictures), so
// that the content depends on the page alone and not on which thread built
// it, then compressed. The document maps the names to its objects when it
// writes the page.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pack/output/face_data.h"
#include "pack/output/pdf_content.h"
#include "pack/output/pdf_file.h"
#include "pack/output/pdf_font.h"
#include "pack/snapshot/page.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::output {

// Pages of a lane come from one resource table; its faces and pictures are
// known to the document by their number there (the lane's own numbering).
struct PreparedPage {
    int index = 0;                 // the document's page, from 0
    bool appendix = false;         // the texts of the end of page `index`
    bool hasAppendix = false;      // a page whose appendix follows later
    double width = 0, height = 0;  // points
    std::string content;
    std::vector<uint8_t> deflated;
    bool compressed = false;  // Compress has run
    size_t deflatedSize = 0;  // 0: written as it is
    // The lane's face behind each name /F<i>, and its picture behind /Im<i>;
    // an appendix's names continue its page's, which these lists start with.
    std::vector<uint32_t> faces, pictures;
    // Faces and pictures this page is the first of its lane to use, for the
    // document to take over (the lane's tables may grow on its thread).
    std::vector<std::pair<uint32_t, snapshot::FaceRef>> newFaces;
    std::vector<std::pair<uint32_t, std::shared_ptr<const snapshot::Picture>>> newPictures;
};

// Where one line of pages is made ready: its fonts record the glyphs its
// pages show (the document merges them at the end) and it compresses with a
// compressor of its own. Used on one thread at a time.
class ContentLane {
  public:
    // Faces come from `faces`, which must outlive the lane.
    ContentLane(FaceDataCache &faces, double scaleX, double scaleY);
    ~ContentLane();
    ContentLane(const ContentLane &) = delete;
    ContentLane &operator=(const ContentLane &) = delete;

    // The page's operations as content into `out` (reusing its buffers);
    // false and a message for a page that cannot be written (its size, a
    // face or picture `resources` lack, a face file that cannot be read, a
    // scale out of range). With `appendix`, PrepareAppendix follows for it.
    bool Prepare(int index, const snapshot::Page &page, const snapshot::ResourceTable &resources,
                 bool appendix, PreparedPage &out, std::string *error);
    // The texts of the end of a page prepared with `appendix`.
    bool PrepareAppendix(int index, const std::vector<snapshot::Op> &ops,
                         const snapshot::ResourceTable &resources, PreparedPage &out,
                         std::string *error);
    // Compresses the content of a prepared page with the document's codes.
    void Compress(PreparedPage &page, const ContentCodes &codes);

    // The lane's font of a face of its numbering (null when none of its
    // pages used the face).
    const PdfFont *Font(uint32_t face) const {
        return face < fonts_.size() ? fonts_[face].get() : nullptr;
    }
    size_t FontCount() const { return fonts_.size(); }

  private:
    struct Names {
        std::vector<uint32_t> faces, pictures;
    };
    // `start`: the names an appendix's page gave; `matrixHeight`: the page's
    // height in points for the page matrix, negative for none.
    bool Convert(int glyphPage, const std::vector<snapshot::Op> &ops,
                 const snapshot::ResourceTable &resources, const Names *start, double matrixHeight,
                 PreparedPage &out, std::string *error);

    FaceDataCache &faceData_;
    double sx_, sy_;
    std::vector<std::unique_ptr<PdfFont>> fonts_;  // by face of the resources
    std::vector<bool> picturesSent_;
    // The page's name numbers of faces and pictures, by the resources' index.
    std::vector<ContentFace> faces_;
    std::vector<uint32_t> pictureNames_;
    std::vector<int64_t> faceEpoch_, pictureEpoch_;
    int64_t epoch_ = 0;
    // Names of pages whose appendix is still to come.
    std::unordered_map<int, Names> waiting_;
    ContentDeflater deflater_;
};

// The page of the glyphs of an appendix: after every page, as appendices are
// written after all pages.
inline int AppendixGlyphPage(int index) {
    return (1 << 30) + index;
}

}  // namespace qrp::pack::output
