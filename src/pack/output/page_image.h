// Page images: a page of a page source drawn with cairo from the same glyph
// runs the PDF writer embeds, at any resolution (the preview draws at 10 %
// to 200 % of 96 dots per inch), and PNG files of them.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pack/output/page_source.h"

namespace qrp::pack::output {

struct SurfaceDeleter {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Draws pages of one source. Faces and pictures are opened once per
// renderer and reused for every page it draws.
class PageRenderer {
  public:
    explicit PageRenderer(const PageSource &source);
    ~PageRenderer();
    PageRenderer(const PageRenderer &) = delete;
    PageRenderer &operator=(const PageRenderer &) = delete;

    // Page `index` (from 0) on a white ARGB32 image of the page's size at
    // `dpi` pixels per inch; scales in percent as for printing. nullopt and
    // a message for a page that does not exist or a face or picture that
    // cannot be used.
    std::optional<Surface> Render(int index, double dpi, std::string *error, double scaleX = 100,
                                  double scaleY = 100);
    // The same into `surface`, which is reused when it is already an ARGB32
    // image of the page's size and replaced otherwise: an export of many
    // pages draws them all into one image instead of clearing a new one for
    // every page.
    bool RenderInto(int index, double dpi, Surface &surface, std::string *error,
                    double scaleX = 100, double scaleY = 100);

    // Draws a page's operations onto a context whose user space is inches
    // from the page's top left corner (the preview sets up its own).
    bool Draw(cairo_t *cr, const snapshot::Page &page, std::string *error);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Turns ARGB32 or RGB24 images into PNG bytes: 8-bit grey when the image has
// no colour and is opaque (a page of black text), RGB when opaque, else RGBA;
// the "up" filter, which suits rows that repeat the row above, and deflate at
// its fastest level (libdeflate). The bytes depend on the pixels alone. An
// encoder keeps its buffers and compressor from one image to the next; use
// one per thread.
class PngEncoder {
  public:
    PngEncoder();
    ~PngEncoder();
    PngEncoder(const PngEncoder &) = delete;
    PngEncoder &operator=(const PngEncoder &) = delete;

    // Replaces `out` with the PNG of `surface`; false and a message for a
    // surface of another format or one too large for a PNG.
    bool Encode(cairo_surface_t *surface, std::vector<uint8_t> &out, std::string *error);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// PngEncoder for one image.
std::optional<std::vector<uint8_t>> EncodePng(cairo_surface_t *surface, std::string *error);

// EncodePng into a file, which replaces `path` only when it is whole.
bool WritePng(cairo_surface_t *surface, const std::string &path, std::string *error);

// Page `index` of a source as a PNG file at `dpi`.
bool WritePagePng(const PageSource &source, int index, double dpi, const std::string &path,
                  std::string *error);

}  // namespace qrp::pack::output
