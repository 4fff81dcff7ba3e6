// The scroll box of the previews: one page of a PreviewPages at a time, at a
// zoom of 10 to 200 percent of the screen, on a grey ground with a margin and
// a shadow. It draws a page only when that page is shown.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QString>
#include <memory>
#include <vector>

#include "gui/preview/preview_pages.h"

class QWheelEvent;

namespace qrp::gui {

class PageView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    static constexpr double kMinZoom = 10;
    static constexpr double kMaxZoom = 200;
    static constexpr double kZoomInc = 10;
    static constexpr int kPageInc = 1;
    static constexpr int kShadowDepth = 2;
    static constexpr double kMarginPercent = 1.0;
    // One line of the scroll bars (keys, wheel), in pixels.
    static constexpr int kLineStep = 20;

    explicit PageView(QWidget *parent = nullptr);
    ~PageView() override;

    // Shows the first page of new pages; the previous pages are released.
    void SetPages(std::shared_ptr<PreviewPages> pages);
    const std::shared_ptr<PreviewPages> &Pages() const { return pages_; }

    int PageCount() const;
    int CurrentPage() const { return current_; }  // from 1; 0 without pages
    // Clamped to 1 .. page count.
    void GotoPage(int page);
    void NextPage();
    void PrevPage();

    double ZoomFactor() const { return zoom_; }
    // Clamped to 10 .. 200.
    void SetZoomFactor(double zoom);
    void ZoomIn();
    void ZoomOut();
    // The zooms that fit the current page's width, or all of it, into the view.
    double ZoomPageWidthFactor() const;
    double ZoomPageFactor() const;

    bool HasPageImage() const { return !image_.isNull(); }
    // The current page as drawn: at the view's device pixel ratio, which the
    // image carries; PageSize is its size in the view's (logical) pixels.
    const QImage &PageImage() const { return image_; }
    QSize PageSize() const;
    // Draws the current page again at the current zoom.
    void RedrawPage();

    // One line per 120 units of a wheel's angle, accumulated, or the
    // platform's pixel delta where it gives one. With Ctrl held the wheel
    // zooms instead: one zoom step per 120 units, within 10 to 200 %, the
    // point of the page under the mouse staying where it is.
    void ScrollByWheel(const QWheelEvent *event, QPoint viewportPoint);
    void ZoomAbout(double zoom, QPoint viewportPoint);

    // Where a point of the view lies on the shown page, in inches from the
    // page's top left corner, and back.
    QPointF PagePointAt(QPoint viewportPoint) const;
    QPointF ViewportPointOf(QPointF pageInches) const;

    // Boxes (inches, on page `page` from 1) drawn marked over the page: a
    // found text. None when empty.
    void SetMarks(int page, std::vector<QRectF> boxes);
    const std::vector<QRectF> &Marks() const { return marks_; }
    int MarkedPage() const { return markedPage_; }
    // Scrolls so the box (inches, on the shown page) is in view.
    void ScrollToShow(const QRectF &box);

  signals:
    void PageChanged();
    void ZoomChanged();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // The preview's key handling scrolls the view; the view does not.
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    int Margin() const;
    void UpdateScrollBars();
    // The page's top left corner in the viewport.
    QPoint PageOrigin() const;
    double PixelsPerInch() const;

    std::shared_ptr<PreviewPages> pages_;
    int current_ = 0;
    double zoom_ = 100;
    QImage image_;
    double imageZoom_ = 0;  // the zoom image_ was drawn at
    QString error_;
    int wheelRest_ = 0;
    int zoomWheelRest_ = 0;
    std::vector<QRectF> marks_;
    int markedPage_ = 0;
};

}  // namespace qrp::gui
