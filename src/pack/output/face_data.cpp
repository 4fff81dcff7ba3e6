/*
 * Loads one face of a font file through HarfBuzz and reduces it to the numbers the outputs need.
 * Open reads the tables once and leaves the metrics as plain fields; where a table or metric is
 * absent, the field's default stands. Later queries go to the HarfBuzz objects it keeps. The cache
 * puts a locked map in front of Open, so that equal file and index pairs share one object.
 */
#include "pack/output/face_data.h"

#include <hb-ot.h>

namespace qrp::pack::output {

std::unique_ptr<FaceData> FaceData::Open(const snapshot::FaceRef &ref, std::string *error) {
    HbBlob blob(hb_blob_create_from_file_or_fail(ref.file.c_str()));
    if (!blob) {
        if (error)
            *error = "无法读取字体文件: " + ref.file;
        return nullptr;
    }
    unsigned count = hb_face_count(blob.get());
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (ref.index < 0 || unsigned(ref.index) >= count) {
        if (error)
            *error = "字体文件中没有这个字体: " + ref.file;
        return nullptr;
    }
    auto data = std::unique_ptr<FaceData>(new FaceData());
    // The face takes its own reference to the blob, so the blob may be released when this function
    // returns.
    data->face_.reset(hb_face_create(blob.get(), unsigned(ref.index)));
    data->upem_ = hb_face_get_upem(data->face_.get());
    data->glyphCount_ = hb_face_get_glyph_count(data->face_.get());
    // The em size divides the metrics below, so zero must not get past here.
    if (data->upem_ == 0 || data->glyphCount_ == 0) {
        if (error)
            *error = "字体文件已损坏: " + ref.file;
        return nullptr;
    }
    HbBlob cff(hb_face_reference_table(data->face_.get(), HB_TAG('C', 'F', 'F', ' ')));
    HbBlob glyf(hb_face_reference_table(data->face_.get(), HB_TAG('g', 'l', 'y', 'f')));
    // A missing table comes back as an empty blob; a face with both tables counts as TrueType.
    data->cff_ = hb_blob_get_length(glyf.get()) == 0 && hb_blob_get_length(cff.get()) > 0;
    data->fontOwner_.reset(hb_font_create(data->face_.get()));
    data->font_ = data->fontOwner_.get();
    // With the scale equal to the em size, positions come out in font units: half an em is 500 in
    // a 1000-unit face.
    hb_font_set_scale(data->font_, int(data->upem_), int(data->upem_));

    const double em = data->upem_;
    auto metric = [&](hb_ot_metrics_tag_t tag, double &out) {
        hb_position_t v;
        if (hb_ot_metrics_get_position(data->font_, tag, &v))
            out = v / em;
    };
    // The underline from the 'post' table's header itself: asking HarfBuzz
    // for it first indexes the glyph names of the whole face (hundreds of
    // kilobytes for a Chinese face) that nothing here reads.
    HbBlob post(hb_face_reference_table(data->face_.get(), HB_TAG('p', 'o', 's', 't')));
    unsigned postLength = 0;
    const auto *p =
        reinterpret_cast<const unsigned char *>(hb_blob_get_data(post.get(), &postLength));
    // Big-endian signed values at bytes 8 and 10: FF 9C is -100, or -0.1 at 1000 units per em.
    if (postLength >= 12) {
        data->underlineOffset = int16_t(uint16_t(p[8] << 8 | p[9])) / em;
        data->underlineSize = int16_t(uint16_t(p[10] << 8 | p[11])) / em;
    }
    metric(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, data->strikeoutOffset);
    metric(HB_OT_METRICS_TAG_STRIKEOUT_SIZE, data->strikeoutSize);
    metric(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, data->ascender);
    metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, data->descender);
    // Fonts that leave the rules out (size 0) still print a visible rule.
    if (data->underlineSize <= 0)
        data->underlineSize = 0.05;
    // Comes after the underline's own fallback, so the borrowed size is above zero.
    if (data->strikeoutSize <= 0)
        data->strikeoutSize = data->underlineSize;
    if (data->strikeoutOffset <= 0)
        data->strikeoutOffset = 0.3;
    HbBlob head(hb_face_reference_table(data->face_.get(), HB_TAG('h', 'e', 'a', 'd')));
    unsigned len = 0;
    const char *h = hb_blob_get_data(head.get(), &len);
    // The four values end at byte 36 + 4 * 2 = 44; a shorter table keeps the default box.
    if (len >= 44) {
        for (int i = 0; i < 4; ++i) {
            const auto *b = reinterpret_cast<const unsigned char *>(h + 36 + 2 * i);
            data->bbox[i] = int16_t(uint16_t(b[0] << 8 | b[1]));
        }
    }
    return data;
}

std::shared_ptr<const FaceData> FaceDataCache::Open(const snapshot::FaceRef &ref,
                                                    std::string *error) {
    std::string key = ref.file;
    // Without the separator, file "a1" with index 2 and file "a" with index 12 would share the key
    // "a12".
    key.push_back('\0');
    key += std::to_string(ref.index);
    // Held while the file opens, so threads asking for the same new face open it once.
    std::lock_guard lock(mutex_);
    auto it = faces_.find(key);
    if (it != faces_.end())
        return it->second;
    std::shared_ptr<const FaceData> data = FaceData::Open(ref, error);
    // Failures are not kept: the next request tries again and reports its own error.
    if (data)
        faces_.emplace(std::move(key), data);
    return data;
}

std::string FaceData::PostScriptName() const {
    char buf[128];
    unsigned size = sizeof buf;
    // HarfBuzz changes size from the buffer's room to the bytes written, without the terminator.
    unsigned n = hb_ot_name_get_utf8(face_.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME,
                                     HB_LANGUAGE_INVALID, &size, buf);
    return n ? std::string(buf, size) : std::string();
}

int FaceData::Advance(uint32_t glyph) const {
    return hb_font_get_glyph_h_advance(font_, glyph);
}

}  // namespace qrp::pack::output
