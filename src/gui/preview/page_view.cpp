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
    current_ = count == 0 ? 0 : std::clamp(page, 1, count);
    RedrawPage();
    emit PageChanged();
}

void PageView::NextPage() {
    GotoPage(current_ + kPageInc);
}

void PageView::PrevPage() {
    GotoPage(current_ - kPageInc);
}

void PageView::SetZoomFactor(double zoom) {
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
    const double fill = 1 + 2 * kMarginPercent / 100;
    return std::clamp(room / fill / (size.width() * PreviewPages::kScreenDpi) * 100, kMinZoom,
                      kMaxZoom);
}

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
    UpdateScrollBars();
    viewport()->update();
}

QSize PageView::PageSize() const {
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
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - room.width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - room.height()));
}

void PageView::paintEvent(QPaintEvent *) {
    // Moved to a screen of another pixel ratio: drawn again for it, once.
    if (!image_.isNull() && image_.devicePixelRatio() != viewport()->devicePixelRatioF()) {
        RedrawPage();
        return;
    }
    QPainter painter(viewport());
    if (image_.isNull()) {
        if (!error_.isEmpty())
            painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, error_);
        return;
    }
    const int margin = Margin();
    const QSize page = PageSize();
    const int contentWidth = page.width() + 2 * margin + kShadowDepth;
    // A page narrower than the view stands in its middle.
    const int left = contentWidth < viewport()->width()
                         ? (viewport()->width() - contentWidth) / 2 + margin
                         : margin - horizontalScrollBar()->value();
    const int top = margin - verticalScrollBar()->value();
    painter.fillRect(QRect(QPoint(left + kShadowDepth, top + kShadowDepth), page), Qt::black);
    painter.drawImage(QPoint(left, top), image_);
}

void PageView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void PageView::wheelEvent(QWheelEvent *event) {
    ScrollByWheel(event);
    event->accept();
}

void PageView::keyPressEvent(QKeyEvent *event) {
    event->ignore();
}

void PageView::ScrollByWheel(const QWheelEvent *event) {
    QScrollBar *bar = verticalScrollBar();
    if (!event->pixelDelta().isNull()) {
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
    viewport()->update();
}

}  // namespace qrp::gui
