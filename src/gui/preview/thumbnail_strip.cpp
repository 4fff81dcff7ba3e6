/*
 * Lists the pages as small pictures, filled in lazily. SetPages puts in a blank entry per page;
 * showing, resizing or scrolling the strip then starts a zero-interval timer, whose turns draw a
 * few of the entries in view until none is left. Rows count from 0, pages from 1. A click reports
 * its page through PageChosen.
 */
#include "gui/preview/thumbnail_strip.h"

#include <QPainter>
#include <QScrollBar>
#include <cmath>

namespace qrp::gui {

namespace {

constexpr int kPictureRole = Qt::UserRole + 1;  // true once the picture is drawn

// A blank sheet the size a page's picture will have.
QIcon Blank(QSize size) {
    QPixmap sheet(size);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setPen(QColor(0xC0, 0xC0, 0xC0));
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so without the
    // subtraction the right and bottom lines would fall off the sheet.
    painter.drawRect(QRect(QPoint(0, 0), size - QSize(1, 1)));
    return QIcon(sheet);
}

}  // namespace

ThumbnailStrip::ThumbnailStrip(QWidget *parent) : QListWidget(parent) {
    setObjectName("Thumbnails");
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(6);
    setIconSize(QSize(kThumbnailWidth, int(std::lround(kThumbnailWidth * 297.0 / 210))));
    setFixedWidth(kThumbnailWidth + 44);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette grey = palette();
    grey.setColor(QPalette::Base, QColor(0x80, 0x80, 0x80));
    grey.setColor(QPalette::Text, Qt::white);
    setPalette(grey);
    // An interval of 0 fires once pending events are handled, so input and painting get their turn
    // between batches.
    turn_.setSingleShot(true);
    turn_.setInterval(0);
    connect(&turn_, &QTimer::timeout, this, [this] {
        // Fewer than kPerTurn means that no entry in view is still waiting. An exact match may
        // also be the end, which costs one empty turn.
        if (DrawVisible(kPerTurn) == kPerTurn)
            Schedule();  // more may be waiting
    });
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit PageChosen(row(item) + 1); });
}

// Null pages leave the strip empty.
void ThumbnailStrip::SetPages(std::shared_ptr<PreviewPages> pages) {
    pages_ = std::move(pages);
    clear();
    if (!pages_)
        return;
    // Every entry as large as the first page's picture: the strip scrolls
    // evenly, and later pictures of another size are drawn within it.
    const QSizeF first = pages_->PageSize(0);
    // With a width of 100, a Letter page would get 100 * 11 / 8.5, rounded to 129 pixels of
    // height.
    const QSize size(kThumbnailWidth,
                     int(std::lround(kThumbnailWidth * first.height() / first.width())));
    setIconSize(size);
    const QIcon blank = Blank(size);
    for (int page = 1; page <= pages_->PageCount(); ++page) {
        // Passing the list as parent appends the entry and gives the list ownership, so clear()
        // deletes it.
        auto *item = new QListWidgetItem(blank, QString::number(page), this);
        item->setTextAlignment(Qt::AlignHCenter);
        item->setData(kPictureRole, false);
    }
    Schedule();
}

void ThumbnailStrip::ShowCurrent(int page) {
    if (page < 1 || page > count())
        return;
    // PageChosen hangs on itemClicked, not on the current row, so this call does not report a page
    // choice back.
    setCurrentRow(page - 1);
    scrollToItem(item(page - 1), QAbstractItemView::EnsureVisible);
}

bool ThumbnailStrip::HasPicture(int page) const {
    // item() returns null for a row out of range, so an unknown page reads as having no picture.
    const QListWidgetItem *entry = item(page - 1);
    return entry && entry->data(kPictureRole).toBool();
}

// Draws up to `most` missing pictures in view, from the top; a negative `most` sets no limit.
int ThumbnailStrip::DrawVisible(int most) {
    if (!pages_ || !isVisible() || count() == 0)
        return 0;
    const QRect room = viewport()->rect();
    int drawn = 0;
    for (int row = 0; row < count() && (most < 0 || drawn < most); ++row) {
        QListWidgetItem *entry = item(row);
        if (entry->data(kPictureRole).toBool() || !visualItemRect(entry).intersects(room))
            continue;
        QString error;
        const QImage picture = pages_->Thumbnail(row, kThumbnailWidth, &error, devicePixelRatioF());
        entry->setData(kPictureRole, true);  // a page that cannot be drawn stays blank
        if (!picture.isNull())
            entry->setIcon(QIcon(QPixmap::fromImage(picture)));
        // Failed pages count as well; otherwise a batch containing one would look like the end and
        // stop the timer's chain.
        ++drawn;
    }
    return drawn;
}

void ThumbnailStrip::Schedule() {
    // A burst of scroll events shares one pending turn. A hidden strip starts none, as showEvent
    // schedules again.
    if (isVisible() && !turn_.isActive())
        turn_.start();
}

void ThumbnailStrip::showEvent(QShowEvent *event) {
    QListWidget::showEvent(event);
    Schedule();
}

void ThumbnailStrip::resizeEvent(QResizeEvent *event) {
    QListWidget::resizeEvent(event);
    Schedule();
}

void ThumbnailStrip::scrollContentsBy(int dx, int dy) {
    QListWidget::scrollContentsBy(dx, dy);
    Schedule();
}

}  // namespace qrp::gui
