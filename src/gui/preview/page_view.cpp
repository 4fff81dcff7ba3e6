/*
 * Shows one page of a document as an image in a scroll area, with a margin, a shadow and marks for
 * found text. RedrawPage fetches the image for the current page and zoom; scroll ranges, page
 * origin and painting are all derived from that image's size. Positions on the page are kept in
 * inches and converted through PixelsPerInch and PageOrigin, so marks and the point under the
 * mouse stay valid across zoom changes. Setting the zoom factor alone does not redraw: the image
 * changes with the next RedrawPage.
 */
#include "gui/preview/page_view.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace qrp::gui {

PageView::PageView(QWidget *parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    QPalette grey = viewport()->palette();
    grey.setColor(QPalette::Window, Qt::gray);
    // The viewport fills itself with grey before each paint, so paintEvent draws just the page and
    // what belongs to it.
    viewport()->setPalette(grey);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()}) {
        bar->setSingleStep(kLineStep);
        bar->setTracking(true);
    }
}

PageView::~PageView() = default;

void PageView::SetPages(std::shared_ptr<PreviewPages> pages) {
    pages_ = std::move(pages);
    image_ = QImage();
    error_.clear();
    current_ = 0;
    GotoPage(1);
}

int PageView::PageCount() const {
    return pages_ ? pages_->PageCount() : 0;
}

void PageView::GotoPage(int page) {
    const int count = PageCount();
    // Page 0 stands for no page. The count is tested first because clamp needs its lower bound not
    // above the upper one, which 1 and 0 would break.
    current_ = count == 0 ? 0 : std::clamp(page, 1, count);
    RedrawPage();
    emit PageChanged();
}

void PageView::NextPage() {
    // GotoPage clamps, so on the last page this stays there, yet still redraws and emits
    // PageChanged.
    GotoPage(current_ + kPageInc);
}

void PageView::PrevPage() {
    GotoPage(current_ - kPageInc);
}

void PageView::SetZoomFactor(double zoom) {
    // A NaN would pass through the clamp unchanged and spoil every size computed from the zoom.
    if (!std::isfinite(zoom))
        return;
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    emit ZoomChanged();
}

void PageView::ZoomIn() {
    SetZoomFactor(zoom_ + kZoomInc);
}

void PageView::ZoomOut() {
    if (zoom_ > kZoomInc)
        SetZoomFactor(zoom_ - kZoomInc);
}

// The page at zoom z is (inches * 96 * z / 100) pixels, plus a margin of
// kMarginPercent of that on each side and the shadow.
double PageView::ZoomPageWidthFactor() const {
    if (!pages_ || current_ == 0)
        return zoom_;
    const QSizeF size = pages_->PageSize(current_ - 1);
    const double room = viewport()->width() - kShadowDepth - 1;
    // The margins are a share of the page width, so page and both margins together are the width
    // times this factor; dividing the room by it leaves the width for the page alone.
    const double fill = 1 + 2 * kMarginPercent / 100;
    return std::clamp(room / fill / (size.width() * PreviewPages::kScreenDpi) * 100, kMinZoom,
                      kMaxZoom);
}

// The zoom at which the page fits both ways: the tighter of width and height decides. Like the
// width variant it just returns the value, and without a page it returns the present zoom.
double PageView::ZoomPageFactor() const {
    if (!pages_ || current_ == 0)
        return zoom_;
    const QSizeF size = pages_->PageSize(current_ - 1);
    const double fill = 1 + 2 * kMarginPercent / 100;
    const double byWidth = (viewport()->width() - kShadowDepth - 1) / fill / size.width();
    const double byHeight = (viewport()->height() - kShadowDepth - 1) / fill / size.height();
    return std::clamp(std::min(byWidth, byHeight) / PreviewPages::kScreenDpi * 100, kMinZoom,
                      kMaxZoom);
}

void PageView::RedrawPage() {
    error_.clear();
    // As sharp as the screen: a screen of two device pixels per pixel gets
    // a page of twice the pixels, laid out as before.
    const double ratio = viewport()->devicePixelRatioF();
    image_ = pages_ && current_ > 0 ? pages_->Image(current_ - 1, zoom_, &error_, ratio) : QImage();
    // After the image is replaced, since the ranges are computed from its size.
    UpdateScrollBars();
    viewport()->update();
}

QSize PageView::PageSize() const {
    // In layout pixels, not image pixels: an image 1600 pixels wide at a ratio of 2 counts as 800.
    return image_.isNull() ? QSize(0, 0) : image_.deviceIndependentSize().toSize();
}

int PageView::Margin() const {
    return image_.isNull() ? 0 : int(std::ceil(PageSize().width() * kMarginPercent / 100));
}

void PageView::UpdateScrollBars() {
    const int margin = Margin();
    const QSize content =
        image_.isNull() ? QSize(0, 0)
                        : PageSize() + QSize(2 * margin + kShadowDepth, 2 * margin + kShadowDepth);
    const QSize room = viewport()->size();
    horizontalScrollBar()->setPageStep(room.width());
    verticalScrollBar()->setPageStep(room.height());
    // Content 1000 wide in a view of 800 scrolls from 0 to 200; content that fits gets the range 0
    // to 0. setRange also pulls a value now out of range back in.
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - room.width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - room.height()));
}

// The page's top left corner in viewport coordinates. With a view of 1000, content of 600 and a
// margin of 10, left is 200 + 10 = 210. Vertically a short page stays at the top margin.
QPoint PageView::PageOrigin() const {
    const int margin = Margin();
    const QSize page = PageSize();
    const int contentWidth = page.width() + 2 * margin + kShadowDepth;
    // A page narrower than the view stands in its middle.
    const int left = contentWidth < viewport()->width()
                         ? (viewport()->width() - contentWidth) / 2 + margin
                         : margin - horizontalScrollBar()->value();
    const int top = margin - verticalScrollBar()->value();
    return QPoint(left, top);
}

double PageView::PixelsPerInch() const {
    // At zoom 150 and 96 dpi this gives 144 pixels per inch.
    return PreviewPages::kScreenDpi * zoom_ / 100;
}

// The inverse of ViewportPointOf; a point beside the page gives coordinates outside the page's
// size, not an error.
QPointF PageView::PagePointAt(QPoint viewportPoint) const {
    return QPointF(viewportPoint - PageOrigin()) / PixelsPerInch();
}

QPointF PageView::ViewportPointOf(QPointF pageInches) const {
    return pageInches * PixelsPerInch() + QPointF(PageOrigin());
}

void PageView::paintEvent(QPaintEvent *) {
    // Moved to a screen of another pixel ratio: drawn again for it, once.
    if (!image_.isNull() && image_.devicePixelRatio() != viewport()->devicePixelRatioF()) {
        // Its update() schedules another paint, which shows the new image; this one draws nothing
        // more.
        RedrawPage();
        return;
    }
    QPainter painter(viewport());
    if (image_.isNull()) {
        if (!error_.isEmpty())
            painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, error_);
        return;
    }
    const QPoint origin = PageOrigin();
    const QSize page = PageSize();
    // Drawn before the image, which covers all of it but a strip at the right and bottom.
    painter.fillRect(QRect(origin + QPoint(kShadowDepth, kShadowDepth), page), Qt::black);
    painter.drawImage(origin, image_);
    if (markedPage_ == current_ && !marks_.empty()) {
        const double ppi = PixelsPerInch();
        for (const QRectF &box : marks_) {
            const QRectF shown(QPointF(origin) + box.topLeft() * ppi, box.size() * ppi);
            // Translucent, so the text under the mark stays readable, and a pixel larger on each
            // side than the glyphs' box.
            painter.fillRect(shown.adjusted(-1, -1, 1, 1), QColor(255, 200, 0, 110));
            painter.setPen(QPen(QColor(230, 120, 0), 1));
            painter.drawRect(shown.adjusted(-1, -1, 1, 1));
        }
    }
}

void PageView::SetMarks(int page, std::vector<QRectF> boxes) {
    markedPage_ = boxes.empty() ? 0 : page;
    marks_ = std::move(boxes);
    viewport()->update();
}

// Takes a box in inches on the page now shown and scrolls only in a direction where the box is not
// wholly visible.
void PageView::ScrollToShow(const QRectF &box) {
    const double ppi = PixelsPerInch();
    const int margin = Margin();
    const QRect shown = QRectF(box.topLeft() * ppi, box.size() * ppi).toAlignedRect();
    QScrollBar *h = horizontalScrollBar();
    QScrollBar *v = verticalScrollBar();
    // In content coordinates the page starts at the margin.
    const int top = shown.top() + margin, bottom = shown.bottom() + margin;
    if (top < v->value() || bottom > v->value() + viewport()->height())
        v->setValue(top - viewport()->height() / 3);
    const int left = shown.left() + margin, right = shown.right() + margin;
    if (left < h->value() || right > h->value() + viewport()->width())
        h->setValue(left - viewport()->width() / 3);
}

void PageView::ZoomAbout(double zoom, QPoint viewportPoint) {
    // Taken before the zoom changes, because the conversion uses the current zoom and origin.
    const QPointF under = PagePointAt(viewportPoint);
    SetZoomFactor(zoom);
    if (imageZoom_ != zoom_)
        RedrawPage();
    // The same point of the page back under the mouse, as far as the
    // scroll ranges let it.
    const QPointF now = ViewportPointOf(under);
    // If the point now lies at x 340 and the mouse is at 300, the bar moves on by 40, which brings
    // the page back left by 40.
    const QPoint shift = (now - QPointF(viewportPoint)).toPoint();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + shift.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + shift.y());
}

void PageView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void PageView::wheelEvent(QWheelEvent *event) {
    ScrollByWheel(event, event->position().toPoint());
    event->accept();
}

void PageView::keyPressEvent(QKeyEvent *event) {
    // Left unhandled so that the key goes on to the parent widget instead of scrolling here.
    event->ignore();
}

void PageView::ScrollByWheel(const QWheelEvent *event, QPoint viewportPoint) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Small deltas add up until they make a notch of 120: three events of 40 give one step.
        // Division truncates towards zero, so -150 gives one step out and leaves -30 for the next
        // event.
        zoomWheelRest_ += event->angleDelta().y();
        const int steps = zoomWheelRest_ / 120;
        zoomWheelRest_ -= steps * 120;
        // The steps of zoom in and zoom out: zoom out only while above a step.
        double zoom = zoom_;
        // All steps are added up first, so that several notches in one event cost a single redraw.
        for (int i = 0; i < steps; ++i)
            zoom = std::min(kMaxZoom, zoom + kZoomInc);
        for (int i = 0; i > steps && zoom > kZoomInc; --i)
            zoom = std::max(kMinZoom, zoom - kZoomInc);
        if (zoom != zoom_)
            ZoomAbout(zoom, viewportPoint);
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    if (!event->pixelDelta().isNull()) {
        // Devices that report pixels scroll by exactly that much; a positive delta moves towards
        // the top, hence the minus.
        bar->setValue(bar->value() - event->pixelDelta().y());
        return;
    }
    wheelRest_ += event->angleDelta().y();
    const int lines = wheelRest_ / 120;
    wheelRest_ -= lines * 120;
    if (lines != 0)
        bar->setValue(bar->value() - lines * bar->singleStep());
}

void PageView::scrollContentsBy(int, int) {
    // PageOrigin reads the scroll bars when painting, so a repaint is all that scrolling needs.
    viewport()->update();
}

}  // namespace qrp::gui
