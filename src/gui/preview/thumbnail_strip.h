// The strip of page thumbnails beside the page view: one entry per page
// with its number, each picture drawn only once the entry is in view (a
// few per turn of the event loop, so a long report opens at once and
// scrolling stays smooth); a click goes to the page.
#pragma once

#include <QListWidget>
#include <QTimer>
#include <memory>

#include "gui/preview/preview_pages.h"

namespace qrp::gui {

class ThumbnailStrip : public QListWidget {
    Q_OBJECT

  public:
    // Width of a thumbnail's picture, in pixels.
    static constexpr int kThumbnailWidth = 96;
    // Pictures drawn in one turn of the event loop.
    static constexpr int kPerTurn = 4;

    explicit ThumbnailStrip(QWidget *parent = nullptr);

    // New pages: one entry each, no picture drawn yet.
    void SetPages(std::shared_ptr<PreviewPages> pages);
    // Marks the shown page's entry (from 1) and keeps it in view.
    void ShowCurrent(int page);
    // Draws the pictures of the entries in view that have none yet (all of
    // them now, not a few per turn); the number drawn.
    int DrawVisible(int most = -1);
    bool HasPicture(int page) const;

  signals:
    void PageChosen(int page);

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void Schedule();

    std::shared_ptr<PreviewPages> pages_;
    QTimer turn_;
};

}  // namespace qrp::gui
