/*
 * Opens a page snapshot stream and turns its pages into QImages that take over cairo's pixel
 * memory. Open makes the reader first, so an object exists only for a stream that could be read.
 * Image and Thumbnail share one renderer, but Image looks in a list of recent pictures first,
 * while Thumbnail renders on every call. Page sizes are read on demand and remembered.
 */
#include "gui/preview/preview_pages.h"

#include <cmath>
#include <string>
#include <utility>

namespace qrp::gui {

namespace {

// A cairo image surface seen as a QImage without a copy: cairo's ARGB32 is
// premultiplied native-endian, Qt's ARGB32_Premultiplied the same. The image
// owns the surface and destroys it with its last copy.
QImage WrapSurface(pack::output::Surface surface) {
    cairo_surface_t *raw = surface.release();
    return QImage(
        cairo_image_surface_get_data(raw), cairo_image_surface_get_width(raw),
        cairo_image_surface_get_height(raw), cairo_image_surface_get_stride(raw),
        QImage::Format_ARGB32_Premultiplied,
        [](void *s) { cairo_surface_destroy(static_cast<cairo_surface_t *>(s)); }, raw);
}

}  // namespace

std::unique_ptr<PreviewPages> PreviewPages::Open(std::vector<uint8_t> bytes, double scaleX,
                                                 double scaleY, QString *error) {
    std::string why;
    std::optional<pack::snapshot::StreamReader> reader =
        pack::snapshot::StreamReader::Open(std::move(bytes), &why);
    if (!reader) {
        if (error)
            *error = QString::fromStdString(why);
        return nullptr;
    }
    // make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<PreviewPages>(new PreviewPages(std::move(*reader), scaleX, scaleY));
}

// Members initialise in declaration order: source_ is built from reader_, renderer_ from source_,
// and sizes_ takes its length from reader_, so reader_ must stay declared first.
PreviewPages::PreviewPages(pack::snapshot::StreamReader reader, double scaleX, double scaleY)
    : reader_(std::move(reader)),
      source_(reader_),
      renderer_(source_),
      scaleX_(scaleX),
      scaleY_(scaleY),
      sizes_(size_t(reader_.PageCount())) {}

PreviewPages::~PreviewPages() = default;

int PreviewPages::PageCount() const {
    return reader_.PageCount();
}

QSizeF PreviewPages::PageSize(int index) {
    if (index < 0 || index >= PageCount())
        return QSizeF(8.5, 11);
    std::optional<QSizeF> &size = sizes_[size_t(index)];
    // A failed read is not remembered: that call answers Letter and the next one tries again.
    if (!size) {
        pack::snapshot::Page page;
        if (!reader_.ReadPage(index, page, nullptr))
            return QSizeF(8.5, 11);
        size = QSizeF(page.width, page.height);
    }
    return *size;
}

QImage PreviewPages::Image(int index, double zoom, QString *error, double pixelRatio) {
    // Written as a negation so that NaN, too, becomes 1.
    if (!(pixelRatio > 0))
        pixelRatio = 1;
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->index == index && it->zoom == zoom && it->pixelRatio == pixelRatio) {
            // Moving the hit to the front keeps the list in order of use, which the eviction below
            // relies on.
            cache_.splice(cache_.begin(), cache_, it);
            return cache_.front().image;
        }
    }
    std::string why;
    // Zoom 150 at ratio 2 gives 96 * 150 / 100 * 2 = 288 dots per inch.
    std::optional<pack::output::Surface> surface =
        renderer_.Render(index, kScreenDpi * zoom / 100 * pixelRatio, &why, scaleX_, scaleY_);
    if (!surface) {
        if (error)
            *error = QString::fromStdString(why);
        return QImage();
    }
    QImage image = WrapSurface(std::move(*surface));
    image.setDevicePixelRatio(pixelRatio);
    cache_.push_front(Cached{index, zoom, pixelRatio, image});
    cachedBytes_ += size_t(image.sizeInBytes());
    // Drops the least recently used images, but not the new one, even if it alone exceeds the
    // limit. At 816 by 1056 pixels an image takes 3,446,784 bytes, so 14 fit. QImage shares its
    // pixels, so a copy still held by a caller outlives its eviction.
    while (cache_.size() > 1 && cachedBytes_ > kCacheBytes) {
        cachedBytes_ -= size_t(cache_.back().image.sizeInBytes());
        cache_.pop_back();
    }
    return image;
}

QImage PreviewPages::Thumbnail(int index, int width, QString *error, double pixelRatio) {
    if (!(pixelRatio > 0))
        pixelRatio = 1;
    const QSizeF size = PageSize(index);
    // Keeps the division below from a zero page width; this null image comes without a reason in
    // error.
    if (width <= 0 || size.width() <= 0)
        return QImage();
    std::string why;
    std::optional<pack::output::Surface> surface =
        renderer_.Render(index, width / size.width() * pixelRatio, &why, scaleX_, scaleY_);
    if (!surface) {
        if (error)
            *error = QString::fromStdString(why);
        return QImage();
    }
    QImage image = WrapSurface(std::move(*surface));
    image.setDevicePixelRatio(pixelRatio);
    return image;
}

}  // namespace qrp::gui
