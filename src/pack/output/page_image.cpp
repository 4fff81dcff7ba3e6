#include "pack/output/page_image.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>

#include "base/atomic_file.h"
#include "pack/output/draw_style.h"
#include "pack/output/face_data.h"
#include "pack/pictures/picture_loader.h"

namespace qrp::pack::output {
namespace {

void SetError(std::string *error, std::string message) {
    if (error)
        *error = std::move(message);
}

struct FontFaceDeleter {
    void operator()(cairo_font_face_t *f) const { cairo_font_face_destroy(f); }
};

// Keeps the FreeType face and its own library alive for as long as cairo
// holds the font face: cairo's font cache may outlive the renderer.
struct FtFaceOwner {
    FT_Library library;
    FT_Face face;
};
const cairo_user_data_key_t kFtFaceKey{};
void ReleaseFtFace(void *p) {
    auto *owner = static_cast<FtFaceOwner *>(p);
    FT_Done_Face(owner->face);
    FT_Done_FreeType(owner->library);
    delete owner;
}

struct Face {
    std::unique_ptr<cairo_font_face_t, FontFaceDeleter> cairo;
    std::unique_ptr<FaceData> metrics;
};

}  // namespace

struct PageRenderer::Impl {
    const PageSource &source;
    std::vector<std::optional<Face>> faces;
    // Decoded pictures, each at the largest size in device pixels it was
    // needed at so far (never larger than the image itself).
    struct DecodedPicture {
        Surface surface;
        int boxWidth = 0, boxHeight = 0;  // what it was decoded to fit
        bool whole = false;               // at the image's own size
    };
    std::vector<DecodedPicture> pictures;
    std::vector<cairo_glyph_t> glyphs;

    explicit Impl(const PageSource &s) : source(s) {}

    Face *GetFace(uint32_t index, std::string *error);
    cairo_surface_t *GetPicture(uint32_t index, int boxWidth, int boxHeight, std::string *error);
    bool Text(cairo_t *cr, const snapshot::TextRun &run, std::string *error);
    void LineOp(cairo_t *cr, const snapshot::Line &line);
    void RectOp(cairo_t *cr, const snapshot::Rect &rect);
    bool PictureOp(cairo_t *cr, const snapshot::PictureUse &use, std::string *error);
};

Face *PageRenderer::Impl::GetFace(uint32_t index, std::string *error) {
    const auto &refs = source.Faces();
    if (index >= refs.size()) {
        SetError(error, "页面引用了不存在的字体");
        return nullptr;
    }
    if (faces.size() < refs.size())
        faces.resize(refs.size());
    if (faces[index])
        return &*faces[index];
    const snapshot::FaceRef &ref = refs[index];
    Face face;
    face.metrics = FaceData::Open(ref, error);
    if (!face.metrics)
        return nullptr;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        SetError(error, "无法初始化字体库");
        return nullptr;
    }
    FT_Face ft = nullptr;
    if (FT_New_Face(library, ref.file.c_str(), ref.index, &ft) != 0) {
        FT_Done_FreeType(library);
        SetError(error, "无法读取字体文件: " + ref.file);
        return nullptr;
    }
    auto owner = std::make_unique<FtFaceOwner>(FtFaceOwner{library, ft});
    face.cairo.reset(cairo_ft_font_face_create_for_ft_face(ft, 0));
    if (cairo_font_face_set_user_data(face.cairo.get(), &kFtFaceKey, owner.get(), ReleaseFtFace) !=
        CAIRO_STATUS_SUCCESS) {
        face.cairo.reset();
        ReleaseFtFace(owner.release());
        SetError(error, "内存不足");
        return nullptr;
    }
    owner.release();
    faces[index] = std::move(face);
    return &*faces[index];
}

cairo_surface_t *PageRenderer::Impl::GetPicture(uint32_t index, int boxWidth, int boxHeight,
                                                std::string *error) {
    if (index >= source.PictureCount()) {
        SetError(error, "页面引用了不存在的图片");
        return nullptr;
    }
    if (pictures.size() < source.PictureCount())
        pictures.resize(source.PictureCount());
    DecodedPicture &cached = pictures[index];
    if (cached.surface &&
        (cached.whole || (cached.boxWidth >= boxWidth && cached.boxHeight >= boxHeight)))
        return cached.surface.get();
    // Decoded at the size it is drawn at: a huge image shown small costs the
    // pixels shown, not its own.
    boxWidth = std::max(boxWidth, cached.boxWidth);
    boxHeight = std::max(boxHeight, cached.boxHeight);
    const snapshot::Picture &picture = source.GetPicture(index);
    auto px = pictures::DecodePicture(picture, error, boxWidth, boxHeight);
    if (!px)
        return nullptr;
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px->width, px->height));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) {
        SetError(error, "内存不足");
        return nullptr;
    }
    cairo_surface_flush(s.get());
    unsigned char *data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    const uint8_t *src = px->rgba.data();
    for (int y = 0; y < px->height; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
        for (int x = 0; x < px->width; ++x, src += 4) {
            const uint32_t a = src[3];
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = a << 24 | pre(src[0]) << 16 | pre(src[1]) << 8 | pre(src[2]);
        }
    }
    cairo_surface_mark_dirty(s.get());
    cached.surface = std::move(s);
    cached.boxWidth = boxWidth;
    cached.boxHeight = boxHeight;
    cached.whole = px->width >= picture.pixelWidth && px->height >= picture.pixelHeight;
    return cached.surface.get();
}

bool PageRenderer::Impl::Text(cairo_t *cr, const snapshot::TextRun &run, std::string *error) {
    if (run.glyphs.empty() || run.sizePt <= 0)
        return true;
    Face *face = GetFace(run.face, error);
    if (!face)
        return false;
    const snapshot::FaceRef &ref = source.Faces()[run.face];
    const double size = run.sizePt / 72.0;

    cairo_set_font_face(cr, face->cairo.get());
    cairo_matrix_t m;
    cairo_matrix_init(&m, size, 0, ref.syntheticItalic ? -kItalicSlant * size : 0, size, 0, 0);
    cairo_set_font_matrix(cr, &m);
    cairo_set_source_rgb(cr, Red(run.color), Green(run.color), Blue(run.color));

    glyphs.resize(run.glyphs.size());
    const unsigned count = face->metrics->glyphCount();
    double x = run.x;
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
        glyphs[i].index = run.glyphs[i] < count ? run.glyphs[i] : 0;
        glyphs[i].x = x;
        glyphs[i].y = run.y;
        x += i < run.advances.size() ? run.advances[i] : 0;
    }
    if (ref.syntheticBold) {
        cairo_new_path(cr);
        cairo_glyph_path(cr, glyphs.data(), int(glyphs.size()));
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, size * kBoldStroke);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_stroke(cr);
    } else {
        cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    }
    const FaceData &d = *face->metrics;
    const double width = x - run.x;
    if (run.underline) {
        cairo_rectangle(cr, run.x, run.y - d.underlineOffset * size, width, d.underlineSize * size);
        cairo_fill(cr);
    }
    if (run.strikeOut) {
        cairo_rectangle(cr, run.x, run.y - d.strikeoutOffset * size, width, d.strikeoutSize * size);
        cairo_fill(cr);
    }
    return true;
}

void PageRenderer::Impl::LineOp(cairo_t *cr, const snapshot::Line &line) {
    // A rule stays at least one pixel wide however far the view zooms out.
    double px = 1, unused = 0;
    cairo_device_to_user_distance(cr, &px, &unused);
    const double width = std::max(line.width, std::fabs(px));
    cairo_set_line_width(cr, width);
    auto dash = DashPattern(line.style, line.width);
    if (line.style == snapshot::LineStyle::Solid) {
        cairo_set_dash(cr, nullptr, 0, 0);
    } else {
        cairo_set_dash(cr, dash.data(), 2, 0);
    }
    cairo_set_source_rgb(cr, Red(line.color), Green(line.color), Blue(line.color));
    cairo_move_to(cr, line.x1, line.y1);
    cairo_line_to(cr, line.x2, line.y2);
    cairo_stroke(cr);
}

void PageRenderer::Impl::RectOp(cairo_t *cr, const snapshot::Rect &rect) {
    if (rect.filled) {
        cairo_set_source_rgb(cr, Red(rect.fill), Green(rect.fill), Blue(rect.fill));
        cairo_rectangle(cr, rect.x, rect.y, rect.w, rect.h);
        cairo_fill(cr);
    }
    if (rect.lineWidth > 0) {
        double px = 1, unused = 0;
        cairo_device_to_user_distance(cr, &px, &unused);
        cairo_set_line_width(cr, std::max(rect.lineWidth, std::fabs(px)));
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_set_source_rgb(cr, Red(rect.stroke), Green(rect.stroke), Blue(rect.stroke));
        cairo_rectangle(cr, rect.x, rect.y, rect.w, rect.h);
        cairo_stroke(cr);
    }
}

bool PageRenderer::Impl::PictureOp(cairo_t *cr, const snapshot::PictureUse &use,
                                   std::string *error) {
    if (use.w <= 0 || use.h <= 0)
        return true;
    double dw = use.w, dh = use.h;
    cairo_user_to_device_distance(cr, &dw, &dh);
    const auto pixels = [](double d) {
        return static_cast<int>(std::clamp(std::ceil(std::fabs(d)), 1.0, 1e6));
    };
    cairo_surface_t *pic = GetPicture(use.picture, pixels(dw), pixels(dh), error);
    if (!pic)
        return false;
    const int w = cairo_image_surface_get_width(pic), h = cairo_image_surface_get_height(pic);
    cairo_save(cr);
    cairo_rectangle(cr, use.x, use.y, use.w, use.h);
    cairo_clip(cr);
    cairo_translate(cr, use.x, use.y);
    cairo_scale(cr, use.w / w, use.h / h);
    cairo_set_source_surface(cr, pic, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    return true;
}

PageRenderer::PageRenderer(const PageSource &source) : impl_(std::make_unique<Impl>(source)) {}
PageRenderer::~PageRenderer() = default;

bool PageRenderer::Draw(cairo_t *cr, const snapshot::Page &page, std::string *error) {
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // Glyphs go where the runs put them: no hinting of metrics or outlines.
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    bool ok = true;
    for (const snapshot::Op &op : page.ops) {
        if (auto *t = std::get_if<snapshot::TextRun>(&op)) {
            ok = impl_->Text(cr, *t, error);
        } else if (auto *l = std::get_if<snapshot::Line>(&op)) {
            impl_->LineOp(cr, *l);
        } else if (auto *r = std::get_if<snapshot::Rect>(&op)) {
            impl_->RectOp(cr, *r);
        } else if (auto *p = std::get_if<snapshot::PictureUse>(&op)) {
            ok = impl_->PictureOp(cr, *p, error);
        }
        if (!ok)
            break;
    }
    cairo_restore(cr);
    return ok;
}

std::optional<Surface> PageRenderer::Render(int index, double dpi, std::string *error,
                                            double scaleX, double scaleY) {
    if (index < 0 || index >= impl_->source.PageCount()) {
        SetError(error, "页码超出范围");
        return std::nullopt;
    }
    if (!(dpi > 0 && dpi <= 2400 && scaleX > 0 && scaleX <= 1000 && scaleY > 0 && scaleY <= 1000)) {
        SetError(error, "分辨率或缩放比例无效");
        return std::nullopt;
    }
    snapshot::Page page;
    if (!impl_->source.ReadPage(index, page, error))
        return std::nullopt;
    const double w = std::ceil(page.width * dpi - 1e-6), h = std::ceil(page.height * dpi - 1e-6);
    if (!(w >= 1 && h >= 1 && w * h <= 400e6)) {
        SetError(error, "页面大小无效");
        return std::nullopt;
    }
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        SetError(error, "内存不足");
        return std::nullopt;
    }
    cairo_t *cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, dpi * scaleX / 100, dpi * scaleY / 100);
    const bool ok = Draw(cr, page, error);
    cairo_destroy(cr);
    if (!ok)
        return std::nullopt;
    cairo_surface_flush(surface.get());
    return surface;
}

namespace {

enum class PngKind { Grey, Rgb, Rgba };

// The plainest form that holds the image exactly: 8-bit grey for a page
// without colour (most report pages), RGB when it is opaque, else RGBA.
PngKind KindOf(const unsigned char *data, int width, int height, int stride) {
    bool grey = true;
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            if ((p >> 24) != 0xFF)
                return PngKind::Rgba;
            grey = grey && ((p >> 16) & 0xFF) == (p & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF);
        }
    }
    return grey ? PngKind::Grey : PngKind::Rgb;
}

// One row of cairo's native-endian premultiplied ARGB as PNG samples.
void ConvertRow(const uint32_t *in, int width, PngKind kind, unsigned char *out) {
    for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        const unsigned a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        switch (kind) {
            case PngKind::Grey:
                *out++ = static_cast<unsigned char>(b);
                break;
            case PngKind::Rgb:
                *out++ = static_cast<unsigned char>(r);
                *out++ = static_cast<unsigned char>(g);
                *out++ = static_cast<unsigned char>(b);
                break;
            case PngKind::Rgba:
                *out++ = static_cast<unsigned char>(a ? (r * 255 + a / 2) / a : 0);
                *out++ = static_cast<unsigned char>(a ? (g * 255 + a / 2) / a : 0);
                *out++ = static_cast<unsigned char>(a ? (b * 255 + a / 2) / a : 0);
                *out++ = static_cast<unsigned char>(a);
                break;
        }
    }
}

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: nothing in this function needs a
// destructor between setjmp and the end, the buffers belong to the caller.
bool EncodeRows(const unsigned char *data, int width, int height, int stride, PngKind kind,
                unsigned char *row, std::vector<uint8_t> &out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, AppendPngBytes, nullptr);
    // Fast and still small for pages of text and rules: level 1, and the
    // "up" filter, which suits rows that repeat the row above.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    const int colour = kind == PngKind::Grey  ? PNG_COLOR_TYPE_GRAY
                       : kind == PngKind::Rgb ? PNG_COLOR_TYPE_RGB
                                              : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        ConvertRow(reinterpret_cast<const uint32_t *>(data + size_t(y) * size_t(stride)), width,
                   kind, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> EncodePng(cairo_surface_t *surface, std::string *error) {
    cairo_surface_flush(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (!data || width <= 0 || height <= 0 ||
        (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
         cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24)) {
        SetError(error, "无法编码图片");
        return std::nullopt;
    }
    const PngKind kind = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24
                             ? PngKind::Rgb
                             : KindOf(data, width, height, stride);
    std::vector<unsigned char> row(size_t(width) * 4);
    std::vector<uint8_t> out;
    out.reserve(size_t(width) * size_t(height) / 8);
    if (!EncodeRows(data, width, height, stride, kind, row.data(), out)) {
        SetError(error, "无法编码图片");
        return std::nullopt;
    }
    return out;
}

bool WritePng(cairo_surface_t *surface, const std::string &path, std::string *error) {
    auto bytes = EncodePng(surface, error);
    if (!bytes)
        return false;
    base::AtomicFile file;
    if (!file.Open(path)) {
        SetError(error, file.error());
        return false;
    }
    file.Write(bytes->data(), bytes->size());
    if (!file.Finish()) {
        SetError(error, file.error());
        return false;
    }
    return true;
}

bool WritePagePng(const PageSource &source, int index, double dpi, const std::string &path,
                  std::string *error) {
    PageRenderer renderer(source);
    auto surface = renderer.Render(index, dpi, error);
    return surface && WritePng(surface->get(), path, error);
}

}  // namespace qrp::pack::output
