#include "pack/output/page_image.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <pixman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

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

// cairo keeps the scaled fonts of a font face in a cache of the process
// after their last user is gone (up to 256 of them), and with them the font
// face, its FreeType face and the mapped font file. A font face made for
// every renderer (every preview shown, every page setup) stays many times
// over: a host showing one embedded preview after another grew by megabytes
// a preview. So there is one font face per face of a file for the process,
// shared by every renderer (cairo serialises its use of the FreeType face).
// Its count is bounded by the fonts installed. A new reference, or nullptr.
cairo_font_face_t *SharedFontFace(const snapshot::FaceRef &ref, std::string *error) {
    static std::mutex mutex;
    // One reference each, held until the process ends, as cairo's cache is.
    static std::map<std::pair<std::string, int>, cairo_font_face_t *> shared;
    const std::lock_guard lock(mutex);
    const auto key = std::make_pair(ref.file, ref.index);
    if (const auto found = shared.find(key); found != shared.end())
        return cairo_font_face_reference(found->second);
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
    cairo_font_face_t *face = cairo_ft_font_face_create_for_ft_face(ft, 0);
    if (cairo_font_face_set_user_data(face, &kFtFaceKey, owner.get(), ReleaseFtFace) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        ReleaseFtFace(owner.release());
        SetError(error, "内存不足");
        return nullptr;
    }
    owner.release();
    shared.emplace(key, face);
    return cairo_font_face_reference(face);
}

struct Face {
    std::unique_ptr<cairo_font_face_t, FontFaceDeleter> cairo;
    std::unique_ptr<FaceData> metrics;
};

struct ScaledFontDeleter {
    void operator()(cairo_scaled_font_t *f) const { cairo_scaled_font_destroy(f); }
};
struct PixmanImageDeleter {
    void operator()(pixman_image_t *i) const { pixman_image_unref(i); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;
struct GlyphCacheDeleter {
    void operator()(pixman_glyph_cache_t *c) const { pixman_glyph_cache_destroy(c); }
};

// cairo's rounding of a glyph's origin to a pixel: to the nearest, halves up.
int RoundGlyphPosition(double device) {
    return static_cast<int>(std::floor(device + 0.5));
}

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
    snapshot::Page page;  // the page drawn last; its room is reused

    // Glyphs drawn straight into an image of the renderer's own (Render,
    // RenderInto). cairo's text path keeps one glyph cache for the whole
    // process behind one lock and composites every run while it holds it,
    // so pages drawn on several threads would wait on each other for every
    // text. The renderer keeps glyph masks of its own instead, each drawn
    // once by cairo, and composites them as cairo does (the same masks, the
    // same rounding of positions, pixman's glyph compositing): the same
    // pixels without the lock.
    struct DirectTarget {
        cairo_surface_t *surface = nullptr;
        PixmanImage image;  // over the surface's pixels
        double scaleX = 0, scaleY = 0;
    } direct;
    struct GlyphFont {
        std::unique_ptr<cairo_scaled_font_t, ScaledFontDeleter> scaled;
        double emX = 0, emY = 0;  // the size in pixels
        // Where each glyph's mask lies around its origin, in pixels.
        struct Box {
            int x = 0, y = 0;  // the mask's top left corner
            // The ink around the origin in 1/256 pixels, as cairo keeps it.
            int64_t inkX0 = 0, inkY0 = 0, inkX1 = 0, inkY1 = 0;
        };
        std::unordered_map<uint32_t, Box> boxes;
    };
    // Fonts by face and size, for the scale of glyphScaleX and Y.
    std::map<std::pair<uint32_t, double>, std::unique_ptr<GlyphFont>> glyphFonts;
    double glyphScaleX = 0, glyphScaleY = 0;
    std::unique_ptr<pixman_glyph_cache_t, GlyphCacheDeleter> glyphCache;
    std::vector<pixman_glyph_t> placed;

    explicit Impl(const PageSource &s) : source(s) {}

    Face *GetFace(uint32_t index, std::string *error);
    cairo_surface_t *GetPicture(uint32_t index, int boxWidth, int boxHeight, std::string *error);
    bool Text(cairo_t *cr, const snapshot::TextRun &run, std::string *error);
    bool DirectGlyphs(cairo_t *cr, uint32_t faceIndex, double sizePt, const snapshot::TextRun &run,
                      std::string *error);
    const void *DirectGlyph(GlyphFont &font, uint32_t glyph, std::string *error);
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
    face.cairo.reset(SharedFontFace(ref, error));
    if (!face.cairo)
        return nullptr;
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
    if (direct.image && !ref.syntheticBold) {
        if (!DirectGlyphs(cr, run.face, run.sizePt, run, error))
            return false;
    } else if (ref.syntheticBold) {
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

const void *PageRenderer::Impl::DirectGlyph(GlyphFont &font, uint32_t glyph, std::string *error) {
    void *const fontKey = &font;
    void *const glyphKey = reinterpret_cast<void *>(uintptr_t(glyph));
    if (const void *cached = pixman_glyph_cache_lookup(glyphCache.get(), fontKey, glyphKey))
        return cached;
    // The mask as cairo draws the glyph alone at a whole pixel, where every
    // rounding agrees, onto nothing: its own mask.
    cairo_glyph_t one{glyph, 0, 0};
    cairo_text_extents_t ink;
    cairo_scaled_font_glyph_extents(font.scaled.get(), &one, 1, &ink);
    GlyphFont::Box box;
    const bool inked = ink.width > 0 && ink.height > 0;
    if (inked) {
        box.inkX0 = std::llrint(ink.x_bearing * glyphScaleX * 256);
        box.inkY0 = std::llrint(ink.y_bearing * glyphScaleY * 256);
        box.inkX1 = std::llrint((ink.x_bearing + ink.width) * glyphScaleX * 256);
        box.inkY1 = std::llrint((ink.y_bearing + ink.height) * glyphScaleY * 256);
    }
    // A glyph is not always drawn where its metrics say (some fonts' own
    // bitmaps sit a few pixels off their outlines): it is drawn with room
    // of half an em around its ink and its origin, and the mask keeps the
    // pixels drawn.
    const double marginX = std::max(4.0, font.emX / 2), marginY = std::max(4.0, font.emY / 2);
    const double left = std::min(0.0, double(box.inkX0) / 256) - marginX;
    const double right = std::max(0.0, double(box.inkX1) / 256) + marginX;
    const double top = std::min(0.0, double(box.inkY0) / 256) - marginY;
    const double bottom = std::max(0.0, double(box.inkY1) / 256) + marginY;
    const int roomX = static_cast<int>(std::floor(left)), roomY = static_cast<int>(std::floor(top));
    const int roomW = static_cast<int>(std::ceil(right)) - roomX;
    const int roomH = static_cast<int>(std::ceil(bottom)) - roomY;
    Surface room(cairo_image_surface_create(CAIRO_FORMAT_A8, roomW, roomH));
    if (cairo_surface_status(room.get()) != CAIRO_STATUS_SUCCESS) {
        SetError(error, "内存不足");
        return nullptr;
    }
    cairo_t *cr = cairo_create(room.get());
    cairo_translate(cr, -roomX, -roomY);
    cairo_scale(cr, glyphScaleX, glyphScaleY);
    cairo_set_scaled_font(cr, font.scaled.get());
    cairo_show_glyphs(cr, &one, 1);
    cairo_destroy(cr);
    cairo_surface_flush(room.get());
    const unsigned char *drawn = cairo_image_surface_get_data(room.get());
    const int roomStride = cairo_image_surface_get_stride(room.get());
    int x0 = roomW, y0 = roomH, x1 = 0, y1 = 0;
    for (int y = 0; y < roomH; ++y)
        for (int x = 0; x < roomW; ++x)
            if (drawn[size_t(y) * size_t(roomStride) + size_t(x)]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
            }
    if (x0 >= x1)
        x0 = y0 = 0, x1 = y1 = 1;  // nothing drawn: a space
    Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0));
    if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) {
        SetError(error, "内存不足");
        return nullptr;
    }
    unsigned char *kept = cairo_image_surface_get_data(mask.get());
    const int maskStride = cairo_image_surface_get_stride(mask.get());
    for (int y = y0; y < y1; ++y)
        std::copy_n(drawn + size_t(y) * size_t(roomStride) + size_t(x0), x1 - x0,
                    kept + size_t(y - y0) * size_t(maskStride));
    box.x = roomX + x0;
    box.y = roomY + y0;
    PixmanImage image(pixman_image_create_bits(PIXMAN_a8, x1 - x0, y1 - y0,
                                               reinterpret_cast<uint32_t *>(kept), maskStride));
    // The cache keeps a copy of the mask.
    const void *cached = image ? pixman_glyph_cache_insert(glyphCache.get(), fontKey, glyphKey,
                                                           -box.x, -box.y, image.get())
                               : nullptr;
    if (!cached) {
        SetError(error, "内存不足");
        return nullptr;
    }
    font.boxes[glyph] = box;
    return cached;
}

bool PageRenderer::Impl::DirectGlyphs(cairo_t *cr, uint32_t faceIndex, double sizePt,
                                      const snapshot::TextRun &run, std::string *error) {
    if (glyphScaleX != direct.scaleX || glyphScaleY != direct.scaleY || !glyphCache) {
        glyphFonts.clear();
        glyphCache.reset(pixman_glyph_cache_create());
        glyphScaleX = direct.scaleX;
        glyphScaleY = direct.scaleY;
        if (!glyphCache) {
            SetError(error, "内存不足");
            return false;
        }
    }
    std::unique_ptr<GlyphFont> &font = glyphFonts[{faceIndex, sizePt}];
    if (!font) {
        // The scaled font cairo itself would draw the run with.
        cairo_scaled_font_t *scaled = cairo_get_scaled_font(cr);
        if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
            glyphFonts.erase({faceIndex, sizePt});
            SetError(error, "无法使用字体");
            return false;
        }
        font = std::make_unique<GlyphFont>();
        font->scaled.reset(cairo_scaled_font_reference(scaled));
        font->emX = sizePt / 72 * direct.scaleX;
        font->emY = sizePt / 72 * direct.scaleY;
    }
    placed.resize(glyphs.size());
    pixman_glyph_cache_freeze(glyphCache.get());
    bool ok = true;
    // cairo draws the glyphs in turn unless the ink of one meets the ink of
    // those before it, and then through a mask they are added into, the
    // size of the ink of them all: where antialiased edges share a pixel,
    // the two differ. A run without ink draws nothing.
    bool overlap = false;
    int64_t inkX0 = INT64_MAX, inkY0 = INT64_MAX, inkX1 = INT64_MIN, inkY1 = INT64_MIN;
    for (size_t i = 0; i < glyphs.size() && ok; ++i) {
        const uint32_t index = static_cast<uint32_t>(glyphs[i].index);
        placed[i].glyph = DirectGlyph(*font, index, error);
        ok = placed[i].glyph != nullptr;
        if (!ok)
            break;
        placed[i].x = RoundGlyphPosition(glyphs[i].x * direct.scaleX);
        placed[i].y = RoundGlyphPosition(glyphs[i].y * direct.scaleY);
        const GlyphFont::Box &box = font->boxes[index];
        const int64_t left = int64_t(placed[i].x) * 256 + box.inkX0;
        const int64_t right = int64_t(placed[i].x) * 256 + box.inkX1;
        const int64_t top = int64_t(placed[i].y) * 256 + box.inkY0;
        const int64_t bottom = int64_t(placed[i].y) * 256 + box.inkY1;
        if (left != right && top != bottom) {
            overlap = overlap || (right > inkX0 && left < inkX1 && bottom > inkY0 && top < inkY1);
            inkX0 = std::min(inkX0, left), inkX1 = std::max(inkX1, right);
            inkY0 = std::min(inkY0, top), inkY1 = std::max(inkY1, bottom);
        }
    }
    if (ok && inkX0 < inkX1) {
        const auto floorPixel = [](int64_t v) {
            return int(v >= 0 ? v / 256 : -((-v + 255) / 256));
        };
        const int width = cairo_image_surface_get_width(direct.surface);
        const int height = cairo_image_surface_get_height(direct.surface);
        const int x0 = std::max(floorPixel(inkX0), 0), y0 = std::max(floorPixel(inkY0), 0);
        const int x1 = std::min(-floorPixel(-inkX1), width);
        const int y1 = std::min(-floorPixel(-inkY1), height);
        if (x0 < x1 && y0 < y1) {
            const pixman_color_t colour{uint16_t(((run.color >> 16) & 0xFF) * 257),
                                        uint16_t(((run.color >> 8) & 0xFF) * 257),
                                        uint16_t((run.color & 0xFF) * 257), 0xFFFF};
            PixmanImage source(pixman_image_create_solid_fill(&colour));
            cairo_surface_flush(direct.surface);
            const int n = int(placed.size());
            if (overlap) {
                pixman_composite_glyphs(
                    PIXMAN_OP_OVER, source.get(), direct.image.get(),
                    pixman_glyph_get_mask_format(glyphCache.get(), n, placed.data()), 0, 0, x0, y0,
                    x0, y0, x1 - x0, y1 - y0, glyphCache.get(), n, placed.data());
            } else {
                pixman_composite_glyphs_no_mask(PIXMAN_OP_OVER, source.get(), direct.image.get(), 0,
                                                0, 0, 0, glyphCache.get(), n, placed.data());
            }
            cairo_surface_mark_dirty(direct.surface);
        }
    }
    pixman_glyph_cache_thaw(glyphCache.get());
    return ok;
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
    const snapshot::OpHandlers handle{
        [&](const snapshot::TextRun &t) { ok = impl_->Text(cr, t, error); },
        [&](const snapshot::Line &l) { impl_->LineOp(cr, l); },
        [&](const snapshot::Rect &r) { impl_->RectOp(cr, r); },
        [&](const snapshot::PictureUse &p) { ok = impl_->PictureOp(cr, p, error); },
    };
    for (const snapshot::Op &op : page.ops) {
        std::visit(handle, op);
        if (!ok)
            break;
    }
    cairo_restore(cr);
    return ok;
}

std::optional<Surface> PageRenderer::Render(int index, double dpi, std::string *error,
                                            double scaleX, double scaleY) {
    Surface surface;
    if (!RenderInto(index, dpi, surface, error, scaleX, scaleY))
        return std::nullopt;
    return surface;
}

bool PageRenderer::RenderInto(int index, double dpi, Surface &surface, std::string *error,
                              double scaleX, double scaleY) {
    if (index < 0 || index >= impl_->source.PageCount()) {
        SetError(error, "页码超出范围");
        return false;
    }
    if (!(dpi > 0 && dpi <= 2400 && scaleX > 0 && scaleX <= 1000 && scaleY > 0 && scaleY <= 1000)) {
        SetError(error, "分辨率或缩放比例无效");
        return false;
    }
    snapshot::Page &page = impl_->page;
    if (!impl_->source.ReadPage(index, page, error))
        return false;
    const double w = std::ceil(page.width * dpi - 1e-6), h = std::ceil(page.height * dpi - 1e-6);
    if (!(w >= 1 && h >= 1 && w * h <= 400e6)) {
        SetError(error, "页面大小无效");
        return false;
    }
    if (!surface || cairo_surface_get_reference_count(surface.get()) != 1 ||
        cairo_image_surface_get_format(surface.get()) != CAIRO_FORMAT_ARGB32 ||
        cairo_image_surface_get_width(surface.get()) != int(w) ||
        cairo_image_surface_get_height(surface.get()) != int(h)) {
        surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h)));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            surface.reset();
            SetError(error, "内存不足");
            return false;
        }
    }
    cairo_t *cr = cairo_create(surface.get());
    // Every pixel white, whatever the image held before.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, dpi * scaleX / 100, dpi * scaleY / 100);
    cairo_surface_flush(surface.get());
    impl_->direct.surface = surface.get();
    impl_->direct.image.reset(pixman_image_create_bits(
        PIXMAN_a8r8g8b8, int(w), int(h),
        reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(surface.get())),
        cairo_image_surface_get_stride(surface.get())));
    impl_->direct.scaleX = dpi * scaleX / 100;
    impl_->direct.scaleY = dpi * scaleY / 100;
    const bool ok = Draw(cr, page, error);
    impl_->direct = {};
    cairo_destroy(cr);
    if (!ok)
        return false;
    cairo_surface_flush(surface.get());
    return true;
}

namespace {

enum class PngKind { Grey, Rgb, Rgba };

// Rows of cairo's native-endian premultiplied ARGB. RGB24 leaves the alpha
// byte undefined: it is read as opaque.
struct Pixels {
    const unsigned char *data;
    int width, height, stride;
    uint32_t opaque;  // or-ed into every pixel: 0xFF000000 for RGB24, else 0
    const uint32_t *Row(int y) const {
        return reinterpret_cast<const uint32_t *>(data + size_t(y) * size_t(stride));
    }
};

// One row as grey samples with the "up" filter (each the difference to the
// sample above, none above the first row). False when the row has a pixel
// that is not opaque grey; the samples are then of no use. One pass without
// branches per pixel, which the compiler turns into vector code: a page of
// text costs about as much as reading it once.
bool GreyUpRow(const uint32_t *row, const uint32_t *above, int width, uint32_t opaque,
               uint8_t *out) {
    uint32_t differs = 0;
    if (above) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x] | opaque, b = p & 0xFF;
            differs |= p ^ (0xFF000000u | b * 0x010101u);
            out[x] = static_cast<uint8_t>(b - (above[x] & 0xFF));
        }
    } else {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x] | opaque, b = p & 0xFF;
            differs |= p ^ (0xFF000000u | b * 0x010101u);
            out[x] = static_cast<uint8_t>(b);
        }
    }
    return differs == 0;
}

// The plainest form that holds an image whose grey pass failed: RGB when
// it is opaque, else RGBA.
PngKind ColourKind(const Pixels &px) {
    if (px.opaque)
        return PngKind::Rgb;
    for (int y = 0; y < px.height; ++y) {
        const uint32_t *row = px.Row(y);
        uint32_t all = 0xFF000000u;
        for (int x = 0; x < px.width; ++x)
            all &= row[x];
        if ((all >> 24) != 0xFF)
            return PngKind::Rgba;
    }
    return PngKind::Rgb;
}

// One row as RGB or straight (not premultiplied) RGBA samples.
void ColourRow(const uint32_t *in, int width, PngKind kind, uint8_t *out) {
    for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        const unsigned a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (kind == PngKind::Rgb) {
            *out++ = static_cast<uint8_t>(r);
            *out++ = static_cast<uint8_t>(g);
            *out++ = static_cast<uint8_t>(b);
        } else {
            *out++ = static_cast<uint8_t>(a ? (r * 255 + a / 2) / a : 0);
            *out++ = static_cast<uint8_t>(a ? (g * 255 + a / 2) / a : 0);
            *out++ = static_cast<uint8_t>(a ? (b * 255 + a / 2) / a : 0);
            *out++ = static_cast<uint8_t>(a);
        }
    }
}

void PutU32(uint8_t *at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

// Closes the chunk whose 4-byte length starts at `at` and whose data is
// `length` bytes: the length before it, the CRC of type and data after it.
void SealChunk(uint8_t *at, size_t length) {
    PutU32(at, static_cast<uint32_t>(length));
    PutU32(at + 8 + length, libdeflate_crc32(0, at + 4, 4 + length));
}

}  // namespace

// Deflate by ISA-L's igzip at level 2: on pages of text and rules, mostly
// runs of zeros once filtered, about four times as fast as libdeflate's
// fastest level and zlib's, for files a tenth larger than libdeflate's and
// smaller than zlib's. Levels 1 and 2 take the same time; 3 is many times
// slower.
constexpr int kDeflateLevel = 2;
constexpr size_t kDeflateLevelBuffer = ISAL_DEF_LVL2_DEFAULT;

struct PngEncoder::Impl {
    std::unique_ptr<uint8_t[]> levelBuffer;  // the compressor's hash tables and tokens
    std::vector<uint8_t> filtered;           // every row: its filter byte, then its samples
    std::vector<uint8_t> above, current;     // converted rows of a colour image
    // The zlib stream, as large as it could get: left uninitialised, so
    // that only the part a page fills takes memory.
    std::unique_ptr<uint8_t[]> deflated;
    size_t deflatedRoom = 0;

    // The filtered rows of the image in `kind`.
    void FilterColour(const Pixels &px, PngKind kind);
};

void PngEncoder::Impl::FilterColour(const Pixels &px, PngKind kind) {
    const size_t rowBytes = size_t(px.width) * (kind == PngKind::Rgb ? 3 : 4);
    filtered.resize((rowBytes + 1) * size_t(px.height));
    above.assign(rowBytes, 0);
    current.resize(rowBytes);
    uint8_t *out = filtered.data();
    for (int y = 0; y < px.height; ++y) {
        ColourRow(px.Row(y), px.width, kind, current.data());
        *out++ = 2;  // up
        for (size_t i = 0; i < rowBytes; ++i)
            *out++ = static_cast<uint8_t>(current[i] - above[i]);
        above.swap(current);
    }
}

PngEncoder::PngEncoder() : impl_(std::make_unique<Impl>()) {}
PngEncoder::~PngEncoder() = default;

bool PngEncoder::Encode(cairo_surface_t *surface, std::vector<uint8_t> &out, std::string *error) {
    cairo_surface_flush(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    const Pixels px{cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                    cairo_image_surface_get_height(surface),
                    cairo_image_surface_get_stride(surface),
                    format == CAIRO_FORMAT_RGB24 ? 0xFF000000u : 0u};
    if (!px.data || px.width <= 0 || px.height <= 0 ||
        (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) {
        SetError(error, "无法编码图片");
        return false;
    }
    Impl &m = *impl_;
    if (!m.levelBuffer)
        m.levelBuffer = std::make_unique_for_overwrite<uint8_t[]>(kDeflateLevelBuffer);

    // Most pages are grey: try that first and fall back to colour at the
    // first row that is not.
    PngKind kind = PngKind::Grey;
    const size_t greyRow = size_t(px.width) + 1;
    m.filtered.resize(greyRow * size_t(px.height));
    for (int y = 0; y < px.height; ++y) {
        uint8_t *row = m.filtered.data() + greyRow * size_t(y);
        row[0] = 2;  // up
        if (!GreyUpRow(px.Row(y), y > 0 ? px.Row(y - 1) : nullptr, px.width, px.opaque, row + 1)) {
            kind = ColourKind(px);
            m.FilterColour(px, kind);
            break;
        }
    }

    // At worst the rows stored as they are, with the headers of their
    // blocks and the stream's.
    const size_t bound = m.filtered.size() + m.filtered.size() / 1024 + 1024;
    if (m.deflatedRoom < bound) {
        m.deflated.reset();
        m.deflated = std::make_unique_for_overwrite<uint8_t[]>(bound);
        m.deflatedRoom = bound;
    }
    isal_zstream z;
    isal_deflate_stateless_init(&z);
    z.level = kDeflateLevel;
    z.level_buf = m.levelBuffer.get();
    z.level_buf_size = kDeflateLevelBuffer;
    z.gzip_flag = IGZIP_ZLIB;
    z.flush = NO_FLUSH;
    z.end_of_stream = 1;
    z.next_out = m.deflated.get();
    z.avail_out = static_cast<uint32_t>(std::min<size_t>(bound, UINT32_MAX));
    z.next_in = m.filtered.data();
    z.avail_in = static_cast<uint32_t>(m.filtered.size());
    // igzip takes less than 4 GiB in one call, a chunk holds less than 2.
    const int status =
        m.filtered.size() <= UINT32_MAX ? isal_deflate_stateless(&z) : STATELESS_OVERFLOW;
    const size_t deflated = z.total_out;
    if (status != COMP_OK || deflated == 0 || deflated > 0x7FFFFFFF) {
        SetError(error, "无法编码图片");
        return false;
    }

    // Signature, IHDR, one IDAT with the whole zlib stream, IEND.
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr size_t kIhdr = 8, kIdat = kIhdr + 25, kData = kIdat + 8;
    out.resize(kData + deflated + 4 + 12);
    uint8_t *png = out.data();
    std::copy(std::begin(kSignature), std::end(kSignature), png);
    std::copy_n("IHDR", 4, png + kIhdr + 4);
    PutU32(png + kIhdr + 8, uint32_t(px.width));
    PutU32(png + kIhdr + 12, uint32_t(px.height));
    png[kIhdr + 16] = 8;  // bits a sample
    png[kIhdr + 17] = kind == PngKind::Grey ? 0 : kind == PngKind::Rgb ? 2 : 6;
    png[kIhdr + 18] = png[kIhdr + 19] = png[kIhdr + 20] = 0;  // deflate, adaptive, no interlace
    SealChunk(png + kIhdr, 13);
    std::copy_n("IDAT", 4, png + kIdat + 4);
    std::copy_n(m.deflated.get(), deflated, png + kData);
    SealChunk(png + kIdat, deflated);
    uint8_t *end = png + kData + deflated + 4;
    std::copy_n("IEND", 4, end + 4);
    SealChunk(end, 0);
    return true;
}

std::optional<std::vector<uint8_t>> EncodePng(cairo_surface_t *surface, std::string *error) {
    PngEncoder encoder;
    std::vector<uint8_t> out;
    if (!encoder.Encode(surface, out, error))
        return std::nullopt;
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
