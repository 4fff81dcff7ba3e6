/*
 * Builds page content for one lane and keeps what carries over between its pages. Prepare and
 * PrepareAppendix check their input and reset the output, then both go through Convert, which
 * first gives names to the faces and pictures in use and then writes the operations. Fonts and the
 * record of pictures handed over last as long as the lane, while names start afresh with each
 * page. An appendix needs its page prepared first on the same lane, and Compress comes after
 * either.
 */
#include "pack/output/pdf_page.h"

#include <variant>

#include "pack/output/face_data.h"

namespace qrp::pack::output {

namespace {

void SetError(std::string *error, std::string message) {
    if (error)
        *error = std::move(message);
}

}  // namespace

ContentLane::ContentLane(FaceDataCache &faces, double scaleX, double scaleY)
    : faceData_(faces), sx_(scaleX), sy_(scaleY) {}
ContentLane::~ContentLane() = default;

bool ContentLane::Prepare(int index, const snapshot::Page &page,
                          const snapshot::ResourceTable &resources, bool appendix,
                          PreparedPage &out, std::string *error) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too. Scales
    // are factors: 1 is full size.
    if (!(sx_ > 0 && sx_ <= 100 && sy_ > 0 && sy_ <= 100)) {
        SetError(error, "缩放比例无效");
        return false;
    }
    // Inches to points: 8.5 becomes 612. The limit of 14400 points is 200 inches, itself excluded.
    const double width = page.width * 72, height = page.height * 72;
    if (!(width > 0 && height > 0 && width < 14400 && height < 14400)) {
        SetError(error, "页面大小无效");
        return false;
    }
    out.index = index;
    out.appendix = false;
    out.hasAppendix = appendix;
    out.width = width;
    out.height = height;
    out.content.clear();
    if (!Convert(index, page.ops, resources, nullptr, height, out, error))
        return false;
    // Copied, because `out` leaves the lane and its buffers are reused before the appendix comes.
    if (appendix)
        waiting_[index] = Names{out.faces, out.pictures};
    return true;
}

bool ContentLane::PrepareAppendix(int index, const std::vector<snapshot::Op> &ops,
                                  const snapshot::ResourceTable &resources, PreparedPage &out,
                                  std::string *error) {
    auto it = waiting_.find(index);
    if (it == waiting_.end()) {
        SetError(error, "页面没有待补的内容");
        return false;
    }
    // Taken out before converting, so a page gets one appendix: a second call for the same index
    // fails, even if this one did.
    const Names names = std::move(it->second);
    waiting_.erase(it);
    out.index = index;
    out.appendix = true;
    out.hasAppendix = false;
    out.width = out.height = 0;
    out.content.clear();
    return Convert(AppendixGlyphPage(index), ops, resources, &names, -1, out, error);
}

bool ContentLane::Convert(int glyphPage, const std::vector<snapshot::Op> &ops,
                          const snapshot::ResourceTable &resources, const Names *start,
                          double matrixHeight, PreparedPage &out, std::string *error) {
    // A face or picture has a name on this page only if its epoch equals this one. Raising the
    // number drops all names of the page before without clearing the tables; new entries hold -1,
    // which never matches.
    ++epoch_;
    out.faces = start ? start->faces : std::vector<uint32_t>{};
    out.pictures = start ? start->pictures : std::vector<uint32_t>{};
    out.newFaces.clear();
    out.newPictures.clear();
    out.compressed = false;
    out.deflatedSize = 0;
    const size_t faceCount = resources.Faces().size();
    // The tables only grow, as the resource table may gain faces between pages. Growing moves the
    // unique_ptrs but not the fonts, so the pointers in faces_ stay valid.
    if (faces_.size() < faceCount) {
        faces_.resize(faceCount);
        faceEpoch_.resize(faceCount, -1);
        fonts_.resize(faceCount);
    }
    const size_t pictureCount = resources.PictureCount();
    if (pictureNames_.size() < pictureCount) {
        pictureNames_.resize(pictureCount, 0);
        pictureEpoch_.resize(pictureCount, -1);
        picturesSent_.resize(pictureCount, false);
    }
    // An appendix keeps the names its page gave.
    for (size_t i = 0; i < out.faces.size(); ++i) {
        // Only the name is set again; font and style are still there from when this lane prepared
        // the page. If that page named faces 4 and 2 as F0 and F1, a new face here becomes F2.
        faceEpoch_[out.faces[i]] = epoch_;
        faces_[out.faces[i]].name = uint32_t(i);
    }
    for (size_t i = 0; i < out.pictures.size(); ++i) {
        pictureEpoch_[out.pictures[i]] = epoch_;
        pictureNames_[out.pictures[i]] = uint32_t(i);
    }
    for (const snapshot::Op &op : ops) {
        if (const auto *t = std::get_if<snapshot::TextRun>(&op)) {
            if (!Drawn(*t))
                continue;
            const uint32_t face = t->face;
            if (face >= faceCount) {
                SetError(error, "页面引用了不存在的字体");
                return false;
            }
            if (faceEpoch_[face] == epoch_)
                continue;
            const snapshot::FaceRef &ref = resources.Faces()[face];
            // Opened at the lane's first use of the face and kept, so the face is announced in
            // newFaces once.
            if (!fonts_[face]) {
                auto data = faceData_.Open(ref, error);
                if (!data)
                    return false;
                fonts_[face] = std::make_unique<PdfFont>(std::move(data), ref.postscriptName, 0, 0);
                out.newFaces.emplace_back(face, ref);
            }
            faceEpoch_[face] = epoch_;
            // The name is the list's size before the push below, which keeps out.faces[i] the face
            // behind /F<i>.
            faces_[face] = ContentFace{fonts_[face].get(), ref.syntheticBold, ref.syntheticItalic,
                                       uint32_t(out.faces.size())};
            out.faces.push_back(face);
        } else if (const auto *p = std::get_if<snapshot::PictureUse>(&op)) {
            if (!Drawn(*p))
                continue;
            const uint32_t picture = p->picture;
            if (picture >= pictureCount) {
                SetError(error, "页面引用了不存在的图片");
                return false;
            }
            if (pictureEpoch_[picture] == epoch_)
                continue;
            // Later pages of the lane carry just the number; the picture itself travels once, as a
            // copy of its own.
            if (!picturesSent_[picture]) {
                picturesSent_[picture] = true;
                out.newPictures.emplace_back(picture, std::make_shared<const snapshot::Picture>(
                                                          resources.GetPicture(picture)));
            }
            pictureEpoch_[picture] = epoch_;
            pictureNames_[picture] = uint32_t(out.pictures.size());
            out.pictures.push_back(picture);
        }
    }
    // The page's faces (and those an appendix's page named) record its glyphs.
    for (uint32_t face : out.faces)
        fonts_[face]->SetPage(glyphPage);
    ContentWriter writer(out.content, faces_, pictureNames_);
    if (matrixHeight >= 0)  // content is in inches, y down
        writer.PageMatrix(sx_, sy_, matrixHeight);
    writer.Ops(ops);
    return true;
}

void ContentLane::Compress(PreparedPage &page, const ContentCodes &codes) {
    // A size of 0 still counts as compressed: the content is then written as it is.
    page.deflatedSize = deflater_.Deflate(page.content, page.deflated, &codes);
    page.compressed = true;
}

}  // namespace qrp::pack::output
