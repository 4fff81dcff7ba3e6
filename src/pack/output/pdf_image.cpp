#include "pack/output/pdf_image.h"

#include "base/diagnostics.h"
#include "pack/output/pdf_number.h"
#include "pack/pictures/picture_loader.h"

namespace qrp::pack::output {

// The outputs may be set even when this returns false, so they count only after true.
bool JpegFrame(const std::vector<uint8_t> &d, int &components, int &width, int &height) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    size_t i = 2;
    while (i + 4 <= d.size()) {
        if (d[i] != 0xFF)
            return false;
        const uint8_t marker = d[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        // Big-endian, and it counts its own two bytes but not the marker: a segment at 2 with
        // length 16 puts the next marker at 2 + 2 + 16 = 20.
        const size_t len = size_t(d[i + 2]) << 8 | d[i + 3];
        if (len < 2 || i + 2 + len > d.size())
            return false;
        // Baseline, extended and progressive Huffman frames; lossless and
        // arithmetic-coded frames are left to the decoder.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // With length 8 the segment ends at d[i + 9], the component count and last byte read
            // below.
            if (len < 8)
                return false;
            const uint8_t bits = d[i + 4];
            height = int(d[i + 5]) << 8 | d[i + 6];
            width = int(d[i + 7]) << 8 | d[i + 8];
            components = d[i + 9];
            return bits == 8 && width > 0 && height > 0 && (components == 1 || components == 3);
        }
        // Entropy-coded data after a scan header has no length to step over, so the frame must
        // come before it.
        if (marker == 0xDA || marker == 0xD9)
            return false;
        i += 2 + len;
    }
    return false;
}

// Whether the coded data of a JPEG reaches its end marker. Inside the
// entropy-coded segments a 0xFF byte is always followed by 0x00 or a restart
// marker, so an FF D9 after the first scan is the end of the image; a file cut
// short has none. A viewer fails on such a stream, while the decoder behind
// page images draws what there is.
bool JpegComplete(const std::vector<uint8_t> &d) {
    for (size_t i = 2; i + 1 < d.size(); ++i) {
        if (d[i] == 0xFF && d[i + 1] == 0xDA) {
            for (size_t j = i + 2; j + 1 < d.size(); ++j)
                if (d[j] == 0xFF && d[j + 1] == 0xD9)
                    return true;
            return false;
        }
    }
    return false;
}

bool WritePdfImage(PdfFile &file, int object, const snapshot::Picture &picture,
                   std::string *error) {
    int components = 0, width = 0, height = 0;
    const bool jpeg = JpegFrame(picture.data, components, width, height);
    if (jpeg && !JpegComplete(picture.data)) {
        // Embedded as is it would not decode: the pixels that decode go in
        // instead, as on a page image.
        diag::Warn("JPEG 图片的数据不完整（文件被截断）：按能解出的部分打印，" +
                   std::to_string(width) + "×" + std::to_string(height) + " 像素");
    } else if (jpeg) {
        std::string dict = " /Type /XObject /Subtype /Image /Width ";
        AppendInt(dict, width);
        dict += " /Height ";
        AppendInt(dict, height);
        dict += components == 1 ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB";
        dict += " /BitsPerComponent 8 /Filter /DCTDecode";
        file.WriteStreamObject(object, dict,
                               std::string_view(reinterpret_cast<const char *>(picture.data.data()),
                                                picture.data.size()),
                               false);
        return true;
    }
    auto pixels = pictures::DecodePicture(picture, error);
    if (!pixels)
        return false;
    const size_t count = size_t(pixels->width) * size_t(pixels->height);
    std::string rgb(count * 3, '\0'), alpha;
    if (pixels->hasAlpha)
        alpha.resize(count);
    const uint8_t *src = pixels->rgba.data();
    for (size_t i = 0; i < count; ++i, src += 4) {
        rgb[3 * i] = char(src[0]);
        rgb[3 * i + 1] = char(src[1]);
        rgb[3 * i + 2] = char(src[2]);
        if (pixels->hasAlpha)
            alpha[i] = char(src[3]);
    }
    std::string size = " /Width ";
    AppendInt(size, pixels->width);
    size += " /Height ";
    AppendInt(size, pixels->height);
    std::string dict =
        " /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
    int mask = 0;
    if (pixels->hasAlpha) {
        mask = file.Reserve();
        dict += " /SMask ";
        AppendInt(dict, mask);
        dict += " 0 R";
    }
    file.WriteStreamObject(object, dict, rgb, true, 6);
    if (mask) {
        file.WriteStreamObject(mask,
                               " /Type /XObject /Subtype /Image" + size +
                                   " /ColorSpace /DeviceGray /BitsPerComponent 8",
                               alpha, true, 6);
    }
    return true;
}

}  // namespace qrp::pack::output
