// The pages a preview shows: one generated page snapshot stream, opened once
// and drawn page by page with the engine's own renderer (cairo) at the zoom
// asked for, so that what is shown is what prints. Only pages that are looked
// at are drawn; the last few images are kept, so paging back and forth and
// repainting cost no second render.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "pack/output/page_image.h"
#include "pack/output/page_source.h"
#include "pack/snapshot/stream.h"

namespace qrp::gui {

class PreviewPages {
  public:
    // The screen the zoom is a percentage of.
    static constexpr double kScreenDpi = 96;
    // Images kept for reuse, at most this many bytes of device pixels
    // (always the last one).
    static constexpr size_t kCacheBytes = 48u << 20;

    // Takes the stream's bytes over; none, with the reason, when the stream
    // cannot be read. The scales are the print scales the pages print at.
    static std::unique_ptr<PreviewPages> Open(std::vector<uint8_t> bytes, double scaleX,
                                              double scaleY, QString *error);
    ~PreviewPages();
    PreviewPages(const PreviewPages &) = delete;
    PreviewPages &operator=(const PreviewPages &) = delete;

    int PageCount() const;
    // Size in inches of page `index` (from 0) as printed; Letter when the page
    // cannot be read.
    QSizeF PageSize(int index);
    // Page `index` at `zoom` percent of the screen, drawn for a screen of
    // `pixelRatio` device pixels per logical pixel (the image carries the
    // ratio: its logical size is that of ratio 1); a null image and the
    // reason when it cannot be drawn.
    QImage Image(int index, double zoom, QString *error, double pixelRatio = 1);

    // A small image of page `index` `width` pixels wide (and as high as the
    // page's proportions make it), not kept in the cache; null and the
    // reason when the page cannot be drawn.
    QImage Thumbnail(int index, int width, QString *error, double pixelRatio = 1);

    double ScaleX() const { return scaleX_; }
    double ScaleY() const { return scaleY_; }
    const pack::snapshot::StreamReader &Reader() const { return reader_; }
    // Bytes of the images kept.
    size_t CachedBytes() const { return cachedBytes_; }

  private:
    PreviewPages(pack::snapshot::StreamReader reader, double scaleX, double scaleY);

    struct Cached {
        int index;
        double zoom;
        double pixelRatio;
        QImage image;
    };

    pack::snapshot::StreamReader reader_;
    pack::output::StreamPageSource source_;
    pack::output::PageRenderer renderer_;
    double scaleX_, scaleY_;
    std::vector<std::optional<QSizeF>> sizes_;
    std::list<Cached> cache_;  // most recent first
    size_t cachedBytes_ = 0;
};

}  // namespace qrp::gui
